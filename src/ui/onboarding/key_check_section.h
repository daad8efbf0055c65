#pragma once
// The dictation-key check: what else the Fn key does, and a ten-second test
// whether presses of the dictation key reach the program. It only compares
// the time of the last press with its start: the press dictates as usual.
#include <QPushButton>
#include <QWidget>
#include <optional>

#include "ui/kit/ui_context.h"
#include "ui/onboarding/onboarding_model.h"
#include "ui/onboarding/section_parts.h"

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace talvenor {

class KeyCheckSection final : public QWidget {
 public:
  KeyCheckSection(UiContext& context, bool inForm, QWidget* parent = nullptr);
  ~KeyCheckSection() override;

  KeyTestStatus status() const;
  QPushButton* testButton() const { return test_; }
  QLabel* statusLabel() const { return statusText_; }
  QWidget* conflictBlock() const { return conflicts_; }
  QPushButton* keyboardSettingsButton() const { return keyboardSettings_; }
  // Shown when no keyboard settings program could be opened.
  QLabel* noKeyboardSettingsLabel() const { return noKeyboardSettings_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void startTest();
  void refresh();
  void rebuildConflicts();
  WallTime now() const;

  UiContext& context_;
  bool inForm_;
  std::optional<WallTime> started_;
  WallTime now_;
  KeyTestStatus shown_ = KeyTestStatus::notStarted;
  QWidget* conflicts_ = nullptr;
  QVBoxLayout* conflictRows_ = nullptr;
  QPushButton* keyboardSettings_ = nullptr;
  QLabel* noKeyboardSettings_ = nullptr;
  StatusSymbol* statusSymbol_ = nullptr;
  QProgressBar* spinner_ = nullptr;
  QLabel* statusText_ = nullptr;
  QLabel* failureHint_ = nullptr;
  QPushButton* test_ = nullptr;
  int stateObserver_ = -1;
  int storeObserver_ = -1;
  SecondTicker ticker_;
};

}  // namespace talvenor
