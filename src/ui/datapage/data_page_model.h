#pragma once
// The data page without its widgets: the history and statistics settings and
// the backup with its restore. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/clock.h"
#include "corrections/backup_file.h"
#include "corrections/file_dialogs.h"

namespace talvenor {

class MainQueue;
class SerialWorker;

class DataPageModel {
 public:
  DataPageModel(BackupStores stores, BackupReloads reloads, FileDialogs dialogs, const WallClock& clock);
  ~DataPageModel();
  DataPageModel(const DataPageModel&) = delete;
  DataPageModel& operator=(const DataPageModel&) = delete;

  // After a change of the stores the page shows.
  std::function<void()> onChange;
  // How a background job tells its failure once the page that started it
  // has gone (replaced while the worker ran); the page's own alerts go with it.
  std::function<void(const std::string& title, const std::string& message)> alertAfterPage;

  // ---- History ----
  bool secrecyOn() const;
  bool historyEnabled() const;
  void setHistoryEnabled(bool on);
  HistoryRetention retention() const;
  void setRetention(HistoryRetention retention);
  bool retentionEnabled() const { return historyEnabled(); }
  std::string savedCountText() const;  // "12 dictations saved"
  bool deleteHistoryEnabled() const;
  void deleteHistory();

  // ---- Statistics ----
  bool statsEnabled() const;
  void setStatsEnabled(bool on);
  bool resetStatsEnabled() const;
  void resetStats();

  // ---- Backup ----
  bool includeHistory = false;
  // Builds, encodes and saves through the save panel; `done` hears false
  // when nothing was written.
  void exportBackup(std::function<void(bool written)> done);
  // Asks for a file and reads it; none when cancelled or refused (the
  // refusal is shown in an alert).
  void chooseBackup(std::function<void(std::optional<BackupFile>)> done);
  // The same roads with the encoding, writing, reading and decoding on a
  // worker thread, so that the window stays responsive with a large history;
  // the panels, alerts and `done` run on the window's thread. Nothing starts
  // while `busy`.
  void exportBackupInBackground(MainQueue& queue, std::function<void(bool written)> done);
  void chooseBackupInBackground(MainQueue& queue, std::function<void(std::optional<BackupFile>)> done);
  bool busy() const { return busy_; }
  // Blocks until the worker is idle (tests).
  void waitForWorker();
  // Merges the chosen parts; the toast's text.
  std::string restore(const BackupFile& backup, const std::set<BackupFile::Part>& parts);
  // The same with the merges of the long lists worked out on the worker
  // (the window stays responsive and shows its progress); the stores are
  // written on the window's thread, and `done` gets the toast's text. The
  // user confirmed it: it finishes, and `done` hears of it, also when the
  // model has gone meanwhile.
  void restoreInBackground(MainQueue& queue, std::shared_ptr<const BackupFile> backup,
                           std::set<BackupFile::Part> parts, std::function<void(std::string notice)> done);

  // ---- Restore sheet ----
  static std::vector<BackupFile::Part> availableParts(const BackupFile& backup);
  // Every available part but the history.
  static std::set<BackupFile::Part> initialParts(const BackupFile& backup);
  // "Dictionary (42)", "Settings and styles".
  static std::string partLabel(const BackupFile& backup, BackupFile::Part part);
  // "From Laptop, 5 March 2026 at 14:07"; the en dash without a device name.
  static std::string originLine(const BackupFile& backup, const Calendar& calendar);

 private:
  void writeBackupInBackground(MainQueue& queue, std::shared_ptr<const BackupFile> backup,
                               const std::filesystem::path& path, std::function<void(bool)> done);
  void readBackupInBackground(MainQueue& queue, const std::filesystem::path& path,
                              std::function<void(std::optional<BackupFile>)> done);
  BackupStores stores_;
  BackupReloads reloads_;
  FileDialogs dialogs_;
  const WallClock& clock_;
  int historyObserver_ = 0;
  int statsObserver_ = 0;
  bool busy_ = false;
  std::shared_ptr<char> life_ = std::make_shared<char>(0);
  std::unique_ptr<SerialWorker> worker_;
};

}  // namespace talvenor
