// How long the feedback window takes to open, from the call to its first
// painted frame, offscreen: the first opening (model, form and window are
// made) and a later one (the kept window shown again). The target is 150 ms.
#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

#include "core/base/main_queue.h"
#include "core/base/settings_file.h"
#include "ui/feedback/feedback_window.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  talvenor::ManualQueue queue;
  talvenor::SystemWallClock clock;
  talvenor::FakeSupportDesktop desktop;
  const auto folder = std::filesystem::temp_directory_path() / "talvenor-feedback-window-bench";
  talvenor::SettingsFile settings(folder / "settings.json");
  auto makeModel = [&] {
    talvenor::FeedbackModel::Services services;
    services.queue = &queue;
    services.settings = &settings;
    services.wallClock = &clock;
    services.desktop = &desktop;
    services.serviceHost = "feedback.talvenor.com";
    services.buildReport = [](std::function<void(std::string)>) {};
    services.send = [](const talvenor::FeedbackInput&) { return talvenor::FeedbackSender::Outcome(std::string()); };
    return std::make_unique<talvenor::FeedbackModel>(std::move(services));
  };
  auto& windows = talvenor::FeedbackWindowController::shared();
  for (int round = 0; round < 5; ++round) {
    QElapsedTimer first;
    first.start();
    windows.show(makeModel);
    windows.window()->grab();  // lays out and paints the whole window
    const double firstMs = first.nsecsElapsed() / 1e6;
    windows.window()->close();
    QElapsedTimer again;
    again.start();
    windows.show(makeModel);
    windows.window()->grab();
    const double againMs = again.nsecsElapsed() / 1e6;
    std::printf("round %d: first open %.1f ms, open again %.1f ms\n", round + 1, firstMs, againMs);
    std::fflush(stdout);
    // Gone, as after a sent message: the next round opens a new one.
    delete windows.window();
    QApplication::processEvents();
  }
  std::filesystem::remove_all(folder);
  return 0;
}
