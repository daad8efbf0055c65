#pragma once
// A scripted permission state for tests; records what was asked, and on
// which threads. Like the real probe it may be asked from several threads
// at once.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/permissions/permission_probe.h"

namespace talvenor {

class FakePermissionProbe : public PermissionProbe {
 public:
  MicrophoneAuthorization microphone = MicrophoneAuthorization::authorized;
  bool accessibility = true;
  bool inputMonitoring = true;
  std::optional<bool> typing = true;
  bool grantOnRequest = true;  // what a microphone request answers
  PermissionReset resetOutcome{PermissionReset::Kind::ran, 0, {}};

  // Every call that changes something, in order: "request-microphone",
  // "switch-on-accessibility", "reset <service> <bundle id>".
  std::vector<std::string> calls() const {
    std::lock_guard lock(record_->mutex);
    return record_->calls;
  }
  // Whether any question was put on the thread `thread`.
  bool askedOn(std::thread::id thread) const {
    std::lock_guard lock(record_->mutex);
    return std::find(record_->threads.begin(), record_->threads.end(), thread) != record_->threads.end();
  }

  // While held, the rights the session bus and display answer (accessibility,
  // key events, typing) wait, as for a bus that does not answer: until
  // released, or at the latest after `bound`, so that code that waits on the
  // probe wrongly ends its test instead of hanging it.
  void hold(std::chrono::milliseconds bound) {
    std::lock_guard lock(gate_->mutex);
    gate_->held = true;
    gate_->ends = std::chrono::steady_clock::now() + bound;
  }
  void release() {
    {
      std::lock_guard lock(gate_->mutex);
      gate_->held = false;
    }
    gate_->changed.notify_all();
  }
  // Probes waiting at the hold now.
  int waiting() {
    std::lock_guard lock(gate_->mutex);
    return gate_->waiting;
  }

  MicrophoneAuthorization microphoneAuthorization() override {
    note();
    return microphone;
  }
  bool requestMicrophoneAccess() override {
    note("request-microphone");
    if (grantOnRequest) microphone = MicrophoneAuthorization::authorized;
    return grantOnRequest;
  }
  bool isTrustedForAccessibility() override {
    note();
    waitWhileHeld();
    return accessibility;
  }
  void switchOnAccessibility() override { note("switch-on-accessibility"); }
  bool inputMonitoringGranted() override {
    note();
    waitWhileHeld();
    return inputMonitoring;
  }
  std::optional<bool> syntheticTypingAvailable() override {
    note();
    waitWhileHeld();
    return typing;
  }
  std::string typingWay() override {
    note();
    return {};
  }
  PermissionReset resetPermission(std::string_view service, std::string_view bundleIdentifier) override {
    note("reset " + std::string(service) + " " + std::string(bundleIdentifier));
    return resetOutcome;
  }

 protected:
  void note(const std::string& call = {}) {
    std::lock_guard lock(record_->mutex);
    const auto thread = std::this_thread::get_id();
    if (std::find(record_->threads.begin(), record_->threads.end(), thread) == record_->threads.end())
      record_->threads.push_back(thread);
    if (!call.empty()) record_->calls.push_back(call);
  }

 private:
  void waitWhileHeld() {
    Gate& gate = *gate_;
    std::unique_lock lock(gate.mutex);
    if (!gate.held) return;
    ++gate.waiting;
    gate.changed.wait_until(lock, gate.ends, [&] { return !gate.held; });
    --gate.waiting;
  }

  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false;
    std::chrono::steady_clock::time_point ends;
    int waiting = 0;
  };
  struct Record {
    mutable std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::thread::id> threads;
  };
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
  std::shared_ptr<Record> record_ = std::make_shared<Record>();
};

}  // namespace talvenor
