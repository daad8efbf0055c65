#include "app/preview_mode.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QTimer>
#include <iostream>

namespace talvenor {

std::optional<Appearance> previewAppearance(const PreviewEnvironment& environment) {
  if (!environment.appearance) return std::nullopt;
  return *environment.appearance == "dark" ? Appearance::dark : Appearance::light;
}

std::optional<std::string> writeWindowSnapshot(QWidget* window, const std::string& path) {
  if (!window) return std::string("no window is open");
  window->ensurePolished();
  // The window as drawn, at the screen's pixel ratio; the offscreen platform has no frame to add.
  const QImage image = window->grab().toImage();
  if (image.isNull()) return std::string("the window could not be drawn");
  const QString file = QString::fromStdString(path);
  QImageWriter writer(file, "png");
  if (!writer.write(image)) {
    const QFileInfo info(file);
    if (!info.absoluteDir().exists()) return "the folder " + info.absolutePath().toStdString() + " does not exist";
    return writer.errorString().toStdString();
  }
  return std::nullopt;
}

void runPreview(MainWindowController& mainWindow, const std::string& name, const PreviewEnvironment& environment,
                const PreviewWindows& windows, std::function<void(int status)> quit) {
  // Sync first, so that the data page is built with its engine.
  if (environment.sync == "1" && windows.runSyncDemonstration) windows.runSyncDemonstration(environment.recoveryCode);
  const bool onboarding = name == "onboarding";
  if (onboarding) {
    if (windows.showOnboarding) windows.showOnboarding(onboardingStepValue(environment.onboardingStep));
  } else {
    mainWindow.show(mainSectionForName(name));
  }
  if (windows.attachSync) windows.attachSync();
  if (environment.windowSize && mainWindow.window())
    if (auto size = parseWindowSize(*environment.windowSize))
      mainWindow.window()->resize(static_cast<int>(size->first), static_cast<int>(size->second));
  if (environment.panel && windows.openPanel) windows.openPanel(*environment.panel);
  if (!environment.snapshot) return;

  const std::string path = *environment.snapshot;
  const int delay = static_cast<int>(snapshotDelaySeconds(environment.snapshotDelay) * 1000);
  QTimer::singleShot(delay, qApp, [&mainWindow, windows, path, quit] {
    QWidget* window = windows.frontWindow ? windows.frontWindow() : nullptr;
    if (!window) window = mainWindow.window();
    if (auto error = writeWindowSnapshot(window, path)) {
      std::cerr << "talvenor: the snapshot " << path << " could not be written: " << *error << std::endl;
      quit(1);
      return;
    }
    quit(0);
  });
}

}  // namespace talvenor
