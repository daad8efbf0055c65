#pragma once
// The one sync engine of the process: the user's switches, the key in
// memory, the ledger, the schedule of passes (a debounce after store
// changes, a poll of the other computers' files every 60 s, one more pass
// when one was asked for during a pass) and the pass itself. Lives on the
// main thread; the folder work runs on `SyncFileWork` and reports back
// through the main queue.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/clock.h"
#include "core/base/main_queue.h"
#include "core/base/serial_worker.h"
#include "core/base/settings_file.h"
#include "sync/record_merge.h"
#include "sync/sync_folder.h"
#include "sync/sync_keys.h"
#include "sync/sync_ledger.h"
#include "sync/sync_status.h"

namespace talvenor {

class PersonalizationStore;
class HistoryStore;
class NoteStore;
class UsageStatsStore;

// What a pass reads and writes: the application state's stores and its
// reactions to changed settings.
class SyncHost {
 public:
  virtual ~SyncHost() = default;
  virtual PersonalizationStore& store() = 0;
  virtual HistoryStore& history() = 0;
  virtual NoteStore& notes() = 0;
  virtual UsageStatsStore& stats() = 0;
  virtual void loadCleanupModel() = 0;
  virtual void applyHotkeySettings() = 0;
  virtual void refreshKeyConflicts() = 0;
};

// Where the folder work of a pass runs.
class SyncFileWork {
 public:
  virtual ~SyncFileWork() = default;
  virtual void run(std::function<void()> job) = 0;
};

// One thread of its own, jobs in order.
class ThreadFileWork final : public SyncFileWork {
 public:
  ThreadFileWork() : worker_("sync-files") {}
  void run(std::function<void()> job) override { worker_.submit(std::move(job)); }
  void waitUntilIdle() { worker_.waitUntilIdle(); }

 private:
  SerialWorker worker_;
};

// Runs each job at once on the calling thread (tests and the simulation).
class InlineFileWork final : public SyncFileWork {
 public:
  void run(std::function<void()> job) override { job(); }
};

class SyncEngine {
 public:
  struct Environment {
    MainQueue* queue = nullptr;
    const WallClock* clock = nullptr;
    SettingsFile* defaults = nullptr;
    SyncKeyStore* keys = nullptr;
    SyncFileWork* files = nullptr;
    std::filesystem::path ledgerURL;
    std::function<std::string()> deviceID;
    std::string deviceName;
    std::optional<std::string> appVersion;
    Calendar calendar = Calendar::current();
    // Shows the folder in the file manager.
    std::function<void(const std::filesystem::path&)> reveal;
    // Removes the sync folder, true when it is gone; empty: `removeSyncFolder`.
    std::function<bool(const std::filesystem::path&)> removeFolder;
    bool systemModelAvailable = false;
  };

  enum class Field {
    status,
    devices,
    location,
    key,
    keyIsInICloudKeychain,
    keyStoreFailed,
    isEnabled,
    syncsDictionary,
    syncsSettings,
    syncsStatistics,
    syncsNotes,
    syncsHistory,
    folder,
    heldBack,
    remoteProblems,
  };

  static constexpr const char* kEnabledKey = "syncEnabled";
  static constexpr const char* kDictionaryKey = "syncDictionary";
  static constexpr const char* kSettingsKey = "syncSettings";
  static constexpr const char* kStatisticsKey = "syncStatistics";
  static constexpr const char* kNotesKey = "syncNotes";
  static constexpr const char* kHistoryKey = "syncHistory";
  static constexpr const char* kHistoryChangedAtKey = "syncHistoryChangedAt";

  static constexpr double kStoreDelay = 5;
  static constexpr double kStatisticsDelay = 30;
  static constexpr double kRunAgainDelay = 1;
  static constexpr double kPollInterval = 60;
  // The fixed plaintext of the vault's check: a key fits the folder when it opens to this.
  static constexpr std::string_view kCheckConstant = "TLVCHECK";

  // Reads the switches and loads the ledger; main thread.
  explicit SyncEngine(Environment environment);
  ~SyncEngine();
  SyncEngine(const SyncEngine&) = delete;
  SyncEngine& operator=(const SyncEngine&) = delete;

