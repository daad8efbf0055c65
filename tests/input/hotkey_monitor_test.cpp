// The trigger-key monitor, fed kernel key codes through a fake source, with
// the real application state (on fakes) consuming its events: what it
// reports, what it logs, the times it records and when Escape is kept from
// the application in front.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <linux/input-event-codes.h>

#include "core/base/settings_file.h"
#include "state/state_fixture.h"
#include "input/hotkey_monitor.h"
#include "input/key_codes.h"
#include "platform/keys/fake_key_source.h"
#include "records/history_store.h"
#include "records/usage_stats.h"
#include "sync/synced_settings.h"

namespace talvenor::testing {
namespace {

using A = RawKeyEvent::Action;

// The state's parts from the fake factory, but the real monitor.
class RealMonitorFactory final : public AppState::Factory {
 public:
  RealMonitorFactory(FakeFactory& fakes, ManualQueue& queue, std::shared_ptr<FakeKeySource::Probe> probe)
      : fakes_(fakes), queue_(queue), probe_(std::move(probe)) {}

  std::unique_ptr<PersonalizationStore> makeStore() override { return fakes_.makeStore(); }
  std::unique_ptr<HistoryControl> makeHistory() override { return fakes_.makeHistory(); }
  std::unique_ptr<RecorderControl> makeRecorder() override { return fakes_.makeRecorder(); }
  std::unique_ptr<SoundEffects> makeSounds() override { return fakes_.makeSounds(); }
  std::unique_ptr<AudioDeviceMonitor> makeDeviceMonitor() override { return fakes_.makeDeviceMonitor(); }
  std::unique_ptr<HotkeyMonitor> makeHotkeyMonitor() override {
    auto monitor = std::make_unique<KeyboardHotkeyMonitor>(queue_, queue_, [this]() -> std::unique_ptr<KeySource> {
      if (!sourceAvailable) return nullptr;
      *probe_ = FakeKeySource::Probe{};
      return std::make_unique<FakeKeySource>(probe_);
    });
    made = monitor.get();
    return monitor;
  }
  std::unique_ptr<CorrectionObserver> makeCorrections() override { return fakes_.makeCorrections(); }
  std::unique_ptr<SystemAudioMuter> makeMuter() override { return fakes_.makeMuter(); }
  std::unique_ptr<SpeechEngineControl> makeTranscriber() override { return fakes_.makeTranscriber(); }
  std::unique_ptr<CleanupEngineControl> makeLocalCleaner() override { return fakes_.makeLocalCleaner(); }
  std::unique_ptr<CleanupEngineControl> makeSystemCleaner() override { return fakes_.makeSystemCleaner(); }
  std::unique_ptr<NetworkPathMonitor> makeNetworkMonitor() override { return fakes_.makeNetworkMonitor(); }
  std::unique_ptr<RecordingIndicator> makeIndicator(AppState& state) override { return fakes_.makeIndicator(state); }

  KeyboardHotkeyMonitor* made = nullptr;
  bool sourceAvailable = true;

 private:
  FakeFactory& fakes_;
  ManualQueue& queue_;
  std::shared_ptr<FakeKeySource::Probe> probe_;
};

// The key settings of one case.
struct Keys {
  const char* trigger = "fn";
  const char* handsFree = nullptr;
  const char* command = nullptr;
};

struct Step {
  enum Op { down, up, repeat, flags, wait, restart };
  Op op;
  double at;                    // when the event is handled, seconds on the monitor's clock
  std::uint16_t code = 0;       // kernel code; a virtual key code for `flags`
  std::optional<double> stamp = std::nullopt;  // the event's own time; `at` when absent
  std::uint64_t modifierFlags = 0;
};

Step down(std::uint16_t code, double at, std::optional<double> stamp = std::nullopt) {
  return {Step::down, at, code, stamp, 0};
}
Step up(std::uint16_t code, double at, std::optional<double> stamp = std::nullopt) {
  return {Step::up, at, code, stamp, 0};
}
Step repeat(std::uint16_t code, double at) { return {Step::repeat, at, code, std::nullopt, 0}; }
Step flags(std::uint16_t keyCode, std::uint64_t modifierFlags, double at) {
  return {Step::flags, at, keyCode, std::nullopt, modifierFlags};
}
Step waitUntil(double at) { return {Step::wait, at, 0, std::nullopt, 0}; }
Step restartTap(double at) { return {Step::restart, at, 0, std::nullopt, 0}; }

HotkeyEvent pressed(bool command = false) { return HotkeyEvent::pressed(command); }
const HotkeyEvent released = HotkeyEvent::released();
const HotkeyEvent cancel = HotkeyEvent::cancel();
const HotkeyEvent interrupted = HotkeyEvent::interrupted();
const HotkeyEvent commandModifier = HotkeyEvent::commandModifierPressed();
const HotkeyEvent toggle = HotkeyEvent::toggleHandsFree();

struct Row {
  const char* name;
  Keys keys;
  std::vector<Step> steps;
  std::vector<HotkeyEvent> events;
  std::optional<Phase> phase = std::nullopt;
  std::optional<double> lastHold = std::nullopt;
  std::optional<double> releasedAt = std::nullopt;
  std::vector<bool> escapeSwallowed = {};
  std::vector<std::string> logs = {};    // each logged at the default level
  std::vector<std::string> absent = {};  // no line at the default level begins so
  bool trusted = true;                   // the process may swallow keys
};

struct MonitorDriver : StateFixture {
  void TestBody() override {}

