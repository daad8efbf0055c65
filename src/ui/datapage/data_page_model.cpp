#include "ui/datapage/data_page_model.h"

#include <QDate>
#include <QLocale>
#include <QTime>

#include "core/base/localization.h"
#include "core/base/main_queue.h"
#include "core/base/serial_worker.h"

namespace talvenor {

DataPageModel::DataPageModel(BackupStores stores, BackupReloads reloads, FileDialogs dialogs, const WallClock& clock)
    : stores_(stores), reloads_(std::move(reloads)), dialogs_(std::move(dialogs)), clock_(clock) {
  historyObserver_ = stores_.history.addObserver([this](HistoryStore::Field) {
    if (onChange) onChange();
  });
  statsObserver_ = stores_.stats.addObserver([this](UsageStatsStore::Field) {
    if (onChange) onChange();
  });
}

DataPageModel::~DataPageModel() {
  // The worker finishes its job first; its result finds no model: a restore
  // is still stored and told, other results are dropped.
  life_.reset();
  worker_.reset();
  stores_.history.removeObserver(historyObserver_);
  stores_.stats.removeObserver(statsObserver_);
}

bool DataPageModel::secrecyOn() const { return stores_.history.secrecy().has_value(); }
bool DataPageModel::historyEnabled() const { return stores_.history.isEnabled(); }
void DataPageModel::setHistoryEnabled(bool on) { stores_.history.setEnabled(on); }
HistoryRetention DataPageModel::retention() const { return stores_.history.retention(); }
void DataPageModel::setRetention(HistoryRetention retention) { stores_.history.setRetention(retention); }

std::string DataPageModel::savedCountText() const {
  const std::string count = std::to_string(stores_.history.items().size());
  // Never "saved" for dictations the file does not hold.
  if (const auto failure = stores_.history.saveFailure())
    return localizedFormat("%lld dictations, not saved: %@", {count, *failure});
  return localizedFormat("%lld dictations saved", {count});
}

bool DataPageModel::deleteHistoryEnabled() const { return !stores_.history.items().empty(); }
void DataPageModel::deleteHistory() { stores_.history.clear(); }

bool DataPageModel::statsEnabled() const { return stores_.stats.isEnabled(); }
void DataPageModel::setStatsEnabled(bool on) {
  stores_.stats.setEnabled(on);
  stores_.stats.save();
  if (onChange) onChange();
}
bool DataPageModel::resetStatsEnabled() const { return stores_.stats.hasData(); }
void DataPageModel::resetStats() {
  stores_.stats.reset();
  stores_.stats.save();
  if (onChange) onChange();
}

void DataPageModel::exportBackup(std::function<void(bool written)> done) {
  const TimePoint now = clock_.now();
  BackupFile::save(BackupFile::make(stores_, includeHistory, now), dialogs_, now, Calendar::current(), std::move(done));
}

void DataPageModel::chooseBackup(std::function<void(std::optional<BackupFile>)> done) {
  BackupFile::open(dialogs_, clock_.now(), std::move(done));
}

void DataPageModel::exportBackupInBackground(MainQueue& queue, std::function<void(bool)> done) {
  if (busy_) return;
  const TimePoint now = clock_.now();
  // The stores are read here, on their thread; the copy goes to the worker.
  auto backup = std::make_shared<const BackupFile>(BackupFile::make(stores_, includeHistory, now));
  std::weak_ptr<char> alive = life_;
  dialogs_.chooseSavePath(BackupFile::suggestedFileName(now), BackupFile::contentType().fileType,
                          [this, alive, &queue, backup, done](std::optional<std::filesystem::path> path) {
                            if (alive.expired()) return;
                            if (!path) {
                              if (done) done(false);
                              return;
                            }
                            writeBackupInBackground(queue, backup, *path, done);
                          });
}

void DataPageModel::writeBackupInBackground(MainQueue& queue, std::shared_ptr<const BackupFile> backup,
                                            const std::filesystem::path& path, std::function<void(bool)> done) {
  if (busy_) return;
  busy_ = true;
  if (onChange) onChange();
  if (!worker_) worker_ = std::make_unique<SerialWorker>("backup");
  std::weak_ptr<char> alive = life_;
  worker_->submit<std::optional<BackupFile::Problem>>(
      [backup, path] { return BackupFile::write(*backup, path); }, queue,
      [this, alive, done, alertAfterPage = alertAfterPage](std::optional<BackupFile::Problem> problem) {
        if (alive.expired()) {
          // The file the user asked for was not written: said wherever the window is now.
          if (problem && alertAfterPage) alertAfterPage(problem->title, problem->message);
          return;
        }
        busy_ = false;
        if (onChange) onChange();
        if (problem) dialogs_.showAlert(problem->title, problem->message);
        if (done) done(!problem);
      });
}

void DataPageModel::chooseBackupInBackground(MainQueue& queue, std::function<void(std::optional<BackupFile>)> done) {
  if (busy_) return;
  std::weak_ptr<char> alive = life_;
  dialogs_.chooseOpenPath({BackupFile::contentType().fileType},
                          [this, alive, &queue, done](std::optional<std::filesystem::path> path) {
                            if (alive.expired()) return;
                            if (!path) {
                              if (done) done(std::nullopt);
                              return;
                            }
                            readBackupInBackground(queue, *path, done);
                          });
}

void DataPageModel::readBackupInBackground(MainQueue& queue, const std::filesystem::path& path,
                                           std::function<void(std::optional<BackupFile>)> done) {
  if (busy_) return;
  busy_ = true;
  if (onChange) onChange();
  if (!worker_) worker_ = std::make_unique<SerialWorker>("backup");
  std::weak_ptr<char> alive = life_;
  const TimePoint now = clock_.now();
  worker_->submit<BackupFile::ReadResult>(
      [path, now] { return BackupFile::read(path, now); }, queue,
      [this, alive, done](BackupFile::ReadResult result) {
        if (alive.expired()) return;
        busy_ = false;
        if (onChange) onChange();
        if (result.problem) dialogs_.showAlert(result.problem->title, result.problem->message);
        if (done) done(std::move(result.backup));
      });
}

void DataPageModel::waitForWorker() {
  if (worker_) worker_->waitUntilIdle();
}

std::string DataPageModel::restore(const BackupFile& backup, const std::set<BackupFile::Part>& parts) {
  auto outcome = backup.restore(parts, stores_, reloads_, clock_.now());
  if (onChange) onChange();
  return BackupFile::restoredNotice(outcome);
}

void DataPageModel::restoreInBackground(MainQueue& queue, std::shared_ptr<const BackupFile> backup,
                                        std::set<BackupFile::Part> parts, std::function<void(std::string)> done) {
  if (busy_ || !backup) return;
  busy_ = true;
  if (onChange) onChange();
  if (!worker_) worker_ = std::make_unique<SerialWorker>("backup");
  std::weak_ptr<char> alive = life_;
  // Copies of the lists here go to the worker; the stores stay on their thread.
  auto dictionary = stores_.store.dictionary();
  auto snippets = stores_.store.snippets();
  std::vector<HistoryItem> history;
  if (parts.count(BackupFile::Part::history) && backup->history) history = stores_.history.items();
  const TimePoint now = clock_.now();
  worker_->submit<std::shared_ptr<BackupFile::RestorePlan>>(
      [backup, parts, now, dictionary = std::move(dictionary), snippets = std::move(snippets),
       history = std::move(history)]() mutable {
        return std::make_shared<BackupFile::RestorePlan>(
            backup->plan(parts, std::move(dictionary), std::move(snippets), std::move(history), now));
      },
      queue,
      // The stores, reloads and clock outlive the page: the merge is stored
      // also when the page was replaced while the worker ran.
      [this, alive, backup, parts, done, stores = stores_, reloads = reloads_,
       clock = &clock_](std::shared_ptr<BackupFile::RestorePlan> planned) mutable {
        auto outcome = backup->restore(parts, stores, reloads, clock->now(), planned.get());
        if (!alive.expired()) {
          busy_ = false;
          if (onChange) onChange();
        }
        if (done) done(BackupFile::restoredNotice(outcome));
      });
}

std::vector<BackupFile::Part> DataPageModel::availableParts(const BackupFile& backup) {
  std::vector<BackupFile::Part> out;
  for (auto part : BackupFile::kAllParts) {
    const bool held = part == BackupFile::Part::settings ? backup.settings.has_value()
                                                         : backup.itemCount(part).has_value();
    if (held) out.push_back(part);
  }
  return out;
}

std::set<BackupFile::Part> DataPageModel::initialParts(const BackupFile& backup) {
  std::set<BackupFile::Part> out;
  for (auto part : availableParts(backup))
    if (part != BackupFile::Part::history) out.insert(part);
  return out;
}

std::string DataPageModel::partLabel(const BackupFile& backup, BackupFile::Part part) {
  auto count = backup.itemCount(part);
  if (!count) return BackupFile::title(part);
  return BackupFile::title(part) + " (" + std::to_string(*count) + ")";
}

std::string DataPageModel::originLine(const BackupFile& backup, const Calendar& calendar) {
  const auto p = calendar.parts(backup.exportedAt);
  const QLocale locale = interfaceLanguage() == AppLanguage::de ? QLocale(QLocale::German, QLocale::Germany)
                                                                : QLocale(QLocale::English, QLocale::UnitedStates);
  const QString date = locale.toString(QDate(p.year, p.month, p.day), QLocale::LongFormat);
  const QString time = locale.toString(QTime(p.hour, p.minute), QLocale::ShortFormat);
  const std::string device = backup.deviceName && !backup.deviceName->empty() ? *backup.deviceName : "\u2013";
  return localizedFormat("From %@, %@", {device, (date + ", " + time).toStdString()});
}

}  // namespace talvenor