  // Takes the host (weakly) and the change hooks of its stores, and starts
  // when sync is on.
  void attach(std::weak_ptr<SyncHost> host);

  using Observer = std::function<void(Field)>;
  int addObserver(Observer observer);
  void removeObserver(int id);

  // ---- Observed state ----
  const SyncStatus& status() const { return status_; }
  const std::vector<SyncDevice>& devices() const { return devices_; }
  const std::optional<std::filesystem::path>& location() const { return location_; }
  const std::optional<SyncCrypto::Key>& key() const { return key_; }
  // The key reached a keychain that carries it to the other computers (never
  // with the Secret Service: there the recovery code carries it).
  bool keyIsInICloudKeychain() const { return keyIsInICloudKeychain_; }
  // The last attempt to store the key failed; it lives in memory only.
  bool keyStoreFailed() const { return keyStoreFailed_; }
  // This computer's store files that could not be read: until they can be,
  // the passes neither delete their data nor publish anything of theirs
  // beyond what this computer had published before.
  const std::vector<std::string>& heldBack() const { return heldBack_; }
  // The other computers' files the last pass could not read.
  const std::vector<ReadProblem>& remoteProblems() const { return remoteProblems_; }

  // ---- Switches ----
  bool isEnabled() const { return isEnabled_; }
  bool syncsDictionary() const { return syncsDictionary_; }
  bool syncsSettings() const { return syncsSettings_; }
  bool syncsStatistics() const { return syncsStatistics_; }
  bool syncsNotes() const { return syncsNotes_; }
  bool syncsHistory() const { return syncsHistory_; }
  const std::optional<TimePoint>& syncsHistoryChangedAt() const { return syncsHistoryChangedAt_; }
  void setEnabled(bool on);
  void setSyncsDictionary(bool on);
  void setSyncsSettings(bool on);
  void setSyncsStatistics(bool on);
  void setSyncsNotes(bool on);
  void setSyncsHistory(bool on);

  // The folder the user chose; the engine works in its "Talvenor" folder.
  std::optional<std::filesystem::path> folder() const;
  void setFolder(std::optional<std::filesystem::path> folder);

  // ---- Operations ----
  void start();
  void scheduleSync(double delay);
  void storeChanged() { scheduleSync(kStoreDelay); }
  void statisticsChanged() { scheduleSync(kStatisticsDelay); }
  // One pass, or a note to run one more after the running pass.
  void syncNow(std::function<void()> done = {});
  // True when the code was taken (a pass then follows).
  void useRecoveryCode(const std::string& code, std::function<void(bool)> done);
  // Removes the "Talvenor" folder, the stored key and the ledger, and turns
  // sync off; `done` learns how it went. Nothing else changes without a
  // reachable sync folder, or when part of the folder could not be removed:
  // the files left still need the key.
  void deleteAllInICloud(std::function<void(SyncDeletion)> done = {});
  void showInFinder();
  void remoteFilesChanged(std::function<void(bool)> done);

  // ---- For tests ----
  const SyncLedger& ledger() const { return ledger_; }
  bool isRunning() const { return isRunning_; }
  bool runAgainPending() const { return runAgain_; }
  // Builds this computer's files from the other computers' (main thread, never fails but for encoding).
  std::map<std::string, std::string> runSyncPass(const std::vector<RemoteDevice>& remote, SyncHost& host);
  // Files written by the last pass (0 when nothing changed).
  int lastWrittenCount() const { return lastWritten_; }

 private:
  struct Failure {
    bool wrongKey = false;
    std::string message;
  };
  template <class T>
  struct Outcome {
    std::optional<T> value;
    std::optional<Failure> failure;
  };

  template <class T>
  void background(std::function<T()> work, std::function<void(Outcome<T>)> done);
  template <class T>
  void assign(Field field, T& slot, T value);
  void notify(Field field);
  void writeBool(const char* key, bool value);
  void setStatus(SyncStatus status);
  void setDevices(std::vector<SyncDevice> devices);
  void setLocation(std::optional<std::filesystem::path> location);
  void setHeldBack(std::vector<std::string> files);
  void adoptKey(const SyncCrypto::Key& key);
  void startPoll();
  void pollTick();

