#pragma once
// The history, note and statistics stores of the running program, and the
// history as the application state sees it (its secrecy policy).
#include <filesystem>
#include <memory>

#include "core/base/clock.h"
#include "core/base/settings_file.h"
#include "state/dictation_records.h"
#include "state/app_state.h"
#include "services/services.h"
#include "records/history_store.h"
#include "records/note_store.h"
#include "records/usage_stats.h"

namespace talvenor {

struct RecordStores {
  std::unique_ptr<HistoryStore> history;
  std::unique_ptr<NoteStore> notes;
  std::unique_ptr<UsageStatsStore> stats;

  // Opens the three stores in the data folder, in this order.
  static RecordStores open(SettingsFile& settings, const std::filesystem::path& directory, const WallClock& clock);
};

class HistoryControlAdapter final : public HistoryControl {
 public:
  explicit HistoryControlAdapter(HistoryStore& store) : store_(store) {}
  std::optional<SecrecyPolicy> secrecy() const override { return store_.secrecy(); }
  void setSecrecy(std::optional<SecrecyPolicy> policy) override { store_.setSecrecy(policy); }
  std::optional<std::string> newestLanguageCode() const override;
  void addUserCorrections(const Uuid& id, int count) override;

 private:
  HistoryStore& store_;
};

// The history item and the statistics event of a finished dictation (only
// the statistics event for a note dictation), dated `now`. Returns the id of
// the history item, also when the history did not keep it.
Uuid recordDictation(RecordStores& stores, const DictationRecordRequest& request, CleanupBackend backend,
                     SettingsFile& settings, TimePoint now);

// The history page's "Clean up again": the item's raw text through the rules
// and the clean-up model once more. The history gets the updated item (its
// text, model use, clean-up time, back end and changed words; everything
// else as it was, modifiedAt stamped by the store), `done` the same copy; none
// and an unchanged history when there was nothing to clean up.
HistoryItem cleanedUpAgain(HistoryItem item, const AppState::CleanUpAgainOutcome& outcome);
void cleanUpHistoryItemAgain(AppState& state, HistoryStore& history, const HistoryItem& item,
                             std::optional<StyleLevel> level, std::function<void(std::optional<HistoryItem>)> done);

}  // namespace talvenor
