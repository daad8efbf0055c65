#pragma once
// The data page (history, statistics, backup) and the restore sheet: thin
// views over DataPageModel.
#include <QDialog>
#include <QMessageBox>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "corrections/backup_file.h"
#include "ui/kit/settings_page.h"
#include "ui/kit/toast.h"
#include "ui/kit/ui_context.h"

class QCheckBox;
class QComboBox;
class QProgressBar;
class QPushButton;

namespace talvenor {

class DataPageModel;
class SyncControl;
class SyncSection;

// Which parts of a backup to restore; "Restore" hands them on.
class RestoreDialog final : public QDialog {
 public:
  RestoreDialog(const BackupFile& backup, QWidget* parent = nullptr);
  const std::set<BackupFile::Part>& parts() const { return parts_; }
  QCheckBox* toggle(BackupFile::Part part) const;
  QPushButton* restoreButton() const { return restore_; }

 private:
  std::set<BackupFile::Part> parts_;
  std::map<BackupFile::Part, QCheckBox*> toggles_;
  QPushButton* restore_;
};

class DataPage final : public SettingsPage {
 public:
  // `dialogs` replaces the desktop's file panels and alerts (tests);
  // `chooseParts` replaces the restore sheet (tests); `sync` replaces the
  // context's sync engine (tests, pictures).
  DataPage(UiContext& context, PersonalizationStore& store, std::optional<FileDialogs> dialogs = std::nullopt,
           std::function<std::optional<std::set<BackupFile::Part>>(const BackupFile&)> chooseParts = {},
           SyncControl* sync = nullptr, QWidget* parent = nullptr);
  ~DataPage() override;

  DataPageModel& model() { return *model_; }
  ToastModel& toast() { return toast_; }
  QCheckBox* historyToggle() const { return historyToggle_; }
  QComboBox* retentionPicker() const { return retention_; }
  QPushButton* deleteHistoryButton() const { return deleteHistory_; }
  QCheckBox* statsToggle() const { return statsToggle_; }
  QPushButton* resetStatsButton() const { return resetStats_; }
  QPushButton* backupButton() const { return backup_; }
  QPushButton* restoreButton() const { return restore_; }
  QCheckBox* includeHistoryToggle() const { return includeHistory_; }
  // The sync group; null without a sync engine.
  SyncSection* syncSection() const { return syncSection_; }
  // Shown while a backup is written or read.
  QWidget* backupProgress() const { return progress_; }
  // Runs the confirmations without asking (tests).
  std::function<bool(const QString& title)> confirm;

  // Builds the sync group once the context has a sync engine.
  void contextChanged() override;

 private:
  void addSyncSection(SyncControl& sync);
  const WallClock& wallClock() const;
  void refresh();
  void restoreBackup();
  // What a background job of a page already replaced has to say.
  static void tellAfterPage(QMessageBox::Icon icon, const std::string& text, const std::string& details);
  // A confirmation whose one destructive button names the action; `confirmed`
  // runs once it is pressed. Modal to the window and gone with the page.
  void ask(const QString& title, const QString& message, const QString& action, std::function<void()> confirmed);

  UiContext& context_;
  ToastModel toast_;
  ToastOverlay* overlay_ = nullptr;
  std::unique_ptr<DataPageModel> model_;
  std::function<std::optional<std::set<BackupFile::Part>>(const BackupFile&)> chooseParts_;
  QWidget* secrecyRow_;
  QCheckBox* historyToggle_;
  QComboBox* retention_;
  QLabel* count_;
  QPushButton* deleteHistory_;
  QCheckBox* statsToggle_;
  QPushButton* resetStats_;
  QPushButton* backup_;
  QPushButton* restore_;
  QCheckBox* includeHistory_;
  QWidget* progress_;
  QLabel* progressText_;
  std::unique_ptr<SyncControl> ownSync_;
  SyncSection* syncSection_ = nullptr;
};

}  // namespace talvenor
