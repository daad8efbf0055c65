#pragma once
// The correction watch of the running program and what its findings feed:
// the log, the day's count of corrected words, the dictation's history item
// and the dictionary suggestions. The state holds no history store of its
// own, so this is where a finding is handled whole.
#include <memory>

#include "core/base/clock.h"
#include "core/base/main_queue.h"
#include "core/settings/personalization_store.h"
#include "services/services.h"
#include "corrections/correction_observer.h"
#include "corrections/suggestion_store.h"
#include "platform/text_fields/text_field_access.h"
#include "records/history_store.h"
#include "records/usage_stats.h"

namespace talvenor {

class ProgramCorrections final : public CorrectionObserver {
 public:
  // `history` and `stats` may be absent; the stores outlive this object.
  ProgramCorrections(std::unique_ptr<TextFieldAccess> fields, MainQueue& queue, const MonotonicClock& clock,
                     const WallClock& wallClock, PersonalizationStore& store, HistoryStore* history,
                     UsageStatsStore* stats, SuggestionStore& suggestions);

  // A handler set here hears of a finding first; then the finding is
  // logged, counted in the day and on its history item, and each
  // replacement becomes a suggestion (in order: the user's word as the
  // term, the inserted one as misheard).
  void setOnFinding(OnFinding onFinding) override { stateHandler_ = std::move(onFinding); }
  void watch(const std::string& insertedText, const std::optional<Uuid>& historyID, const std::string& appName,
             bool mayEnableAccessibility) override;
  void finish(const std::string& reason) override { observer_.finish(reason); }

 private:
  void deliver(const Finding& finding, const std::optional<Uuid>& historyID, const std::string& appName);

  std::unique_ptr<TextFieldAccess> fields_;
  FieldCorrectionObserver observer_;
  const WallClock& wallClock_;
  PersonalizationStore& store_;
  HistoryStore* history_;
  UsageStatsStore* stats_;
  SuggestionStore& suggestions_;
  OnFinding stateHandler_;
};

}  // namespace talvenor
