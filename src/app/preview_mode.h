#pragma once
// "talvenor --preview NAME": one window of the program in a chosen appearance
// and size, for pictures and checks of the windows; with TALVENOR_SNAPSHOT a
// PNG of it is written and the program ends. Nothing of the ordinary launch
// runs: no model load, no key watch, no log line.
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "app/launch_options.h"
#include "ui/kit/appearance.h"
#include "ui/window/main_window_controller.h"

namespace talvenor {

// The windows besides the main window that the preview can open. Each is
// filled by the part that owns the window; an empty one opens nothing.
struct PreviewWindows {
  // TALVENOR_PANEL ("history", "add", "feedback"): opens that panel or window
  // (the quick panels and the feedback window fill it).
  std::function<void(const std::string& panel)> openPanel;
  // "--preview onboarding": the welcome window at a step (the welcome window fills it).
  std::function<void(int step)> showOnboarding;
  // The window to photograph ahead of the main window: the open quick panel,
  // the visible feedback window, the welcome window; null when none is open.
  std::function<QWidget*()> frontWindow;
  // TALVENOR_SYNC=1: the sync demonstration and its line on standard output,
  // with TALVENOR_RECOVERY_CODE when given.
  std::function<void(const std::optional<std::string>& recoveryCode)> runSyncDemonstration;
  // The sync engine (sync off), attached after the window shows, as at launch.
  std::function<void()> attachSync;
};

// The appearance TALVENOR_APPEARANCE asks for: "dark", any other value light, absent none.
std::optional<Appearance> previewAppearance(const PreviewEnvironment& environment);

// Opens the preview's window and starts the snapshot when one is asked for.
// `quit` ends the program with a status once the snapshot is done.
void runPreview(MainWindowController& mainWindow, const std::string& name, const PreviewEnvironment& environment,
                const PreviewWindows& windows, std::function<void(int status)> quit);

// Writes a PNG picture of the window to `path`; the reason when it could not.
std::optional<std::string> writeWindowSnapshot(QWidget* window, const std::string& path);

}  // namespace talvenor
