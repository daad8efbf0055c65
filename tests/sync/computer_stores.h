#pragma once
// One computer's stores in a temporary folder, as the sync engine meets them.
#include <memory>
#include <string>

#include "core/base/clock.h"
#include "core/base/settings_file.h"
#include "core/settings/personalization_store.h"
#include "records/history_store.h"
#include "records/note_store.h"
#include "records/usage_stats.h"
#include "support/temp_home.h"

namespace talvenor::testing {

struct ComputerStores {
  explicit ComputerStores(std::string id = "COMPUTER-A", TimePoint now = {})
      : deviceID(std::move(id)),
        clock(now),
        settings(dir / "settings.json"),
        store(settings, dir / "data", PersonalizationStore::Dependencies{{}, [] { return CleanupBackend::mlx; }}),
        history(settings, dir / "data", clock),
        notes(dir / "data", clock, [this] { return deviceID; }),
        stats(settings, dir / "data",
              UsageStatsStore::Dependencies{[this] { return deviceID; }, [] { return std::string("Test"); },
                                            Calendar("Europe/Berlin")}) {}

  TempDir dir;
  std::string deviceID;
  ManualWallClock clock;
  SettingsFile settings;
  PersonalizationStore store;
  HistoryStore history;
  NoteStore notes;
  UsageStatsStore stats;
};

}  // namespace talvenor::testing
