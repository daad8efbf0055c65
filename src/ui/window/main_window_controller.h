#pragma once
// The one controller of the main window: it builds the window on the first
// `show` and keeps it (closing hides it), and opens it at a section.
#include <functional>
#include <memory>
#include <optional>

#include <QMenu>
#include <QPointer>

#include "ui/kit/ui_context.h"
#include "ui/window/main_navigation.h"
#include "ui/window/main_window.h"

namespace talvenor {

class MainWindowController {
 public:
  explicit MainWindowController(UiContext context);
  ~MainWindowController();

  // The parts pages are handed; fields set later (the sync engine after
  // launch) reach every page built after that.
  UiContext& context() { return context_; }
  MainNavigation& navigation() { return navigation_; }
  // None before the first `show`.
  MainWindow* window() const { return window_.get(); }

  // Opens the window (building it the first time) and brings it to the front;
  // with a section, shows that section's page built anew.
  void show(std::optional<MainSection> section = std::nullopt);

  // The tray menu, offered in the window while the desktop shows no tray;
  // none while it does.
  void setProgramMenu(QMenu* menu);

  // The sync engine, made at launch after the window may already show the
  // data page: that page builds its sync group now, later pages with it.
  void attachSync(SyncEngine& engine);

  // The feedback window's opener; until one is set, "Send Feedback …" stays disabled.
  void setFeedbackAction(std::function<void()> action);

 private:
  UiContext context_;
  MainNavigation navigation_;
  std::function<void()> feedbackAction_;
  QPointer<QMenu> programMenu_;
  std::unique_ptr<MainWindow> window_;
};

}  // namespace talvenor
