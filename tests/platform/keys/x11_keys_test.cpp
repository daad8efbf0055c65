// The X11 key source, the trigger-key monitor on it as the program runs it
// (Qt event loop, socket notifiers) and the X11 shortcut grabber, driven by
// xdotool under the test session's X server.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <poll.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <thread>

#include "core/qt/qt_fd_watch.h"
#include "core/qt/qt_main_queue.h"
#include "input/hotkey_monitor.h"
#include "input/shortcut_center.h"
#include "platform/keys/x11_key_source.h"
#include "platform/keys/x11_shortcut_grabber.h"
#include "platform/insertion/private_display.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"

// Last: Xlib's macros clash with the names of the headers above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "platform/keys/x11_support.h"

namespace talvenor {
namespace {

using A = RawKeyEvent::Action;

QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "key_source_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* instance = new QCoreApplication(argc, argv);
  return *instance;
}

void xdotool(const std::string& arguments) {
  ASSERT_EQ(std::system(("xdotool " + arguments).c_str()), 0) << arguments;
}

// Runs the event loop until `done` or the time is up.
template <class Done>
bool spinUntil(Done done, int ms = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Reads a source or grabber until `done` or the time is up.
template <class Reader, class Done>
bool pumpUntil(Reader& reader, Done done, int ms = 5000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    pollfd p{reader.fd(), POLLIN, 0};
    ::poll(&p, 1, 20);
    reader.dispatch();
  }
  return true;
}

// A connection to the session's X server. A loaded server sometimes turns a
// connection away; it is asked again until it takes one, for up to 20 s.
Display* connect() {
  QElapsedTimer timer;
  timer.start();
  while (true) {
    if (Display* display = XOpenDisplay(nullptr)) return display;
    if (timer.elapsed() > 20000) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// The same for the sources and grabbers, which make their own connections.
template <class Open>
auto opened(Open open) {
  QElapsedTimer timer;
  timer.start();
  auto made = open();
  while (!made && timer.elapsed() < 20000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    made = open();
  }
  return made;
}

// Whether another client could grab the key under the modifiers now.
bool othersCanGrab(KeySym keysym, unsigned modifiers = 0) {
  Display* other = connect();
  if (!other) {
    ADD_FAILURE() << "the X server takes no connection";
    return false;
  }
  bool granted = false;
  {
    x11::ErrorTrap trap(other);
    KeyCode code = XKeysymToKeycode(other, keysym);
    XGrabKey(other, code, modifiers, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
    granted = trap.sync() == 0;
    XUngrabKey(other, code, modifiers, DefaultRootWindow(other));
  }
  XCloseDisplay(other);
  return granted;
}

class X11KeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X server; run under scripts/test-session.sh";
    Display* display = connect();
    ASSERT_NE(display, nullptr) << "the X server takes no connection";
    XCloseDisplay(display);
    if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "xdotool missing";
    app();
  }
};

TEST(X11TimeTest, ServerTimesAreMovedOntoTheMonotonicClockAcrossTheWrap) {
  using std::chrono::milliseconds;
  const MonoTime now = milliseconds(5'000'000'123);
  EXPECT_EQ(x11::fromServerTime(static_cast<std::uint32_t>(5'000'000'000 % 4294967296ull), now), now - milliseconds(123));
  const MonoTime justWrapped = milliseconds(4294967296ull + 20);
  EXPECT_EQ(x11::fromServerTime(4294967290u, justWrapped), justWrapped - milliseconds(26));
}

TEST_F(X11KeysTest, RawKeyEventsArriveWhateverHasTheFocusWithTheServersTimes) {
  auto source = opened([] { return X11KeySource::open(); });
  ASSERT_NE(source, nullptr);
  std::vector<RawKeyEvent> events;
  source->setSink([&](const RawKeyEvent& e) { events.push_back(e); });
  const MonoTime before = SystemMonotonicClock().now();
  xdotool("keydown 105");  // Right Ctrl by its key code: xdotool adds Left Ctrl to a keysym
  xdotool("keyup 105");
  ASSERT_TRUE(pumpUntil(*source, [&] { return events.size() >= 2; })) << events.size();
  EXPECT_EQ(events[0].code, KEY_RIGHTCTRL);
  EXPECT_EQ(events[0].action, A::press);
  EXPECT_EQ(events[1].code, KEY_RIGHTCTRL);
  EXPECT_EQ(events[1].action, A::release);
  ASSERT_TRUE(events[0].time.has_value());
  // The server keeps milliseconds of the same clock, on a coarse tick.
  EXPECT_GE(*events[0].time, before - std::chrono::milliseconds(20));
  EXPECT_LE(*events[1].time, SystemMonotonicClock().now());
}

class MonitorOnX11 : public X11KeysTest {
 protected:
  void SetUp() override {
    X11KeysTest::SetUp();
    if (IsSkipped()) return;
    monitor = std::make_unique<KeyboardHotkeyMonitor>(
        queue, clock, [] { return opened([] { return X11KeySource::open(); }); }, &watcher);
    monitor->setOnEvent([this](const HotkeyEvent& e) { events.push_back(e); });
    monitor->setConsumesEscape([this] { return consume; });
    ASSERT_TRUE(monitor->start(true));
    ASSERT_TRUE(monitor->canSwallow());
  }
  void TearDown() override {
    monitor.reset();
    spinUntil([] { return false; }, 50);  // notifiers go with the event loop
  }

  QtMainQueue queue;
  SystemMonotonicClock clock;
  QtFdWatcher watcher;
  std::unique_ptr<KeyboardHotkeyMonitor> monitor;
  std::vector<HotkeyEvent> events;
  bool consume = false;
};

TEST_F(MonitorOnX11, RightCtrlHeldIsReportedPressedAndReleasedWithTheTimeItWasHeld) {
  xdotool("keydown 105");
  ASSERT_TRUE(spinUntil([&] { return events.size() == 1; }));
  EXPECT_EQ(events[0], HotkeyEvent::pressed(false));
  EXPECT_EQ(monitor->downKey(), TriggerKey::fn);
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  xdotool("keyup 105");
  ASSERT_TRUE(spinUntil([&] { return events.size() == 2; }));
  EXPECT_EQ(events[1], HotkeyEvent::released());
  EXPECT_GE(monitor->lastHold(), 0.39);
  EXPECT_LT(monitor->lastHold(), 2.0);
  EXPECT_NEAR(monitor->releasedAt(), monitor->now(), 1.0);
}

TEST_F(MonitorOnX11, TheFnKeysymWhereTheKeymapHasItIsTheFnKeyToo) {
  Display* display = connect();
  ASSERT_NE(display, nullptr);
  int minKey = 0, maxKey = 0, perKey = 0;
  XDisplayKeycodes(display, &minKey, &maxKey);
  KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(minKey), maxKey - minKey + 1, &perKey);
  int spare = 0;
  for (int code = maxKey; code >= minKey && !spare; --code) {
    bool empty = true;
    for (int i = 0; i < perKey; ++i) empty = empty && syms[(code - minKey) * perKey + i] == NoSymbol;
    if (empty) spare = code;
  }
  XFree(syms);
  ASSERT_NE(spare, 0);
  KeySym fn = XStringToKeysym("XF86Fn");
  XChangeKeyboardMapping(display, spare, 1, &fn, 1);
  XSync(display, False);
  // The monitor hears of the new keymap before the key moves.
  spinUntil([] { return false; }, 200);

  xdotool("keydown XF86Fn");
  xdotool("keyup XF86Fn");
  EXPECT_TRUE(spinUntil([&] { return events.size() == 2; }));
  EXPECT_EQ(events, (std::vector<HotkeyEvent>{HotkeyEvent::pressed(false), HotkeyEvent::released()}));

  KeySym none = NoSymbol;
  XChangeKeyboardMapping(display, spare, 1, &none, 1);
  XCloseDisplay(display);
}

TEST_F(MonitorOnX11, EscapeIsGrabbedOnlyWhileAskedAndReportedEitherWay) {
  EXPECT_TRUE(othersCanGrab(XK_Escape));
  xdotool("key Escape");
  ASSERT_TRUE(spinUntil([&] { return events.size() == 1; }));
  EXPECT_EQ(events[0], HotkeyEvent::cancel());
  EXPECT_FALSE(monitor->swallowEscapeUp());

  consume = true;
  monitor->refreshEscapeGrab();
  EXPECT_FALSE(othersCanGrab(XK_Escape)) << "held by the monitor";
  xdotool("key Escape");
  ASSERT_TRUE(spinUntil([&] { return events.size() == 2; }));
  EXPECT_EQ(events[1], HotkeyEvent::cancel());

  consume = false;
  monitor->refreshEscapeGrab();
  EXPECT_TRUE(othersCanGrab(XK_Escape)) << "released at once after";
  consume = true;
  monitor->refreshEscapeGrab();
  monitor->stop();
  EXPECT_TRUE(othersCanGrab(XK_Escape)) << "a stopped tap holds nothing";
}

// The server sends the grabbing client the grab's own key events instead of
// the raw ones, the release of Escape among them.
TEST_F(MonitorOnX11, EscapeCancelsEveryTimeWhileGrabbedAlsoWithCtrlHeld) {
  consume = true;
  monitor->refreshEscapeGrab();
  for (size_t i = 1; i <= 3; ++i) {
    xdotool("key Escape");
    ASSERT_TRUE(spinUntil([&] { return events.size() == i; })) << "Escape number " << i;
    EXPECT_EQ(events.back(), HotkeyEvent::cancel());
  }
  EXPECT_TRUE(spinUntil([&] { return !monitor->swallowEscapeUp(); })) << "the release was seen";

  // Push-to-talk on Right Ctrl, the default key: Ctrl+Escape is kept from
  // the application in front too.
  EXPECT_FALSE(othersCanGrab(XK_Escape, ControlMask));
  xdotool("keydown 105");
  ASSERT_TRUE(spinUntil([&] { return events.size() == 4; }));
  EXPECT_EQ(events[3], HotkeyEvent::pressed(false));
  xdotool("key Escape");
  ASSERT_TRUE(spinUntil([&] { return events.size() == 5; }));
  EXPECT_EQ(events[4], HotkeyEvent::cancel());
  xdotool("keyup 105");
  ASSERT_TRUE(spinUntil([&] { return events.size() == 6; }));
  EXPECT_EQ(events[5], HotkeyEvent::released()) << "Right Ctrl's release under the grab";

  consume = false;
  monitor->refreshEscapeGrab();
  EXPECT_TRUE(othersCanGrab(XK_Escape, ControlMask));
}

class GrabberOnX11 : public X11KeysTest {};

TEST_F(GrabberOnX11, AGrabbedCombinationFiresWithAndWithoutNumLockAndOnlyWithItsModifiers) {
  auto grabber = opened([] { return X11ShortcutGrabber::open(); });
  ASSERT_NE(grabber, nullptr);
  std::vector<int> fired;
  grabber->setOnFired([&](int id) { fired.push_back(id); });
  ASSERT_EQ(grabber->grab(1, {KEY_K, 'k', KeyChord::kCtrl | KeyChord::kAlt}), kGrabOk);
  xdotool("key ctrl+alt+k");
  ASSERT_TRUE(pumpUntil(*grabber, [&] { return fired.size() == 1; }));
  xdotool("key Num_Lock ctrl+alt+k Num_Lock");
  ASSERT_TRUE(pumpUntil(*grabber, [&] { return fired.size() == 2; }));
  xdotool("key ctrl+k alt+k");
  pumpUntil(*grabber, [] { return false; }, 300);
  EXPECT_EQ(fired, (std::vector<int>{1, 1}));
  grabber->ungrabAll();
  EXPECT_TRUE(othersCanGrab(XK_k));
}

TEST_F(GrabberOnX11, ACombinationAnotherClientHoldsIsReportedAndTheOthersStillWork) {
  Display* other = connect();
  ASSERT_NE(other, nullptr);
  KeyCode j = XKeysymToKeycode(other, XK_j);
  XGrabKey(other, j, ControlMask | Mod1Mask, DefaultRootWindow(other), False, GrabModeAsync, GrabModeAsync);
  XSync(other, False);

  QtMainQueue queue;
  QtFdWatcher watcher;
  GlobalShortcutCenter center(queue, [] { return opened([] { return X11ShortcutGrabber::open(); }); }, &watcher);
  std::vector<ShortcutAction> performed;
  center.setOnAction([&](ShortcutAction a) { performed.push_back(a); });
  testing::LogCapture log;
  center.apply({{ShortcutAction::quickAdd, KeyShortcut{38, 0x1800, "J"}},
                {ShortcutAction::toggleHandsFree, KeyShortcut{3, 0x1800, "F"}}});
  EXPECT_EQ(center.failed(), std::set<ShortcutAction>{ShortcutAction::quickAdd});
  EXPECT_TRUE(log.contains("shortcut Ctrl+Alt+J for quickAdd not available (10)"))
      << ::testing::PrintToString(log.messages());
  xdotool("key ctrl+alt+f");
  EXPECT_TRUE(spinUntil([&] { return !performed.empty(); }));
  EXPECT_EQ(performed, std::vector<ShortcutAction>{ShortcutAction::toggleHandsFree});

  // Once the other client lets go, the next apply takes it.
  XUngrabKey(other, j, ControlMask | Mod1Mask, DefaultRootWindow(other));
  XCloseDisplay(other);
  center.apply(center.shortcuts());
  EXPECT_TRUE(center.failed().empty());
}

// Count the reads the program's loop makes of the real source or grabber.
struct CountedSource final : KeySource {
  CountedSource(std::unique_ptr<KeySource> inner, int& reads) : inner(std::move(inner)), reads(reads) {}
  std::string_view kind() const override { return inner->kind(); }
  void setSink(Sink sink) override { inner->setSink(std::move(sink)); }
  int fd() const override { return inner->fd(); }
  void dispatch() override {
    ++reads;
    inner->dispatch();
  }
  bool ended() const override { return inner->ended(); }
  bool canSwallowEscape() const override { return inner->canSwallowEscape(); }
  void setEscapeGrabbed(bool grabbed) override { inner->setEscapeGrabbed(grabbed); }
  bool escapeGrabbed() const override { return inner->escapeGrabbed(); }
  std::unique_ptr<KeySource> inner;
  int& reads;
};

struct CountedGrabber final : ShortcutGrabber {
  CountedGrabber(std::unique_ptr<ShortcutGrabber> inner, int& reads) : inner(std::move(inner)), reads(reads) {}
  void setOnFired(Fired fired) override { inner->setOnFired(std::move(fired)); }
  int grab(int id, const KeyChord& chord) override { return inner->grab(id, chord); }
  void ungrabAll() override { inner->ungrabAll(); }
  int fd() const override { return inner->fd(); }
  void dispatch() override {
    ++reads;
    inner->dispatch();
  }
  bool ended() const override { return inner->ended(); }
  std::unique_ptr<ShortcutGrabber> inner;
  int& reads;
};

// The X server goes away under the running program (on an X11 session Qt
// ends with it, but only once its own connection reads the loss). A lost
// connection's descriptor stays readable: the trigger keys' source and the
// shortcuts' grabber, watched on, woke the loop on every turn.
TEST_F(X11KeysTest, AKeyboardWhoseServerWentAwayIsWatchedNoLonger) {
  testing::PrivateDisplay display;
  ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
  testing::ScopedEnv variable("DISPLAY", display.name().c_str());
  testing::LogCapture log;
  QtMainQueue queue;
  QtFdWatcher watcher;
  SystemMonotonicClock clock;
  int sourceReads = 0, grabberReads = 0;
  KeyboardHotkeyMonitor monitor(
      queue, clock,
      [&]() -> std::unique_ptr<KeySource> {
        auto real = opened([] { return X11KeySource::open(); });
        if (!real) return nullptr;
        return std::make_unique<CountedSource>(std::move(real), sourceReads);
      },
      &watcher);
  ASSERT_TRUE(monitor.start(true));
  GlobalShortcutCenter center(
      queue,
      [&]() -> std::unique_ptr<ShortcutGrabber> {
        auto real = opened([] { return X11ShortcutGrabber::open(); });
        if (!real) return nullptr;
        return std::make_unique<CountedGrabber>(std::move(real), grabberReads);
      },
      &watcher);
  center.apply({{ShortcutAction::toggleHandsFree, KeyShortcut{3, 0x1800, "F"}}});
  ASSERT_EQ(center.registered(), std::set<ShortcutAction>{ShortcutAction::toggleHandsFree});

  display.crash();
  EXPECT_TRUE(spinUntil(
      [&] { return log.contains("hotkey source x11 ended") && log.contains("shortcuts: the keyboard connection ended"); },
      60000))
      << ::testing::PrintToString(log.messages());
  EXPECT_FALSE(monitor.running());
  EXPECT_EQ(center.failed(), std::set<ShortcutAction>{ShortcutAction::toggleHandsFree});

  const int readsAtTheEnd = sourceReads + grabberReads;
  int turns = 0;
  spinUntil([&] { return ++turns > 50; }, 600000);
  EXPECT_EQ(sourceReads + grabberReads, readsAtTheEnd) << "the loop still reads a connection that ended";
}

}  // namespace
}  // namespace talvenor
