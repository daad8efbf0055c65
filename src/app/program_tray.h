#pragma once
// The tray menu, the quick panels and the shortcuts that open them, wired to
// the running program: what the menu shows is read from the delegate's parts
// each time it opens, and its commands call them.
#include <QMenu>
#include <QObject>
#include <functional>
#include <memory>

#include "app/app_delegate.h"
#include "app/preview_mode.h"
#include "app/tray_icon.h"
#include "core/base/main_queue.h"
#include "platform/frontmost/window_focus.h"
#include "platform/permissions/permission_probe.h"
#include "ui/tray/quick_panels.h"
#include "ui/tray/tray_menu.h"

namespace talvenor {

// The quick panels of the program: copy to the clipboard, icons from the
// desktop files, dates relative to now; the two core hooks open them.
std::unique_ptr<QuickPanels> makeQuickPanels(AppDelegate& delegate, MainQueue& queue, WallClock& clock,
                                             WindowFocus& focus);
// TALVENOR_PANEL "history" and "add" in the preview, and the open panel as the window to photograph.
void addQuickPanelsToPreview(PreviewWindows& windows, QuickPanels& panels);

// Ends the program: every window gets its close (geometry saved, drafts
// kept), then the event loop ends whatever a window answered. Qt's own quit
// is dropped while any top-level window is still visible afterwards, such as
// a tray icon docking again when its panel restarts.
void quitProgram();
// What runs before quitProgram ends the program; it calls `proceed` when the
// program may end. None: it ends at once.
void setQuitGate(std::function<void(std::function<void()> proceed)> gate);
// Runs once quitProgram is called, before the gate: the program is ending
// from then on, whatever the gate still waits for.
void setWhenQuitting(std::function<void()> quitting);

// "Paste last dictation again" chosen while one of Talvenor's own windows
// has the keyboard focus (the window's menu, where there is no tray): the
// paste would land in that window. The window steps aside so that the
// desktop gives the focus back to the application before it, and the paste
// follows once it has; where the focus stays, the user is told why nothing
// was pasted.
class PasteLastOutOfWindow {
 public:
  struct Hooks {
    std::function<bool()> ownWindowFocused;
    // Minimizes the window that has the focus.
    std::function<void()> stepAside;
    std::function<void(const std::string& text)> paste;
    std::function<void(const std::string& notice)> tell;
  };
  PasteLastOutOfWindow(MainQueue& queue, Hooks hooks) : queue_(queue), hooks_(std::move(hooks)) {}
  ~PasteLastOutOfWindow() { *alive_ = false; }

  void run(const std::string& text);

  static constexpr Seconds kFocusLimit{2.0};
  static constexpr Seconds kFocusPoll{0.05};
  static constexpr std::string_view kFocusStayedNotice =
      "Nothing was pasted: Talvenor\u2019s window kept the focus. Switch to the application and use the shortcut.";

 private:
  void waitForFocusToLeave(const std::string& text, Seconds waited);

  MainQueue& queue_;
  Hooks hooks_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class ProgramTray final : public QObject {
 public:
  // The windows other parts of the program build; an empty function leaves its items out.
  struct Windows {
    std::function<void(const std::string& section)> openSection;
    std::function<void()> showFeedback;
    std::function<void(const std::string& chapter)> showHelp;
    std::function<std::vector<PracticeTourEntry>()> tours;
    std::function<void()> checkForUpdates;
    std::function<bool()> updaterRunning;
    std::function<std::optional<std::string>()> pendingVersion;
  };

  ProgramTray(AppDelegate& delegate, TrayIcon& tray, QuickPanels& panels);
  ~ProgramTray() override;

  Windows& windows() { return windows_; }
  QuickPanels& panels() { return panels_; }
  TrayMenu& menu() { return *menu_; }
  // Where the device-sync submenu stands in the menu.
  void setSyncMenu(QMenu* menu) { menu_->setSyncMenu(menu); }
  // Why the trigger key does nothing; shown under the status line.
  void setKeyAccessAdvice(std::optional<std::string> advice) { advice_ = std::move(advice); }

  TrayMenuInputs inputs();
  void perform(TrayCommand command, const std::string& argument);

 private:
  AppDelegate& delegate_;
  QuickPanels& panels_;
  Windows windows_;
  std::optional<std::string> advice_;
  int settingsObserver_ = -1;
  int storageObserver_ = -1;
  std::string toldStorage_;  // the storage notice the tray last showed
  std::unique_ptr<TrayMenu> menu_;
  std::unique_ptr<PasteLastOutOfWindow> pasteLast_;
};

}  // namespace talvenor
