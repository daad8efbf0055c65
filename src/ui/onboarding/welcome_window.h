#pragma once
// The welcome window: four pages over the wave background (what the program
// does, access, the dictation key, the local models), with Back, a page
// indicator and the page's forward button. Always dark.
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>

#include "ui/kit/ui_context.h"
#include "ui/onboarding/onboarding_model.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QVBoxLayout;

namespace talvenor {

class WelcomeBackground;
class PageIndicator;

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

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void showPage();
  QWidget* makeIntro();
  QWidget* makeStep(const char* symbol, const std::string& title, const std::string& text, QWidget* content);
  QWidget* makeKeyChoice();
  QWidget* makeLoginBox();
  void updateButtons();
  void holdKeyTest(bool hold);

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
  bool keyTestHeld_ = false;
  int observer_ = -1;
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
