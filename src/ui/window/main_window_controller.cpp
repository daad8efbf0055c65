#include "ui/window/main_window_controller.h"

namespace talvenor {

MainWindowController::MainWindowController(UiContext context) : context_(std::move(context)) {
  if (!context_.showMainWindow) context_.showMainWindow = [this](std::optional<MainSection> s) { show(s); };
}

MainWindowController::~MainWindowController() = default;

void MainWindowController::show(std::optional<MainSection> section) {
  if (section) {
    navigation_.select(*section);
    navigation_.countOpening();
  }
  if (!window_) {
    window_ = std::make_unique<MainWindow>(navigation_, context_);
    window_->setFeedbackAction(feedbackAction_);
    window_->setProgramMenu(programMenu_);
  }
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void MainWindowController::attachSync(SyncEngine& engine) {
  context_.sync = &engine;
  if (window_) window_->contextChanged();
}

void MainWindowController::setFeedbackAction(std::function<void()> action) {
  feedbackAction_ = std::move(action);
  if (window_) window_->setFeedbackAction(feedbackAction_);
}

}  // namespace talvenor

namespace talvenor {

void MainWindowController::setProgramMenu(QMenu* menu) {
  programMenu_ = menu;
  if (window_) window_->setProgramMenu(menu);
}

}  // namespace talvenor
