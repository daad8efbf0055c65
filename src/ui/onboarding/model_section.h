#pragma once
// The local models: the speech model and the clean-up model loading with
// progress, a failure with "Try again" (which retries only what failed), and
// the hint to switch to the clean-up model recommended for this computer.
#include <QPushButton>
#include <QWidget>

#include "ui/kit/ui_context.h"
#include "ui/onboarding/onboarding_model.h"

class QLabel;
class QProgressBar;

namespace talvenor {

class ModelSection final : public QWidget {
 public:
  ModelSection(UiContext& context, bool inForm, bool showsBackendHint, QWidget* parent = nullptr);
  ~ModelSection() override;

  const ModelsContent& content() const { return content_; }
  // The memory the recommendation is made for (tests pick one).
  void setMemoryGigabytes(std::int64_t gigabytes);

  struct RowWidgets {
    QWidget* row = nullptr;
    QLabel* title = nullptr;
    QProgressBar* progress = nullptr;
    QLabel* status = nullptr;
    QLabel* help = nullptr;
    QPushButton* retry = nullptr;
  };
  const RowWidgets& speechRow() const { return speech_; }
  const RowWidgets& cleanupRow() const { return cleanup_; }
  QWidget* hint() const { return hint_; }
  QPushButton* switchButton() const { return switch_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();

  UiContext& context_;
  bool showsBackendHint_;
  std::int64_t gigabytes_;
  ModelsContent content_;
  RowWidgets speech_;
  RowWidgets cleanup_;
  QWidget* hint_ = nullptr;
  QLabel* hintText_ = nullptr;
  QPushButton* switch_ = nullptr;
  int stateObserver_ = -1;
  int storeObserver_ = -1;
};

}  // namespace talvenor
