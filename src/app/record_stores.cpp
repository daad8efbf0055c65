#include "app/record_stores.h"

#include "records/device.h"

namespace talvenor {

RecordStores RecordStores::open(SettingsFile& settings, const std::filesystem::path& directory,
                                const WallClock& clock) {
  RecordStores stores;
  auto deviceID = [&settings] { return currentDeviceID(settings); };
  stores.history = std::make_unique<HistoryStore>(settings, directory, clock);
  stores.notes = std::make_unique<NoteStore>(directory, clock, deviceID);
  stores.stats = std::make_unique<UsageStatsStore>(
      settings, directory, UsageStatsStore::Dependencies{deviceID, [] { return computerName(); }, Calendar::current()});
  return stores;
}

}  // namespace talvenor
