#pragma once
// One computer with its own stores, keychain, settings, clock and sync
// engine, pointed at a sync folder; the engine's folder work runs inline, so
// a pass completes within the main queue's turn. Used by the engine tests,
// the convergence simulation and the Syncthing test.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/base/clock.h"
#include "core/base/main_queue.h"
#include "core/base/settings_file.h"
#include "core/settings/personalization_store.h"
#include "platform/keychain/fake_keychain.h"
#include "records/history_store.h"
#include "records/note_store.h"
#include "records/usage_stats.h"
#include "sync/sync_engine.h"

namespace talvenor::testing {

class SyncComputer final : public SyncHost {
 public:
  struct Options {
    std::string deviceID;
    std::filesystem::path dataFolder;  // this computer's own files
    std::filesystem::path chosenFolder;  // the folder the file-sync program shares
    TimePoint now{};
    MainQueue* queue = nullptr;
    SyncFileWork* files = nullptr;  // inline when none
    bool enableSync = true;
    std::function<bool(const std::filesystem::path&)> removeFolder;  // the real removal when empty
  };

  explicit SyncComputer(Options options);
  ~SyncComputer() override;

  PersonalizationStore& store() override { return *store_; }
  HistoryStore& history() override { return *history_; }
  NoteStore& notes() override { return *notes_; }
  UsageStatsStore& stats() override { return *stats_; }
  void loadCleanupModel() override { ++cleanupModelLoads; }
  void applyHotkeySettings() override { ++hotkeyApplies; }
  void refreshKeyConflicts() override { ++conflictRefreshes; }

  SyncEngine& engine() { return *engine_; }
  ManualWallClock& clock() { return clock_; }
  SettingsFile& settings() { return *settings_; }
  FakeKeychain& keychain() { return keychain_; }
  const std::string& id() const { return options_.deviceID; }
  const std::filesystem::path& dataFolder() const { return options_.dataFolder; }

  // Forgets the engine's memory of past passes, as a lost ledger file does.
  void loseLedger();
  // Closes and opens the engine again (its ledger read back from the file).
  void restartEngine();
  // Quits and starts the whole program again: stores and engine read back
  // from their files.
  void restart();

  std::vector<std::filesystem::path> revealed;
  int cleanupModelLoads = 0;
  int hotkeyApplies = 0;
  int conflictRefreshes = 0;

 private:
  void makeEngine();
  void makeStores();

  Options options_;
  ManualWallClock clock_;
  InlineFileWork inlineWork_;
  FakeKeychain keychain_;
  std::unique_ptr<SettingsFile> settings_;
  std::unique_ptr<PersonalizationStore> store_;
  std::unique_ptr<HistoryStore> history_;
  std::unique_ptr<NoteStore> notes_;
  std::unique_ptr<UsageStatsStore> stats_;
  std::unique_ptr<SyncKeyStore> keys_;
  std::shared_ptr<SyncHost> self_;
  std::unique_ptr<SyncEngine> engine_;
};

}  // namespace talvenor::testing
