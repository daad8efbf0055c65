// The pages in the test session: a shortcut recorded on the Keyboard page is
// registered with the X server and runs its action when the user presses it
// (Xvfb, xdotool); the Audio page follows the sound server's devices.
#include <gtest/gtest.h>

#include <QPushButton>
#include <cstdio>
#include <cstdlib>

#include "core/qt/qt_fd_watch.h"
#include "audio/device_monitor.h"
#include "core/qt/qt_main_queue.h"
#include "platform/audio_devices/pulse_audio_system.h"
#include "ui/settings/audio_page.h"
#include "input/shortcut_center.h"
#include "input/shortcut_recorder.h"
#include "page_fixture.h"
#include "platform/keys/x11_shortcut_grabber.h"
#include "ui/settings/keyboard_page.h"

namespace talvenor::testing {
namespace {

// The user's keys, through the server's XTest device.
bool xdotool(const std::string& arguments) { return std::system(("xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0; }

using SessionPagesTest = PageFixture;

TEST_F(SessionPagesTest, RecordedShortcutRunsItsAction) {
  if (!std::getenv("DISPLAY") || !xdotool("version")) GTEST_SKIP() << "no X server or no xdotool";
  QtMainQueue qtQueue;
  QtFdWatcher watcher;
  GlobalShortcutCenter center(qtQueue, [] { return X11ShortcutGrabber::open(); }, &watcher);
  std::vector<ShortcutAction> performed;
  center.setOnAction([&](ShortcutAction action) { performed.push_back(action); });
  center.apply({});

  UiContext ui = context();
  ui.shortcuts = &center;
  KeyboardPage page(ui);
  page.show();
  ShortcutRecorder* recorder = page.recorder(ShortcutAction::quickHistory);
  QTest::mouseClick(recorder->button(), Qt::LeftButton);
  ASSERT_TRUE(recorder->isRecording());
  QTest::keyClick(recorder->button(), Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
  ASSERT_FALSE(recorder->isRecording());
  ASSERT_EQ(state->store().shortcuts().count(ShortcutAction::quickHistory), 1u);
  ASSERT_TRUE(center.failed().empty());
  ASSERT_EQ(center.registered().count(ShortcutAction::quickHistory), 1u);

  ASSERT_TRUE(xdotool("key ctrl+alt+k"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !performed.empty(); }, 20000));
  EXPECT_EQ(performed, std::vector<ShortcutAction>{ShortcutAction::quickHistory});
}

// ---- The sound server ----

std::string run(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

TEST_F(SessionPagesTest, AudioPageFollowsANullSinkAppearingAndDisappearing) {
  if (run("pactl info >/dev/null 2>&1 && echo ok") != "ok") GTEST_SKIP() << "no sound server";
  QtMainQueue qtQueue;
  PulseAudioSystem system;
  HardwareDeviceMonitor monitor(system, qtQueue);
  monitor.start();
  UiContext ui = context();
  ui.audioDevices = &monitor;
  std::unique_ptr<QWidget> widget(makeAudioSettingsPage(ui));
  auto* page = dynamic_cast<AudioPage*>(widget.get());
  ASSERT_TRUE(page);
  auto offers = [&](const std::string& text) {
    for (const auto& entry : entries(page->soundOutput()))
      if (entry.find(text) != std::string::npos) return true;
    return false;
  };
  const std::string module =
      run("pactl load-module module-null-sink sink_name=talvenor_page sink_properties=device.description=PageSink");
  ASSERT_FALSE(module.empty());
  EXPECT_TRUE(QTest::qWaitFor([&] { return offers("PageSink"); }, 20000));
  run("pactl unload-module " + module);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !offers("PageSink"); }, 20000));
}

}  // namespace
}  // namespace talvenor::testing
