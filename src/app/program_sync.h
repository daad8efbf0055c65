#pragma once
// Device sync in the running program: the engine with the Secret Service
// (or the key file of TALVENOR_SYNC_KEYFILE), its own thread for the folder
// work, and the application state's stores as its host.
#include <memory>

#include "app/record_stores.h"
#include "core/base/main_queue.h"
#include "core/base/settings_file.h"
#include "state/app_state.h"
#include "platform/keychain/secret_service_keychain.h"
#include "sync/sync_engine.h"

namespace talvenor {

class AppSyncHost final : public SyncHost {
 public:
  AppSyncHost(AppState& state, RecordStores& records) : state_(state), records_(records) {}
  PersonalizationStore& store() override { return state_.store(); }
  HistoryStore& history() override { return *records_.history; }
  NoteStore& notes() override { return *records_.notes; }
  UsageStatsStore& stats() override { return *records_.stats; }
  void loadCleanupModel() override { state_.loadCleanupModel(); }
  void applyHotkeySettings() override { state_.applyHotkeySettings(); }
  void refreshKeyConflicts() override { state_.refreshKeyConflicts(); }

 private:
  AppState& state_;
  RecordStores& records_;
};

class ProgramSync {
 public:
  // Makes the engine and attaches it: the stores' change hooks schedule
  // passes, and sync starts when it is switched on.
  ProgramSync(SettingsFile& settings, MainQueue& queue, const WallClock& clock, AppState& state,
              RecordStores& records);
  SyncEngine& engine() { return *engine_; }

 private:
  SecretServiceKeychain keychain_;
  SyncKeyStore keys_;
  ThreadFileWork files_;
  std::shared_ptr<AppSyncHost> host_;
  std::unique_ptr<SyncEngine> engine_;  // last: it goes first
};

}  // namespace talvenor
