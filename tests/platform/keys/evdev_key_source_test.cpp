// The kernel-device key source fed through pipes with the records a keyboard
// writes: key codes, repeats, timestamps, a device that goes away mid-hold.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/input.h>
#include <unistd.h>

#include <ctime>

#include "core/base/main_queue.h"
#include "input/hotkey_monitor.h"
#include "platform/keys/evdev_key_source.h"
#include "platform/keys/stream_shortcuts.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

using A = RawKeyEvent::Action;

double realtimeNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double monotonicNow() { return std::chrono::duration<double>(SystemMonotonicClock().now()).count(); }

// One keyboard behind a pipe; the test writes what the kernel would.
class PipeKeyboard {
 public:
  explicit PipeKeyboard(EvdevKeySource& source) {
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    source.addDevice(ends[0], "pipe");
    write_ = ends[1];
  }
  ~PipeKeyboard() { unplug(); }

  // A key as a keyboard reports it: the scan code, the key, the report.
  void key(std::uint16_t code, int value, double realtime) {
    record(EV_MSC, MSC_SCAN, 0x70000 + code, realtime);
    record(EV_KEY, code, value, realtime);
    record(EV_SYN, SYN_REPORT, 0, realtime);
  }
  void record(std::uint16_t type, std::uint16_t code, int value, double realtime) {
    struct input_event e {};
    e.input_event_sec = static_cast<time_t>(realtime);
    e.input_event_usec = static_cast<suseconds_t>((realtime - static_cast<double>(e.input_event_sec)) * 1e6);
    e.type = type;
    e.code = code;
    e.value = value;
    bytes(reinterpret_cast<const char*>(&e), sizeof e);
  }
  void bytes(const char* data, size_t size) { ASSERT_EQ(::write(write_, data, size), static_cast<ssize_t>(size)); }
  void unplug() {
    if (write_ >= 0) ::close(write_);
    write_ = -1;
  }

 private:
  int write_ = -1;
};

struct Collected {
  std::vector<RawKeyEvent> events;
  std::vector<std::pair<std::uint16_t, A>> keys() const {
    std::vector<std::pair<std::uint16_t, A>> out;
    for (const auto& e : events) out.emplace_back(e.code, e.action);
    return out;
  }
};

TEST(EvdevKeySourceTest, KeysRepeatsAndTimesFromTheRecordsButNoMouseButtons) {
  EvdevKeySource source;
  Collected got;
  source.setSink([&](const RawKeyEvent& e) { got.events.push_back(e); });
  PipeKeyboard keyboard(source);
  const double before = monotonicNow();
  const double t = realtimeNow() - 0.25;
  const double stamped = monotonicNow();
  keyboard.key(KEY_RIGHTCTRL, 1, t);
  keyboard.key(KEY_K, 1, t + 0.1);
  keyboard.key(KEY_K, 2, t + 0.15);
  keyboard.key(KEY_K, 0, t + 0.16);
  keyboard.key(BTN_LEFT, 1, t + 0.17);  // the touch pad of a combined device
  keyboard.key(BTN_LEFT, 0, t + 0.18);
  keyboard.key(KEY_RIGHTCTRL, 0, t + 0.2);
  source.dispatch();
  EXPECT_EQ(got.keys(), (std::vector<std::pair<std::uint16_t, A>>{{KEY_RIGHTCTRL, A::press},
                                                                  {KEY_K, A::press},
                                                                  {KEY_K, A::repeat},
                                                                  {KEY_K, A::release},
                                                                  {KEY_RIGHTCTRL, A::release}}));
  // Stamped on the wall clock by a pipe, moved onto the monotonic clock:
  // 0.25 s before the moment of stamping, however long the dispatch took.
  const double pressed = std::chrono::duration<double>(*got.events.front().time).count();
  EXPECT_GE(pressed, before - 0.25 - 0.05);
  EXPECT_LE(pressed, stamped - 0.25 + 0.05);
  const double held = std::chrono::duration<double>(*got.events.back().time - *got.events.front().time).count();
  EXPECT_NEAR(held, 0.2, 0.001);
}

TEST(EvdevKeySourceTest, ARecordSplitAcrossReadsIsPutTogether) {
  EvdevKeySource source;
  Collected got;
  source.setSink([&](const RawKeyEvent& e) { got.events.push_back(e); });
  PipeKeyboard keyboard(source);
  struct input_event e {};
  e.type = EV_KEY;
  e.code = KEY_FN;
  e.value = 1;
  const char* raw = reinterpret_cast<const char*>(&e);
  keyboard.bytes(raw, 10);
  source.dispatch();
  EXPECT_TRUE(got.events.empty());
  keyboard.bytes(raw + 10, sizeof e - 10);
  source.dispatch();
  EXPECT_EQ(got.keys(), (std::vector<std::pair<std::uint16_t, A>>{{KEY_FN, A::press}}));
}

TEST(EvdevKeySourceTest, EventsTheKernelDroppedAreSkippedToTheNextReport) {
  EvdevKeySource source;
  Collected got;
  source.setSink([&](const RawKeyEvent& e) { got.events.push_back(e); });
  PipeKeyboard keyboard(source);
  const double t = realtimeNow();
  keyboard.key(KEY_A, 1, t);
  keyboard.record(EV_SYN, SYN_DROPPED, 0, t);
  keyboard.record(EV_KEY, KEY_B, 1, t);
  keyboard.record(EV_SYN, SYN_REPORT, 0, t);
  keyboard.key(KEY_C, 1, t);
  source.dispatch();
  EXPECT_EQ(got.keys(), (std::vector<std::pair<std::uint16_t, A>>{{KEY_A, A::press}, {KEY_C, A::press}}));
}

