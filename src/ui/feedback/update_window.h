#pragma once
// The update window: what the update controller's session shows. Checking,
// up to date, a found version with its notes and "Install", "Later", "Skip
// this version", the download, the hand-over to the package installer, or
// why nothing was installed. It opens and closes with the session.
#include <QWidget>

#include "support/updater.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QTextBrowser;

namespace talvenor {

class UpdateView : public QWidget {
 public:
  UpdateView(UpdateController& controller, QWidget* parent = nullptr);
  ~UpdateView() override;

  QPushButton* installButton() const { return install_; }
  QPushButton* laterButton() const { return later_; }
  QPushButton* skipButton() const { return skip_; }
  QString headline() const;

 private:
  void refresh();

  UpdateController& controller_;
  int observer_ = 0;
  QLabel* title_;
  QLabel* detail_;
  QTextBrowser* notes_;
  QProgressBar* progress_;
  QPushButton* skip_;
  QPushButton* later_;
  QPushButton* install_;
  QPushButton* close_;
};

// Shows the window while the controller's session is open.
class UpdateWindowController {
 public:
  explicit UpdateWindowController(UpdateController& controller);
  ~UpdateWindowController();
  QWidget* window() const { return window_; }

 private:
  void follow();

  UpdateController& controller_;
  QWidget* window_ = nullptr;
  int observer_ = 0;
};

}  // namespace talvenor
