#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>

#include "core/base/settings_file.h"
#include "state/app_state.h"
#include "platform/autostart/fake_login_item.h"
#include "platform/desktop/fake_desktop_services.h"
#include "platform/permissions/fake_permission_probe.h"
#include "state/fakes.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace talvenor {
inline void PrintTo(const Phase& phase, std::ostream* os) { *os << describe(phase); }
inline void PrintTo(const ModelState& state, std::ostream* os) { *os << describe(state); }
}  // namespace talvenor

namespace talvenor::testing {

// A state on fakes, a manual queue as its clock and a real settings store in
// a temporary home.
class StateFixture : public ::testing::Test {
 public:
  TempHome home;
  SettingsFile settings{SettingsFile::defaultPath()};
  Journal journal;
  ManualQueue queue;
  QueueWallClock wall{queue};
  // Shared with the helpers, whose probe thread may outlive them.
  std::shared_ptr<FakePermissionProbe> probeShared = std::make_shared<FakePermissionProbe>();
  FakePermissionProbe& probe = *probeShared;
  FakeDesktopServices desktop;
  JournalingIdentity identity{journal};
  FakeLoginItem loginItem;
  PermissionHelpers permissions{probeShared, desktop, identity, loginItem, settings, queue};
  FakeThermal thermal;
  FakeConflicts conflicts{journal};
  FakeShortcuts shortcuts{journal};
  FakePacks packs{journal};
  FakeFactory factory{journal, queue, settings, home.path() / "data"};
  LogCapture log;
  std::unique_ptr<AppState> state;
  std::vector<RecordingToProcess> processed;
  // Stopped recordings are collected in `processed` instead of processed.
  bool interceptProcessing = true;

  AppState::Environment environment() {
    AppState::Environment env;
    env.queue = &queue;
    env.clock = &queue;
    env.wallClock = &wall;
    env.permissions = &permissions;
    env.thermal = &thermal;
    env.conflicts = &conflicts;
    env.shortcuts = &shortcuts;
    env.packs = &packs;
    return env;
  }

  void make() {
    state = std::make_unique<AppState>(factory, environment());
    if (interceptProcessing)
      state->processingOverride = [this](RecordingToProcess r) { processed.push_back(std::move(r)); };
  }
  // A state whose speech model is ready, as after the start.
  void makeReady() {
    make();
    state->setSpeechModel(ModelState::ready());
  }

  FakeRecorder& recorder() { return *factory.recorder; }
  FakeHotkey& hotkey() { return *factory.hotkey; }

  void send(const HotkeyEvent& e) {
    state->handleHotkeyEvent(e);
    queue.runReady();
  }
  void press(bool command = false) {
    hotkey().clock = secondsNow();
    send(HotkeyEvent::pressed(command));
  }
  // A release after holding the key `hold` seconds, reported at once.
  void release(double hold) {
    hotkey().clock = secondsNow();
    hotkey().released = hotkey().clock;
    hotkey().hold = hold;
    send(HotkeyEvent::released());
  }
  void advance(double seconds) { queue.advance(Seconds(seconds)); }
  // Runs the queue until `done` as answers of worker threads arrive there;
  // false after two minutes without.
  bool settle(const std::function<bool()>& done) {
    for (int i = 0; i < 120000; ++i) {
      queue.runReady();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  // The state's start, and the answer of the probe's thread it asked for
  // (the key tap starts with it).
  void started() {
    state->start();
    EXPECT_TRUE(settle([&] { return !permissions.reading(); })) << "the start's reading never ended";
  }
  // The key tap started as by the welcome window's button, once the probe's
  // thread has answered (it is asked when there is no answer yet).
  bool tapStarted() {
    state->startHotkeyTap();
    return settle([&] { return state->hotkeyActive(); });
  }
  // One round of the permission watch: its time passes and its readings,
  // made on the probe's threads, are in.
  void watchRound() {
    advance(AppState::kPermissionWatchSeconds);
    EXPECT_TRUE(settle([&] { return !permissions.reading(); })) << "a permission reading never ended";
  }
  double secondsNow() const { return 100 + std::chrono::duration<double>(queue.now()).count(); }

  // The phases the table starts from.
  void toHolding(bool command = false) { press(command); }
  void toAwaiting(bool command = false) {
    press(command);
    advance(0.1);
    release(0.1);
  }
  void toHandsFree(bool command = false) {
    toAwaiting(command);
    advance(0.1);
    press();
    release(0.05);
  }
  void toPaused() {
    toHandsFree();
    advance(2);
    send(HotkeyEvent::cancel());
  }
  void toProcessing() {
    press();
    advance(0.5);
    release(0.5);
  }
  void toMessage() { state->showMessage("Earlier", true, AppState::kBannerSeconds); }

  bool logged(const std::string& line) const { return log.contains(line); }
  int count(const std::string& entry) const {
    return static_cast<int>(std::count(journal.begin(), journal.end(), entry));
  }
  // Position of the first journal entry that begins with `prefix`, -1 when none.
  int position(const std::string& prefix) const {
    for (size_t i = 0; i < journal.size(); ++i)
      if (journal[i].rfind(prefix, 0) == 0) return static_cast<int>(i);
    return -1;
  }
};

// The fixture outside a TEST_F, for tables and loops of cases.
struct StateDriver : StateFixture {
  void TestBody() override {}
};

}  // namespace talvenor::testing
