#pragma once
// The welcome window: four pages over the wave background (what the program
// does, access, the dictation key, the local models), with Back, a page
// indicator and the page's forward button. Always dark.
#include <QPixmap>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>

#include "ui/kit/ui_context.h"
#include "ui/onboarding/onboarding_model.h"

class QAbstractAnimation;
class QCheckBox;
class QComboBox;
class QLabel;
class QVariantAnimation;
class QVBoxLayout;

namespace talvenor {

class MotionEffect;
class WelcomeBackground;
class PageIndicator;

// The program's mark: the level bars of the tray icon on a blue tile; it
// enters faded and scaled down.
class LogoMark final : public QWidget {
 public:
  explicit LogoMark(QWidget* parent = nullptr);
  void setLook(double opacity, double scale);
  double opacity() const { return opacity_; }
  double scale() const { return scale_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  double opacity_ = 1;
  double scale_ = 1;
};

// The picture of the page that leaves, drawn over the page area while it
// slides out and fades.
class Afterimage final : public QWidget {
 public:
  Afterimage(const QPixmap& picture, QPoint origin, QWidget* parent);
  void setLook(double opacity, QPointF offset);
  QPointF offset() const { return offset_; }
  double opacity() const { return opacity_; }
  const QPixmap& picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap picture_;
  QPoint origin_;
  double opacity_ = 1;
  QPointF offset_;
};

class WelcomeWindow final : public QWidget {
 public:
  // `onDone` ends the welcome; its argument asks for the practice tour.
  WelcomeWindow(UiContext& context, int startStep, std::function<void(bool openTour)> onDone,
                QWidget* parent = nullptr);
  ~WelcomeWindow() override;

  int step() const { return navigation_.step(); }
  void move(int delta);
  // "Done" (false) or "Start practice" (true).
  void finish(bool openTour);

  QPushButton* backButton() const { return back_; }
  QPushButton* forwardButton() const { return forward_; }  // "Get started" or "Continue"
  QPushButton* doneButton() const { return done_; }
  QPushButton* practiceButton() const { return practice_; }
  QCheckBox* loginSwitch() const { return login_; }
  QComboBox* keyPicker() const { return keyPicker_; }
  QWidget* page() const { return page_; }
  WelcomeBackground* background() const { return background_; }

  // Pages slide, the introduction enters, the waves drift; all of it stands
  // still when the desktop asks for no animation.
  void setReducedMotion(bool reduced);
  bool reducedMotion() const { return !motion_; }
  // Running animations jump to their end (before a new page change; tests).
  void finishAnimations();
  // For tests, null when none runs: the page change, the leaving page's
  // picture, the introduction's entrance.
  QVariantAnimation* pageAnimation() const { return pageAnimation_; }
  Afterimage* afterimage() const { return afterimage_; }
  QAbstractAnimation* entrance() const { return entrance_; }
  LogoMark* logo() const { return logo_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void showPage();
  QWidget* makeIntro();
  // Makes the window taller by that much, within the screen; false when the
  // screen left too little room.
  bool growBy(int extra);
  QWidget* makeStep(const char* symbol, const std::string& title, const std::string& text, QWidget* content);
  QWidget* makeKeyChoice();
  QWidget* makeLoginBox();
  void updateButtons();
  void startPageChange(const QPixmap& leaving, const QRect& leavingGeometry, bool forward);
  void startEntrance();
  void showEntrance(double progress);

  UiContext& context_;
  std::function<void(bool)> onDone_;
  WelcomeNavigation navigation_;
  WelcomeBackground* background_;
  QWidget* pageArea_;
  QVBoxLayout* pageLayout_;
  QWidget* page_ = nullptr;
  QPushButton* back_;
  QPushButton* forward_;
  QPushButton* done_;
  QPushButton* practice_;
  QWidget* spacer_;
  PageIndicator* indicator_;
  QCheckBox* login_ = nullptr;
  QLabel* loginCaption_ = nullptr;
  QComboBox* keyPicker_ = nullptr;
  int observer_ = -1;
  bool motion_ = true;
  QVariantAnimation* pageAnimation_ = nullptr;
  Afterimage* afterimage_ = nullptr;
  QAbstractAnimation* entrance_ = nullptr;
  bool entrancePending_ = false;  // the introduction waits to be shown
  LogoMark* logo_ = nullptr;
  QWidget* introTexts_ = nullptr;
  QWidget* introButton_ = nullptr;
};

// The one welcome window of the process: made at the first show, kept when
// closed, shown again as it was left.
class WelcomeWindowController {
 public:
  WelcomeWindowController(UiContext& context, std::function<void(bool openTour)> onDone)
      : context_(context), onDone_(std::move(onDone)) {}
  ~WelcomeWindowController();
  void show(int startStep);
  void close();
  WelcomeWindow* window() const { return window_.get(); }

 private:
  UiContext& context_;
  std::function<void(bool)> onDone_;
  std::unique_ptr<WelcomeWindow> window_;
};

}  // namespace talvenor