TEST(EvdevKeySourceTest, AKeyboardUnpluggedMidHoldReleasesWhatItHeld) {
  EvdevKeySource source;
  Collected got;
  source.setSink([&](const RawKeyEvent& e) { got.events.push_back(e); });
  PipeKeyboard first(source), second(source);
  ASSERT_EQ(source.deviceCount(), 2u);
  const double t = realtimeNow();
  first.key(KEY_RIGHTCTRL, 1, t);
  first.key(KEY_LEFTSHIFT, 1, t);
  first.key(KEY_LEFTSHIFT, 0, t);
  second.key(KEY_A, 1, t);
  source.dispatch();
  got.events.clear();
  first.unplug();
  source.dispatch();
  EXPECT_EQ(got.keys(), (std::vector<std::pair<std::uint16_t, A>>{{KEY_RIGHTCTRL, A::release}}));
  EXPECT_FALSE(got.events.front().time) << "released now, not at a time the keyboard wrote";
  EXPECT_EQ(source.deviceCount(), 1u);
  second.key(KEY_A, 0, t);
  source.dispatch();
  EXPECT_EQ(got.events.back(), (RawKeyEvent{KEY_A, A::release, got.events.back().time}));
}

TEST(EvdevKeySourceTest, TheMonitorEndsAHoldWhenItsKeyboardGoesAway) {
  ManualQueue queue;
  SystemMonotonicClock clock;
  EvdevKeySource* devices = nullptr;
  KeyboardHotkeyMonitor monitor(queue, clock, [&]() -> std::unique_ptr<KeySource> {
    auto source = std::make_unique<EvdevKeySource>();
    devices = source.get();
    return source;
  });
  std::vector<HotkeyEvent> events;
  monitor.setOnEvent([&](const HotkeyEvent& e) { events.push_back(e); });
  ASSERT_TRUE(monitor.start(true));
  EXPECT_FALSE(monitor.canSwallow()) << "nothing can be kept from the application here";
  auto keyboard = std::make_unique<PipeKeyboard>(*devices);
  const double stamped = monotonicNow();
  keyboard->key(KEY_RIGHTCTRL, 1, realtimeNow() - 0.3);
  devices->dispatch();
  ASSERT_EQ(events, std::vector<HotkeyEvent>{HotkeyEvent::pressed(false)});
  keyboard.reset();
  devices->dispatch();
  EXPECT_EQ(events, (std::vector<HotkeyEvent>{HotkeyEvent::pressed(false), HotkeyEvent::released()}));
  // Held from 0.3 s before the stamp until the release was read.
  EXPECT_GE(monitor.lastHold(), 0.3 - 0.05);
  EXPECT_LE(monitor.lastHold(), 0.3 + (monotonicNow() - stamped) + 0.05);
  EXPECT_EQ(monitor.downKey(), std::nullopt);
}

TEST(EvdevKeySourceTest, AFolderWithoutReadableKeyboardsGivesNoSource) {
  testing::TempDir folder;
  EXPECT_EQ(EvdevKeySource::openKeyboards(folder.path()), nullptr);
  testing::writeFile(folder / "event0", "not a device");
  EXPECT_EQ(EvdevKeySource::openKeyboards(folder.path()), nullptr);
  EXPECT_EQ(EvdevKeySource::openKeyboards(folder / "missing"), nullptr);
}

TEST(StreamShortcutsTest, ACombinationFiresOnceWhenItsKeyGoesDownWithExactlyItsModifiers) {
  auto owned = std::make_unique<EvdevKeySource>();
  EvdevKeySource& devices = *owned;
  StreamShortcuts shortcuts(std::move(owned));
  std::vector<int> fired;
  shortcuts.setOnFired([&](int id) { fired.push_back(id); });
  EXPECT_EQ(shortcuts.grab(1, {KEY_H, 'h', KeyChord::kCtrl | KeyChord::kAlt}), kGrabOk);
  EXPECT_EQ(shortcuts.grab(5, {KEY_F5, 0xffc2, 0}), kGrabOk);
  EXPECT_EQ(shortcuts.grab(2, {0, 0, KeyChord::kCtrl}), kGrabNoSuchKey);
  PipeKeyboard keyboard(devices);
  const double t = realtimeNow();
  auto tap = [&](std::uint16_t code) {
    keyboard.key(code, 1, t);
    keyboard.key(code, 2, t);  // held long enough to repeat
    keyboard.key(code, 0, t);
  };
  tap(KEY_H);                       // alone: nothing
  keyboard.key(KEY_RIGHTCTRL, 1, t);
  keyboard.key(KEY_LEFTALT, 1, t);
  tap(KEY_H);                       // fires once for all its repeats
  keyboard.key(KEY_LEFTMETA, 1, t);
  tap(KEY_H);                       // with Super too: another combination
  keyboard.key(KEY_LEFTMETA, 0, t);
  keyboard.key(KEY_LEFTALT, 0, t);
  keyboard.key(KEY_RIGHTCTRL, 0, t);
  tap(KEY_F5);
  shortcuts.dispatch();
  EXPECT_EQ(fired, (std::vector<int>{1, 5}));
  shortcuts.ungrabAll();
  tap(KEY_F5);
  shortcuts.dispatch();
  EXPECT_EQ(fired.size(), 2u);
}

}  // namespace
}  // namespace talvenor
