// The settings pages: the time from opening each page in the main window to
// its first paint, and from a sound device appearing on the sound server to
// the open Audio page offering it. A timing main: the figures come from the
// event loop of the offscreen platform and a real sound server (skipped
// without one).
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/device_monitor.h"
#include "core/base/main_queue.h"
#include "core/base/settings_file.h"
#include "core/qt/qt_main_queue.h"
#include "state/fakes.h"
#include "input/shortcut_center.h"
#include "paint_watch.h"
#include "platform/audio_devices/pulse_audio_system.h"
#include "platform/keys/fake_key_source.h"
#include "ui/settings/audio_page.h"
#include "ui/window/main_window_controller.h"

using namespace talvenor;
using namespace talvenor::testing;

namespace {

double waitFor(const std::function<bool()>& done, const QElapsedTimer& since, int limitMs = 10000) {
  while (!done() && since.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done() ? since.nsecsElapsed() / 1e6 : -1;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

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

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  char pattern[] = "/tmp/talvenor-settings-bench-XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);

  SettingsFile settings(dir / "settings.json");
  Journal journal;
  ManualQueue queue;
  QueueWallClock wall(queue);
  FakeFactory factory(journal, queue, settings, dir / "data");
  AppState::Environment env;
  env.queue = &queue;
  env.clock = &queue;
  env.wallClock = &wall;
  AppState state(factory, env);
  auto grabber = std::make_shared<FakeShortcutGrabber::Probe>();
  GlobalShortcutCenter shortcuts(queue, [grabber] { return std::make_unique<FakeShortcutGrabber>(grabber); });
  for (int i = 0; i < 6; ++i)
    factory.devices->inputs.push_back({static_cast<std::uint32_t>(i + 1), "in." + std::to_string(i),
                                       "Microphone " + std::to_string(i), i == 5});

  UiContext context;
  context.state = &state;
  context.settings = &settings;
  context.queue = &queue;
  context.shortcuts = &shortcuts;
  MainWindowController controller(context);
  controller.show(MainSection::overview);
  PaintWatch watch;
  app.installEventFilter(&watch);
  QElapsedTimer timer;
  watch.root = controller.window();

  std::printf("settings pages, opened in the main window, offscreen (median of 15, ms to first paint)\n");
  for (MainSection section : {MainSection::general, MainSection::keyboard, MainSection::inserting, MainSection::audio,
                              MainSection::ai, MainSection::about}) {
    std::vector<double> times;
    for (int i = 0; i < 15; ++i) {
      controller.show(MainSection::overview);
      waitFor([] { return true; }, timer);
      QCoreApplication::processEvents();
      watch.paints = 0;
      timer.start();
      controller.show(section);
      times.push_back(waitFor([&] { return watch.paints > 0; }, timer));
    }
    std::printf("  %-10s %7.1f\n", std::string(rawValue(section)).c_str(), median(times));
  }

  if (run("pactl info >/dev/null 2>&1 && echo ok") != "ok") {
    std::printf("no sound server: the device figure is skipped\n");
    return 0;
  }
  QtMainQueue qtQueue;
  PulseAudioSystem system;
  HardwareDeviceMonitor monitor(system, qtQueue);
  monitor.start();
  context.audioDevices = &monitor;
  std::unique_ptr<QWidget> page(makeAudioSettingsPage(context));
  page->show();
  auto* output = static_cast<AudioPage*>(page.get())->soundOutput();
  auto offers = [output] {
    for (int i = 0; i < output->count(); ++i)
      if (output->itemText(i).contains("BenchSink")) return true;
    return false;
  };
  std::vector<double> plugged, unplugged;
  for (int i = 0; i < 5; ++i) {
    timer.start();
    const std::string module =
        run("pactl load-module module-null-sink sink_name=talvenor_bench sink_properties=device.description=BenchSink");
    plugged.push_back(waitFor(offers, timer));
    timer.start();
    run("pactl unload-module " + module);
    unplugged.push_back(waitFor([&] { return !offers(); }, timer));
  }
  std::printf("sound server device to the open Audio page (median of 5, ms; -1 = not within 10 s)\n");
  std::printf("  plugged in %7.1f\n  removed    %7.1f\n", median(plugged), median(unplugged));
  return 0;
}
