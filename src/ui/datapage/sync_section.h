#pragma once
// The sync group of the data page and the two recovery-code sheets: thin
// views over SyncSectionModel, RecoveryCodeModel and EnterCodeModel.
#include <QDialog>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "core/base/clock.h"
#include "ui/datapage/sync_section_model.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QTimer;

namespace talvenor {

class Clipboard;
class SettingsGroup;

// The field a recovery code is typed or pasted into: two lines in a code
// font, so that the whole code stays in view in a narrow sheet. Return is
// left to the sheet; a pasted line break is dropped.
class RecoveryCodeField final : public QPlainTextEdit {
 public:
  explicit RecoveryCodeField(QWidget* parent = nullptr);
  QString text() const { return toPlainText(); }
  void setText(const QString& text) { setPlainText(text); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void insertFromMimeData(const QMimeData* source) override;
};

class RecoveryCodeSheet final : public QDialog {
 public:
  RecoveryCodeSheet(std::string code, Clipboard* clipboard, QWidget* parent = nullptr);
  const RecoveryCodeModel& model() const { return model_; }
  QLabel* codeLabel() const { return code_; }
  QPushButton* copyButton() const { return copy_; }
  QPushButton* doneButton() const { return done_; }

 private:
  RecoveryCodeModel model_;
  QLabel* code_;
  QPushButton* copy_;
  QPushButton* done_;
};

class EnterCodeSheet final : public QDialog {
 public:
  EnterCodeSheet(SyncControl& sync, QWidget* parent = nullptr);
  EnterCodeModel& model() { return model_; }
  RecoveryCodeField* field() const { return field_; }
  QLabel* errorLine() const { return error_; }
  QPushButton* useButton() const { return use_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  void refresh();

  EnterCodeModel model_;
  RecoveryCodeField* field_;
  QLabel* error_;
  QPushButton* cancel_;
  QPushButton* use_;
};

class SyncSection final : public QWidget {
 public:
  // `ask` shows a confirmation with one destructive button and says whether
  // it was pressed; `notify` shows a toast.
  // Asks to confirm; `confirmed` runs once the user agrees (maybe later).
  using Ask = std::function<void(const QString& title, const QString& message, const QString& action,
                                 std::function<void()> confirmed)>;
  SyncSection(SyncControl& sync, HistoryStore* history, PackManager* packs, FilePanels* panels,
              Clipboard* clipboard, const WallClock& clock, Ask ask, std::function<void(const std::string&)> notify,
              QWidget* parent = nullptr);
  ~SyncSection() override;

  SyncSectionModel& model() { return *model_; }
  QCheckBox* mainSwitch() const { return main_; }
  QLabel* statusText() const { return statusText_; }
  QPushButton* statusButton() const { return statusButton_; }
  QCheckBox* kindSwitch(SyncControl::Kind kind) const;
  QCheckBox* secrecySwitch() const { return secrecy_; }
  QWidget* secrecyRow() const { return secrecyRow_; }
  QWidget* devicesRow() const { return devicesRow_; }
  QWidget* statusRow() const { return statusRow_; }
  QPushButton* syncNowButton() const { return syncNow_; }
  QPushButton* recoveryCodeButton() const { return recoveryCode_; }
  QPushButton* showInFilesButton() const { return showInFiles_; }
  QToolButton* moreButton() const { return more_; }
  // The open sheets (null while none is open).
  RecoveryCodeSheet* recoveryCodeSheet() const { return codeSheet_; }
  EnterCodeSheet* enterCodeSheet() const { return enterSheet_; }
  void showRecoveryCode();
  void enterCode();
  void deleteAll();
  // Texts of the device rows as shown ("name", "detail").
  std::vector<std::pair<QString, QString>> deviceTexts() const;

 private:
  void refresh();

  std::unique_ptr<SyncSectionModel> model_;
  Clipboard* clipboard_;
  const WallClock& clock_;
  Ask ask_;
  SettingsGroup* group_;
  QCheckBox* main_;
  QWidget* statusRow_;
  QLabel* statusIcon_;
  QProgressBar* spinner_;
  QLabel* statusText_;
  QPushButton* statusButton_;
  std::vector<std::pair<SyncControl::Kind, QCheckBox*>> kinds_;
  std::vector<QWidget*> kindRows_;
  QLabel* historyWarning_;
  QWidget* secrecyRow_;
  QCheckBox* secrecy_;
  QLabel* secrecyCaption_;
  QWidget* devicesRow_;
  QWidget* devicesList_;
  QWidget* actionsRow_;
  QPushButton* syncNow_;
  QPushButton* recoveryCode_;
  QPushButton* showInFiles_;
  QToolButton* more_;
  QTimer* tick_;
  QPointer<RecoveryCodeSheet> codeSheet_;
  QPointer<EnterCodeSheet> enterSheet_;
};

}  // namespace talvenor
