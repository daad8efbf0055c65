#pragma once
// The local models: the speech model and the clean-up model loading with
// progress, a failure with "Try again" (which retries only what failed), and
// the hint to switch to the clean-up model recommended for this computer.
#include <QPushButton>
#include <QWidget>
#include <functional>

#include "ui/kit/tint.h"
#include "ui/kit/ui_context.h"
#include "ui/onboarding/onboarding_model.h"

class QLabel;
class QProgressBar;

namespace talvenor {

class AppState;
class PersonalizationStore;
class StatusSymbol;

// The chosen clean-up back end described: a green seal when it is the one
// recommended for this computer, else an orange triangle and a button that
// switches to the recommended model and loads it.
// What the hint shows: a symbol, its colour and the text.
struct BackendHintContent {
  std::string symbol;
  Tint tint = Tint::green;
  std::string text;
};
// The chosen back end's description (`detail`), unless the model's state
// says otherwise: a failed or loading model is not shown as ready, and the
// other platform's system model is named as unavailable here.
BackendHintContent backendHintContent(CleanupBackend backend, bool recommended, const std::string& detail,
                                      const ModelState& model);
// Why the other platform's system model is not offered on Linux.
std::string systemModelNotOnLinuxText();

class BackendHint final : public QWidget {
 public:
  BackendHint(PersonalizationStore& store, std::function<void()> loadCleanupModel, QWidget* parent = nullptr);
  ~BackendHint() override;

  // The memory the recommendation is made for (tests pick one).
  void setMemoryGigabytes(std::int64_t gigabytes);
  // The hint then also tells the clean-up model's own state: a model that
  // is loading or failed is not shown as the ready recommendation.
  void followModel(AppState& state);
  StatusSymbol* symbol() const { return symbol_; }
  QLabel* text() const { return text_; }
  QPushButton* switchButton() const { return switch_; }

 private:
  void refresh();

  PersonalizationStore& store_;
  std::function<void()> loadCleanupModel_;
  std::int64_t gigabytes_;
  StatusSymbol* symbol_ = nullptr;
  QLabel* text_ = nullptr;
  QPushButton* switch_ = nullptr;
  int observer_ = -1;
  AppState* state_ = nullptr;
  int stateObserver_ = -1;
};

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
    QPushButton* offer = nullptr;
  };
  const RowWidgets& speechRow() const { return speech_; }
  const RowWidgets& cleanupRow() const { return cleanup_; }
  // None unless the section was made to show the hint.
  BackendHint* hint() const { return hint_; }
  QPushButton* switchButton() const { return hint_ ? hint_->switchButton() : nullptr; }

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
  BackendHint* hint_ = nullptr;
  int stateObserver_ = -1;
  int storeObserver_ = -1;
};

}  // namespace talvenor