  std::shared_ptr<FakeKeySource::Probe> keys = std::make_shared<FakeKeySource::Probe>();
  RealMonitorFactory real{factory, queue, keys};
  std::vector<HotkeyEvent> events;

  KeyboardHotkeyMonitor& monitor() { return *real.made; }

  void build(const Keys& keys, bool trusted) {
    settings.set("triggerKey", std::string(keys.trigger));
    if (keys.handsFree) settings.set("handsFreeKey", std::string(keys.handsFree));
    if (keys.command) settings.set("commandKey", std::string(keys.command));
    FakePermissionProbe& permissionProbe = StateFixture::probe;
    permissionProbe.accessibility = trusted;
    permissionProbe.inputMonitoring = true;
    state = std::make_unique<AppState>(real, environment());
    state->processingOverride = [this](RecordingToProcess r) { processed.push_back(std::move(r)); };
    state->setSpeechModel(ModelState::ready());
    monitor().setOnEvent([this](const HotkeyEvent& e) {
      events.push_back(e);
      state->handleHotkeyEvent(e);
    });
    // With the probe's answer, from its thread.
    state->startHotkeyTap();
    EXPECT_TRUE(settle([&] { return !permissions.reading(); }));
  }

  // Times to the nanosecond of the queue's clock, so that a table's
  // boundaries are met exactly.
  static MonoTime mono(double s) { return MonoTime(std::llround(s * 1e9)); }
  void advanceTo(double at) {
    const auto by = mono(at) - queue.now();
    if (by.count() > 0) queue.advance(Seconds((static_cast<double>(by.count()) + 0.5) * 1e-9));
  }