  void passFoundFolder(std::optional<std::filesystem::path> folder);
  void ensureVault(const std::filesystem::path& folder, std::function<void(Outcome<SyncCrypto::Key>)> done);
  void passHasKey(const std::filesystem::path& folder, const SyncCrypto::Key& key);
  void passFailed(const Failure& failure);
  // Sync was switched off since the running pass began: the pass ends here,
  // touching nothing more; true when it did.
  bool endIfSwitchedOff();
  void finish();
  void resolveLocation(std::function<void(std::optional<std::filesystem::path>)> done);

  void adoptHistorySwitch(const std::vector<RemoteDevice>& remote);
  std::vector<std::string> unreadableStores(SyncHost& host) const;
  void forgetUnreadableStores(SyncHost& host);
  std::string ownID() const;
  std::vector<SyncDevice> deviceList(const std::vector<RemoteDevice>& remote) const;
  void historyPruned(const std::vector<Uuid>& ids);
  void forgetKnownHistory();
  void saveLedgerSoon();
  void historyStep(SyncHost& host, const std::vector<RemoteDevice>& remote, TimePoint now, DeviceProfile& profile,
                   std::map<std::string, std::string>& files);
  void heldBackHistoryStep(const std::vector<RemoteDevice>& remote, TimePoint now, DeviceProfile& profile,
                           std::map<std::string, std::string>& files);
  void addHistoryFiles(const std::vector<HistoryItem>& items, std::map<std::string, std::string>& files);
  void settingsStep(SyncHost& host, const std::vector<RemoteDevice>& remote, TimePoint now, DeviceProfile& profile);

  Environment env_;
  std::shared_ptr<char> life_ = std::make_shared<char>(0);
  std::weak_ptr<SyncHost> host_;
  int nextObserverId_ = 1;
  std::vector<std::pair<int, Observer>> observers_;
  int historyObserver_ = 0;

  // Times sync was switched off, and the count when the running pass began.
  std::uint64_t switchedOff_ = 0;
  std::uint64_t switchedOffAtPassStart_ = 0;
  // The same count for the folder thread.
  std::shared_ptr<std::atomic<std::uint64_t>> switchedOffShared_ = std::make_shared<std::atomic<std::uint64_t>>(0);

  SyncStatus status_;
  std::vector<SyncDevice> devices_;
  std::optional<std::filesystem::path> location_;
  std::optional<SyncCrypto::Key> key_;
  // A recovery code entered while no folder was reachable: it replaces the
  // stored key only once the vault says it fits.
  std::optional<SyncCrypto::Key> pendingKey_;
  bool keyIsInICloudKeychain_ = false;
  bool keyStoreFailed_ = false;
  bool isEnabled_ = false;
  bool syncsDictionary_ = true;
  bool syncsSettings_ = true;
  bool syncsStatistics_ = true;
  bool syncsNotes_ = true;
  bool syncsHistory_ = false;
  std::optional<TimePoint> syncsHistoryChangedAt_;
  bool adoptingRemoteHistorySetting_ = false;

  SyncLedger ledger_;
  TaskHandle debounce_;
  TaskHandle poll_;
  TaskHandle pollToken_;  // the running poll loop; cancelled when sync stops
  TaskHandle ledgerSave_;
  bool deleting_ = false;
  bool isRunning_ = false;
  bool runAgain_ = false;
  std::vector<std::function<void()>> passDone_;
  std::vector<std::function<void()>> afterPass_;
  int lastWritten_ = 0;
  std::vector<std::string> heldBack_;
  std::vector<ReadProblem> remoteProblems_;
  // A store could not be read: until a pass runs with every store readable,
  // this computer's own files are read back as well, so that what it had
  // published returns to it.
  bool readOwnBack_ = false;
  // Own files the last pass leaves as they are in the folder (of a store
  // held back), by name; all history files when none could be read back.
  std::set<std::string> keptFiles_;
  bool keepAllHistoryFiles_ = false;
};

}  // namespace talvenor
