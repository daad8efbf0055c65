#pragma once
// The guided practice tour inside the guide window: the step card with the
// sentence to say and a practice field, its status line and buttons, and the
// summary page. Each finished dictation of the program is judged by the
// tour's state (GuidedTour); the tour never starts a dictation itself.
#include <QScrollArea>
#include <functional>
#include <optional>

#include "help/guided_tour.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace talvenor {

class AppState;
class PackManager;
class PracticeField;

class GuidedTourView final : public QScrollArea {
  Q_OBJECT
 public:
  using Now = std::function<GuidedTour::TimePoint()>;

  // `state` and `packs` may be none (tests, the preview); `keyName` is the
  // chosen dictation key as the guide names it.
  GuidedTourView(std::string tourId, TourContent tour, HelpLibrary::Language language, AppState* state,
                 PackManager* packs, QString keyName, std::function<void()> onOpenGuide, Now now = {},
                 QWidget* parent = nullptr);
  ~GuidedTourView() override;

 protected:
  // Return that no child took (the practice field keeps its own) presses the
  // page's default button, as a dialog would; this view lives in a window.
  void keyPressEvent(QKeyEvent* event) override;

 public:

  const std::string& tourId() const { return tourId_; }
  const GuidedTour& tour() const { return tour_; }
  void goTo(int index);
  void handleDictation(const std::optional<DictationEvent>& event);

  // For tests and pictures.
  PracticeField* practiceField() const { return field_; }
  QPushButton* backButton() const { return back_; }
  QPushButton* skipButton() const { return skip_; }
  QPushButton* forwardButton() const { return forward_; }
  QPushButton* openGuideButton() const { return openGuide_; }
  QPushButton* rulesButton() const { return rulesButton_; }
  QLabel* statusLabel() const { return statusText_; }
  QWidget* rulesWarning() const { return warning_; }

 private:
  void rebuild();
  void refreshStatus();
  bool packageRulesApply() const;

  std::string tourId_;
  GuidedTour tour_;
  AppState* state_;
  PackManager* packs_;
  QString keyName_;
  std::function<void()> onOpenGuide_;
  Now now_;
  int stateObserver_ = 0;
  int packObserver_ = 0;

  QWidget* page_ = nullptr;
  QWidget* warning_ = nullptr;
  QPushButton* rulesButton_ = nullptr;
  QWidget* progress_ = nullptr;
  QWidget* statusRow_ = nullptr;
  QLabel* statusIcon_ = nullptr;
  QLabel* statusText_ = nullptr;
  PracticeField* field_ = nullptr;
  QPushButton* back_ = nullptr;
  QPushButton* skip_ = nullptr;
  QPushButton* forward_ = nullptr;
  QPushButton* openGuide_ = nullptr;
};

}  // namespace talvenor
