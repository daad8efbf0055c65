// Key-down to HotkeyEvent on the main thread: an XTest key event is injected
// into the X server and timed until the trigger-key monitor, on the Qt event
// loop as the program runs it, has handed the event to its receiver. Also
// times the key-conflict scan of /proc that the permission watch runs every
// two seconds on the main thread. Needs an X server (scripts/test-session.sh).
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/qt/qt_fd_watch.h"
#include "core/qt/qt_main_queue.h"
#include "input/hotkey_monitor.h"
#include "input/key_conflicts.h"
#include "platform/keys/x11_key_source.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
  double median, p90, max;
};

Figures summarize(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back()};
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  Display* injector = XOpenDisplay(nullptr);
  if (!injector) {
    std::puts("no X server: run under scripts/test-session.sh");
    return 0;
  }
  talvenor::QtMainQueue queue;
  talvenor::SystemMonotonicClock clock;
  talvenor::QtFdWatcher watcher;
  talvenor::KeyboardHotkeyMonitor monitor(queue, clock, [] { return talvenor::X11KeySource::open(); }, &watcher);
  int delivered = 0;
  Clock::time_point handledAt;
  monitor.setOnEvent([&](const talvenor::HotkeyEvent&) {
    handledAt = Clock::now();
    ++delivered;
  });
  if (!monitor.start(false)) {
    std::puts("the X11 key source did not start");
    return 1;
  }
  const KeyCode rightCtrl = XKeysymToKeycode(injector, XK_Control_R);
  QTimer wake;  // a lost event must not block the loop for good
  wake.start(100);

  auto timeOne = [&](bool press) -> double {
    const int before = delivered;
    const Clock::time_point sent = Clock::now();
    XTestFakeKeyEvent(injector, rightCtrl, press ? True : False, CurrentTime);
    XFlush(injector);
    while (delivered == before && Clock::now() - sent < std::chrono::seconds(2))
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return std::chrono::duration<double, std::milli>(handledAt - sent).count();
  };

  const int rounds = argc > 1 ? std::atoi(argv[1]) : 300;
  std::vector<double> pressMs, releaseMs;
  for (int i = 0; i < rounds; ++i) {
    pressMs.push_back(timeOne(true));
    releaseMs.push_back(timeOne(false));
    // Presses sooner than 30 ms after a release are held back as possible echoes.
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  const Figures press = summarize(pressMs), release = summarize(releaseMs);
  std::printf("key down -> HotkeyEvent: median %.3f ms, p90 %.3f ms, max %.3f ms (%d presses)\n", press.median,
              press.p90, press.max, rounds);
  std::printf("key up   -> HotkeyEvent: median %.3f ms, p90 %.3f ms, max %.3f ms\n", release.median, release.p90,
              release.max);

  talvenor::LinuxKeyConflictDetector conflicts;
  std::vector<double> scanMs;
  size_t processes = talvenor::runningPrograms("/proc", 0).size();
  for (int i = 0; i < 50; ++i) {
    const auto start = Clock::now();
    auto found = conflicts.detect();
    scanMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    (void)found;
  }
  const Figures scan = summarize(scanMs);
  std::printf("key-conflict scan of /proc: median %.3f ms, max %.3f ms (%zu processes)\n", scan.median, scan.max,
              processes);
  XCloseDisplay(injector);
  return 0;
}