  void run(const Step& step) {
    advanceTo(step.at);
    const double stamp = step.stamp.value_or(step.at);
    switch (step.op) {
      case Step::down: keys->feed({step.code, A::press, mono(stamp)}); break;
      case Step::up: keys->feed({step.code, A::release, mono(stamp)}); break;
      case Step::repeat: keys->feed({step.code, A::repeat, mono(stamp)}); break;
      case Step::flags: monitor().handleFlagsChanged(step.code, step.modifierFlags, stamp); break;
      case Step::wait: break;
      case Step::restart: state->startHotkeyTap(); break;
    }
    queue.runReady();
  }
};

std::string describeAll(const std::vector<HotkeyEvent>& events) {
  std::string out;
  for (const auto& e : events) out += describe(e) + "; ";
  return out;
}

TEST(HotkeyMonitorTest, EveryRuleOfTheMonitorWithTheStateConsumingItsEvents) {
  const std::uint16_t fnKey = KEY_FN, rctrl = KEY_RIGHTCTRL, lctrl = KEY_LEFTCTRL, ralt = KEY_RIGHTALT,
                      lalt = KEY_LEFTALT, rsuper = KEY_RIGHTMETA, lsuper = KEY_LEFTMETA, lshift = KEY_LEFTSHIFT,
                      esc = KEY_ESC, letter = KEY_K;
  const auto holding = Phase::recording(RecordingMode::holding);
  const auto awaiting = Phase::recording(RecordingMode::awaitingSecondTap);
  const auto handsFree = Phase::recording(RecordingMode::handsFree);
  const auto paused = Phase::recording(RecordingMode::paused);

  const std::vector<Row> rows = {
      // Holds and taps, measured by the monitor and read by the state.
      {"Right Ctrl is the fn key: held 0.30 s it is push-to-talk", {},
       {down(rctrl, 1.0), up(rctrl, 1.3)}, {pressed(), released}, Phase::processing(), 0.3, 1.3},
      {"held 0.29 s it waits for a second tap", {},
       {down(rctrl, 1.0), up(rctrl, 1.29)}, {pressed(), released}, awaiting, 0.29},
      {"the Fn key the kernel reports is the fn key too", {},
       {down(fnKey, 1.0), up(fnKey, 1.5)}, {pressed(), released}, Phase::processing(), 0.5},
      {"Fn and Right Ctrl together: down until both are up", {},
       {down(fnKey, 1.0), down(rctrl, 1.1), up(fnKey, 1.2), up(rctrl, 1.5)}, {pressed(), released},
       Phase::processing(), 0.5},
      {"second-tap window: 0.4 s from a release reported at once", {},
       {down(rctrl, 1.0), up(rctrl, 1.125), waitUntil(1.52)}, {pressed(), released}, awaiting},
      {"... and it ends after 0.4 s", {},
       {down(rctrl, 1.0), up(rctrl, 1.125), waitUntil(1.525)}, {pressed(), released}, Phase::idle()},
      {"a release reported 0.125 s late leaves 0.275 s", {},
       {down(rctrl, 1.0), up(rctrl, 1.25, 1.125), waitUntil(1.524)}, {pressed(), released}, awaiting, 0.125, 1.125,
       {}, {"hotkey event handled 125ms late"}},
      {"... not 0.4 s", {},
       {down(rctrl, 1.0), up(rctrl, 1.25, 1.125), waitUntil(1.525)}, {pressed(), released}, Phase::idle()},
      {"a release reported 0.375 s late still waits the shortest 0.05 s", {},
       {down(rctrl, 1.0), up(rctrl, 1.5, 1.125), waitUntil(1.549)}, {pressed(), released}, awaiting, std::nullopt,
       std::nullopt, {}, {"hotkey event handled 375ms late"}},
      {"... and then ends", {},
       {down(rctrl, 1.0), up(rctrl, 1.5, 1.125), waitUntil(1.55)}, {pressed(), released}, Phase::idle()},
      {"a second tap in the window makes it hands-free", {},
       {down(rctrl, 1.0), up(rctrl, 1.1), down(rctrl, 1.3), up(rctrl, 1.35)},
       {pressed(), released, pressed(), released}, handsFree},

      // Echoes: a press within 30 ms of a release is held back for 15 ms.
      {"a press 20 ms after a release and up 10 ms later is an echo", {},
       {down(rctrl, 1.0), up(rctrl, 1.5), down(rctrl, 1.52), up(rctrl, 1.53), waitUntil(2.0)},
       {pressed(), released}, Phase::processing(), 0.5, 1.5, {},
       {"hotkey echo ignored: pressed 20ms after release, held 10ms"}},
      {"a held-back press that stays down is reported with its own time", {},
       {down(rctrl, 1.0), up(rctrl, 1.5), down(rctrl, 1.52), waitUntil(1.536), up(rctrl, 2.0)},
       {pressed(), released, pressed(), released}, std::nullopt, 0.48, 2.0, {}, {}, {"hotkey echo ignored"}},
      {"a held-back press released after 15 ms, before the re-check, is press and release", {},
       {down(rctrl, 1.0), up(rctrl, 1.5), down(rctrl, 1.53, 1.52), up(rctrl, 1.541, 1.54), waitUntil(1.6)},
       {pressed(), released, pressed(), released}, std::nullopt, 0.02, 1.54, {}, {}, {"hotkey echo ignored"}},
      {"a press 30 ms after the release is not held back", {},
       {down(rctrl, 1.0), up(rctrl, 1.5), down(rctrl, 1.53), up(rctrl, 1.535)},
       {pressed(), released, pressed(), released}, std::nullopt, std::nullopt, std::nullopt, {}, {},
       {"hotkey echo ignored"}},
      {"the first press after the start is never held back", {},
       {down(rctrl, 0.001), up(rctrl, 0.006)}, {pressed(), released}, awaiting, 0.005},
      {"a restart of the tap keeps the last release", {},
       {down(rctrl, 1.0), up(rctrl, 1.5), restartTap(1.51), down(rctrl, 1.52), up(rctrl, 1.53)},
       {pressed(), released}, std::nullopt, std::nullopt, 1.5, {}, {"hotkey echo ignored: pressed 20ms after release, held 10ms"}},

      // The command modifier.
      {"fn pressed with Ctrl held is a command", {},
       {down(lctrl, 1.0), down(rctrl, 1.1), up(rctrl, 1.5)}, {pressed(true), released}},
      {"Ctrl pressed after fn reports the modifier; its release nothing", {},
       {down(rctrl, 1.0), down(lctrl, 1.1), up(lctrl, 1.2), up(rctrl, 1.5)},
       {pressed(), commandModifier, released}},
      {"with Left Ctrl as trigger, Shift is the command modifier", {"leftControl"},
       {down(lshift, 1.0), down(lctrl, 1.1), up(lctrl, 1.5), up(lshift, 1.6), down(lctrl, 2.0), down(lshift, 2.1),
        up(lshift, 2.2), up(lctrl, 2.5)},
       {pressed(true), released, pressed(), commandModifier, released}},
      {"... and Ctrl is no command modifier then", {"leftControl"},
       {down(lctrl, 1.0), down(rctrl, 1.1), up(rctrl, 1.2), up(lctrl, 1.5)}, {pressed(), released}},
      {"without fn bound, Right Ctrl is an ordinary Ctrl", {"rightOption"},
       {down(ralt, 1.0), down(rctrl, 1.1), up(rctrl, 1.2), up(ralt, 1.5)}, {pressed(), commandModifier, released}},
      {"the command key is a command whatever is held", {"fn", nullptr, "rightCommand"},
       {down(rsuper, 1.0), up(rsuper, 1.5)}, {pressed(true), released}},

      // The hands-free key acts on a short release with nothing typed.
      {"hands-free key tapped 0.29 s toggles", {"fn", "rightOption"},
       {down(ralt, 1.0), up(ralt, 1.29)}, {toggle}, handsFree},
      {"hands-free key held 0.30 s does nothing", {"fn", "rightOption"},
       {down(ralt, 1.0), up(ralt, 1.3)}, {}, Phase::idle()},
      {"a letter typed while it is down cancels the toggle and reports nothing", {"fn", "rightOption"},
       {down(ralt, 1.0), down(letter, 1.05), up(letter, 1.06), up(ralt, 1.1)}, {}, Phase::idle()},
      {"a letter typed while the dictation key is down interrupts", {},
       {down(rctrl, 1.0), down(letter, 1.2), up(letter, 1.25), up(rctrl, 1.5)},
       {pressed(), interrupted, released}, Phase::idle()},
      {"while fn is down, another bound trigger key is ignored", {"fn", "rightOption"},
       {down(rctrl, 1.0), down(ralt, 1.1), up(ralt, 1.15), up(rctrl, 1.5)}, {pressed(), released},
       Phase::processing()},

      // Left and right keys apart: releasing the right one while the left
      // one is held is a release.
      {"Right Alt released while Left Alt is held", {"rightOption"},
       {down(ralt, 1.0), down(lalt, 1.1), up(ralt, 1.5), up(lalt, 1.6)}, {pressed(), released},
       Phase::processing(), 0.5},
      {"Right Alt pressed while Left Alt is held", {"rightOption"},
       {down(lalt, 1.0), down(ralt, 1.1), up(ralt, 1.5), up(lalt, 1.6)}, {pressed(), released},
       Phase::processing(), 0.4},
      {"Left Alt alone is no trigger", {"rightOption"}, {down(lalt, 1.0), up(lalt, 1.5)}, {}, Phase::idle()},
      {"Right Super released while Left Super is held", {"rightCommand"},
       {down(rsuper, 1.0), down(lsuper, 1.1), up(rsuper, 1.5), up(lsuper, 1.6)}, {pressed(), released},
       Phase::processing()},
      {"Left Ctrl as trigger: Right Ctrl does not hold it down", {"leftControl", "rightOption"},
       {down(lctrl, 1.0), down(rctrl, 1.1), up(lctrl, 1.5), up(rctrl, 1.6)}, {pressed(), released}},
      {"synthetic flags without device bits: the Control flag holds Left Ctrl", {"leftControl"},
       {flags(keycodes::kControl, 0x40000, 1.0), flags(keycodes::kControl, 0, 1.5)}, {pressed(), released},
       Phase::processing(), 0.5},

      // Escape: always a cancel, swallowed only while the state asks.
      {"Escape while idle reaches the application", {},
       {down(esc, 1.0), up(esc, 1.1)}, {cancel}, Phase::idle(), std::nullopt, std::nullopt, {false, false}},
      {"Escape while recording is swallowed with its repeats and release", {},
       {down(rctrl, 1.0), down(esc, 1.1), repeat(esc, 1.2), up(esc, 1.3), up(rctrl, 1.5)},
       {pressed(), cancel, released}, Phase::idle(), std::nullopt, std::nullopt, {true, true, true}},
      {"Escape in hands-free pauses and stays with the program", {},
       {down(rctrl, 1.0), up(rctrl, 1.1), down(rctrl, 1.2), up(rctrl, 1.25), down(esc, 2.0), up(esc, 2.1)},
       {pressed(), released, pressed(), released, cancel}, paused, std::nullopt, std::nullopt, {true, true}},
      {"without the right to swallow, Escape reaches the application", {},
       {down(rctrl, 1.0), down(esc, 1.1), up(esc, 1.2)}, {pressed(), cancel}, Phase::idle(), std::nullopt,
       std::nullopt, {false, false}, {}, {}, false},
      {"Escape while the hands-free key is down is no typing", {"fn", "rightOption"},
       {down(ralt, 1.0), down(esc, 1.05), up(esc, 1.06), up(ralt, 1.1)}, {cancel, toggle}, handsFree, std::nullopt,
       std::nullopt, {false, false}},

      // Times and the late log.
      {"an event handled 150 ms late is logged and timed by its own stamp", {},
       {down(rctrl, 10.0, 9.85), up(rctrl, 10.5)}, {pressed(), released}, std::nullopt, 0.65, std::nullopt, {},
       {"hotkey event handled 150ms late"}},
      {"a stamp 5 s old is not believed", {},
       {down(rctrl, 10.0, 5.0), up(rctrl, 10.5)}, {pressed(), released}, std::nullopt, 0.5, std::nullopt, {}, {},
       {"hotkey event handled"}},
      {"a stamp in the future is not believed", {},
       {down(rctrl, 10.0, 10.2), up(rctrl, 10.5)}, {pressed(), released}, std::nullopt, 0.5},
      {"an unbound trigger key reports nothing and logs nothing late", {},
       {down(rsuper, 10.0, 9.5), up(rsuper, 10.5)}, {}, Phase::idle(), std::nullopt, std::nullopt, {}, {},
       {"hotkey event handled"}},
      {"a stop while the key is down ends the press as its release would; the late release reports nothing", {},
       {down(rctrl, 1.0), restartTap(1.2), up(rctrl, 1.5)}, {pressed(), released}, awaiting, 0.2, 1.2, {},
       {"hotkey fn released: tap stopped"}},
      {"... and a press after it starts a dictation again", {},
       {down(rctrl, 1.0), restartTap(1.2), up(rctrl, 1.3), down(rctrl, 3.0)}, {pressed(), released, pressed()},
       holding},
  };

  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MonitorDriver d;
    d.build(row.keys, row.trusted);
    ASSERT_TRUE(d.state->hotkeyActive());
    for (const Step& step : row.steps) d.run(step);
    EXPECT_EQ(d.events, row.events) << describeAll(d.events);
    if (row.phase) {
      EXPECT_EQ(d.state->phase(), *row.phase);
    }
    if (row.lastHold) {
      EXPECT_NEAR(d.monitor().lastHold(), *row.lastHold, 1e-9);
    }
    if (row.releasedAt) {
      EXPECT_NEAR(d.monitor().releasedAt(), *row.releasedAt, 1e-9);
    }
    EXPECT_EQ(d.keys->escapeSwallowed, row.escapeSwallowed);
    const auto lines = d.log.messages(LogLevel::notice);
    for (const auto& line : row.logs) EXPECT_TRUE(d.log.contains(line)) << line;
    for (const auto& prefix : row.absent)
      for (const auto& line : lines) EXPECT_NE(line.rfind(prefix, 0), 0u) << line;
  }
}

TEST(HotkeyMonitorTest, EachFlagsChangeIsTracedAtTheDebugLevel) {
  MonitorDriver d;
  d.build({}, true);
  d.run(down(KEY_LEFTSHIFT, 1.0));
  d.run(down(KEY_RIGHTCTRL, 1.1));
  EXPECT_EQ(d.log.messages(LogLevel::debug),
            (std::vector<std::string>{"flagsChanged keyCode=56 flags=131074", "flagsChanged keyCode=63 flags=8519682"}));
}

TEST(HotkeyMonitorTest, WithoutAKeySourceTheTapDoesNotStartAndChangesNothing) {
  MonitorDriver d;
  d.real.sourceAvailable = false;
  d.build({}, true);
  d.started();
  EXPECT_FALSE(d.state->hotkeyActive());
  EXPECT_FALSE(d.monitor().running());
  EXPECT_FALSE(d.monitor().canSwallow());
  EXPECT_TRUE(d.log.contains("hotkey tap started=false swallowsEsc=false key=fn"));
  // The permission watch tries again; once the keyboard can be read, it runs.
  d.real.sourceAvailable = true;
  d.queue.advance(Seconds(AppState::kPermissionWatchSeconds));
  // The watch's answer comes from the probe's thread.
  for (int i = 0; i < 120000 && !d.state->hotkeyActive(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    d.queue.runReady();
  }
  EXPECT_TRUE(d.state->hotkeyActive());
  EXPECT_TRUE(d.log.contains("hotkey source fake"));
  EXPECT_TRUE(d.log.contains("hotkey tap started=true swallowsEsc=true key=fn"));
}

TEST(HotkeyMonitorTest, EscapeIsGrabbedOnlyWhileARecordingRunsAndReleasedWhenTheTapStops) {
  MonitorDriver d;
  d.build({}, true);
  EXPECT_FALSE(d.keys->escapeGrabbed);
  d.run(down(KEY_RIGHTCTRL, 1.0));
  EXPECT_TRUE(d.keys->escapeGrabbed) << "recording: Escape belongs to the program";
  d.run(up(KEY_RIGHTCTRL, 1.1));
  EXPECT_TRUE(d.keys->escapeGrabbed) << "still recording, waiting for a second tap";
  // A recording that a timer ends gives Escape back once the program says the phase changed.
  d.run(waitUntil(2.0));
  EXPECT_EQ(d.state->phase(), Phase::idle());
  d.monitor().refreshEscapeGrab();
  EXPECT_FALSE(d.keys->escapeGrabbed);
  d.run(down(KEY_RIGHTCTRL, 3.0));
  d.run(up(KEY_RIGHTCTRL, 3.5));
  EXPECT_EQ(d.state->phase(), Phase::processing());
  EXPECT_FALSE(d.keys->escapeGrabbed) << "released at once after";
  d.state->setPhase(Phase::idle());
  d.run(down(KEY_RIGHTCTRL, 5.0));
  ASSERT_TRUE(d.keys->escapeGrabbed);
  d.monitor().stop();
  EXPECT_FALSE(d.keys->alive) << "the source and its grab go with the tap";
  EXPECT_FALSE(d.monitor().canSwallow());
}

TEST(HotkeyMonitorTest, ASourceThatCannotSwallowNeverGrabsEscape) {
  ManualQueue queue;
  auto probe = std::make_shared<FakeKeySource::Probe>();
  KeyboardHotkeyMonitor monitor(queue, queue, [&] { return std::make_unique<FakeKeySource>(probe, false); });
  monitor.setConsumesEscape([] { return true; });
  std::vector<HotkeyEvent> events;
  monitor.setOnEvent([&](const HotkeyEvent& e) { events.push_back(e); });
  ASSERT_TRUE(monitor.start(true));
  EXPECT_FALSE(monitor.canSwallow());
  probe->feed({KEY_ESC, A::press, std::nullopt});
  probe->feed({KEY_ESC, A::release, std::nullopt});
  EXPECT_EQ(events, std::vector<HotkeyEvent>{HotkeyEvent::cancel()});
  EXPECT_EQ(probe->escapeSwallowed, (std::vector<bool>{false, false}));
  EXPECT_TRUE(monitor.start(true)) << "a running tap answers true at once";
}

// Another computer's settings record, applied the way a sync pass adopts it:
// through the stores' setters, then the bindings from the stored keys.
struct SyncedKeys {
  TempDir dir;
  SettingsFile defaults{dir / "settings.json"};
  ManualWallClock clock{TimePoint{}};
  HistoryStore history{defaults, dir / "data", clock};
  UsageStatsStore stats{defaults, dir / "data",
                        UsageStatsStore::Dependencies{[] { return std::string("OTHER"); },
                                                      [] { return std::string("Other"); }, Calendar("UTC")}};

  bool adopt(AppState& state, const std::string& json) {
    std::string why;
    auto record = syncedSettingsFromJson(Json::parse(json), &why);
    EXPECT_TRUE(record) << why;
    if (!record) return false;
    auto applied = record->apply(state.store(), history, stats);
    if (applied.keysChanged) state.applyHotkeySettings();
    return applied.keysChanged;
  }
};

// Only a change of the held key's own role ends its hold: a synced new
// hands-free or command key leaves the sentence being spoken running.
TEST(HotkeyMonitorTest, SyncedKeysArrivingWhileTheKeyIsHeldEndThePressOnlyWhenItsRoleChanges) {
  struct Case {
    const char* name;
    const char* synced;
    double heldFor;                    // before the record arrives
    bool endsHold;                     // the held key's role changed
    std::vector<HotkeyEvent> ended;    // the events by then
    Phase phase;                       // right after
    std::uint16_t nextKey;             // the dictation key afterwards
  };
  const auto holding = Phase::recording(RecordingMode::holding);
  const std::vector<Case> cases = {
      {"another dictation key: the hold ends as a release of a hold", R"({"dictationKey": "rightOption"})", 1.0,
       true, {pressed(), released}, Phase::processing(), KEY_RIGHTALT},
      {"a new hands-free key during a short press: the hold goes on", R"({"handsFreeKey": "rightOption"})", 0.1,
       false, {pressed()}, holding, KEY_RIGHTCTRL},
      {"a new hands-free key mid-sentence: the hold goes on", R"({"handsFreeKey": "rightCommand"})", 1.0, false,
       {pressed()}, holding, KEY_RIGHTCTRL},
      {"a new command key mid-sentence: the hold goes on", R"({"commandKey": "rightOption"})", 1.0, false,
       {pressed()}, holding, KEY_RIGHTCTRL},
      {"the same keys: nothing ends", R"({"dictationKey": "fn", "handsFreeKey": ""})", 1.0, false, {pressed()},
       holding, KEY_RIGHTCTRL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MonitorDriver d;
    d.build({}, true);
    SyncedKeys other;
    d.run(down(KEY_RIGHTCTRL, 1.0));
    d.run(waitUntil(1.0 + c.heldFor));
    other.adopt(*d.state, c.synced);
    d.queue.runReady();
    EXPECT_EQ(d.events, c.ended) << describeAll(d.events);
    EXPECT_EQ(d.state->phase(), c.phase);
    EXPECT_EQ(d.monitor().downKey().has_value(), !c.endsHold) << "a press is left held exactly when it goes on";

    // The old key goes up; a release already reported is not reported again.
    const auto before = d.events.size();
    d.run(up(KEY_RIGHTCTRL, 3.0));
    EXPECT_EQ(d.events.size(), before + (c.endsHold ? 0 : 1)) << describeAll(d.events);
    if (!c.endsHold) EXPECT_EQ(d.events.back(), released) << "the hold ends at its own release";
    d.run(waitUntil(5.0));
    d.state->setPhase(Phase::idle());

    // The dictation key answers again, without a restart.
    d.events.clear();
    d.run(down(c.nextKey, 6.0));
    EXPECT_EQ(d.events, std::vector<HotkeyEvent>{pressed()}) << describeAll(d.events);
    EXPECT_EQ(d.state->phase(), Phase::recording(RecordingMode::holding));
    d.run(up(c.nextKey, 7.0));
    EXPECT_EQ(d.events, (std::vector<HotkeyEvent>{pressed(), released})) << describeAll(d.events);
  }
}

TEST(HotkeyMonitorTest, AHeldHandsFreeKeyThatTheKeysChangeAwayStartsNothing) {
  MonitorDriver d;
  d.build({"fn", "rightOption"}, true);
  SyncedKeys other;
  d.run(down(KEY_RIGHTALT, 1.0));
  ASSERT_TRUE(other.adopt(*d.state, R"({"handsFreeKey": ""})"));
  d.run(up(KEY_RIGHTALT, 1.1));
  EXPECT_TRUE(d.events.empty()) << describeAll(d.events);
  EXPECT_EQ(d.state->phase(), Phase::idle());
  d.run(down(KEY_RIGHTCTRL, 2.0));
  EXPECT_EQ(d.events, std::vector<HotkeyEvent>{pressed()}) << describeAll(d.events);
}

}  // namespace
}  // namespace talvenor::testing
