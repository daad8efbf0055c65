#pragma once
// A scripted permission state for tests; records what was asked.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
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

  // Every call in order: "request-microphone", "switch-on-accessibility", "reset <service> <bundle id>".
  std::vector<std::string> calls;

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

  MicrophoneAuthorization microphoneAuthorization() override { return microphone; }
  bool requestMicrophoneAccess() override {
    calls.push_back("request-microphone");
    if (grantOnRequest) microphone = MicrophoneAuthorization::authorized;
    return grantOnRequest;
  }
  bool isTrustedForAccessibility() override {
    waitWhileHeld();
    return accessibility;
  }
  void switchOnAccessibility() override { calls.push_back("switch-on-accessibility"); }
  bool inputMonitoringGranted() override {
    waitWhileHeld();
    return inputMonitoring;
  }
  std::optional<bool> syntheticTypingAvailable() override {
    waitWhileHeld();
    return typing;
  }
  PermissionReset resetPermission(std::string_view service, std::string_view bundleIdentifier) override {
    calls.push_back("reset " + std::string(service) + " " + std::string(bundleIdentifier));
    return resetOutcome;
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
  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

}  // namespace talvenor
