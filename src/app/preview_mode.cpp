#include "app/preview_mode.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QTimer>
#include <algorithm>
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

namespace {

// Whether a fade or slide of the window is still under way: the welcome
// window's entrance starts when it is shown and may not have ended when the
// delay has, on a loaded machine.
bool animating(QWidget* window) {
  if (!window) return false;
  const auto animations = window->findChildren<QAbstractAnimation*>();
  return std::any_of(animations.begin(), animations.end(),
                     [](QAbstractAnimation* a) {
                       // Endless ones (a busy bar, a moving background) never settle.
                       return a->state() == QAbstractAnimation::Running && a->totalDuration() >= 0;
                     });
}

// Takes the picture once the front window has stopped moving.
struct Shooter {
  MainWindowController* mainWindow;
  PreviewWindows windows;
  std::string path;
  std::function<void(int status)> quit;

  void operator()(int waited) const {
    QWidget* window = windows.frontWindow ? windows.frontWindow() : nullptr;
    if (!window) window = mainWindow->window();
    // Wait for the window's animations to end (for a minute at most).
    if (animating(window) && waited < 60000) {
      const Shooter next = *this;
      QTimer::singleShot(50, qApp, [next, waited] { next(waited + 50); });
      return;
    }
    if (auto error = writeWindowSnapshot(window, path)) {
      std::cerr << "talvenor: the snapshot " << path << " could not be written: " << *error << std::endl;
      quit(1);
      return;
    }
    quit(0);
  }
};

}  // namespace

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
  const Shooter shoot{&mainWindow, windows, path, quit};
  QTimer::singleShot(delay, qApp, [shoot] { shoot(0); });
}

}  // namespace talvenor
