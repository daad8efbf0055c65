#pragma once
// The correction watch of the running program and what its findings feed
// besides the state's own handling (the log line and the history item): the
// day's count of corrected words and the dictionary suggestions.
#include <memory>

#include "core/base/clock.h"
#include "core/base/main_queue.h"
#include "core/settings/personalization_store.h"
#include "core/state/services.h"
#include "corrections/correction_observer.h"
#include "corrections/suggestion_store.h"
#include "platform/text_fields/text_field_access.h"
#include "records/usage_stats.h"

namespace talvenor {

class ProgramCorrections final : public CorrectionObserver {
 public:
  // `stats` may be absent; the stores outlive this object.
  ProgramCorrections(std::unique_ptr<TextFieldAccess> fields, MainQueue& queue, const MonotonicClock& clock,
                     const WallClock& wallClock, PersonalizationStore& store, UsageStatsStore* stats,
                     SuggestionStore& suggestions);

  // The state's handler runs first, then the statistics and the suggestions
  // (one per replacement, in order: the user's word as the term, the
  // inserted one as misheard).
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
  UsageStatsStore* stats_;
  SuggestionStore& suggestions_;
  OnFinding stateHandler_;
};

// Takes a suggestion into the personal dictionary through the settings
// store (which writes "dictionary.json" and reports the change).
void acceptSuggestion(SuggestionStore& suggestions, PersonalizationStore& store, CorrectionSuggestion suggestion);

}  // namespace talvenor
