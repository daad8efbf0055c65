#include "app/program_corrections.h"

namespace talvenor {

ProgramCorrections::ProgramCorrections(std::unique_ptr<TextFieldAccess> fields, MainQueue& queue,
                                       const MonotonicClock& clock, const WallClock& wallClock,
                                       PersonalizationStore& store, UsageStatsStore* stats,
                                       SuggestionStore& suggestions)
    : fields_(std::move(fields)),
      observer_(*fields_, queue, clock),
      wallClock_(wallClock),
      store_(store),
      stats_(stats),
      suggestions_(suggestions) {
  observer_.setOnFinding([this](const Finding& finding, const std::optional<Uuid>& historyID,
                                const std::string& appName) { deliver(finding, historyID, appName); });
}

void ProgramCorrections::watch(const std::string& insertedText, const std::optional<Uuid>& historyID,
                               const std::string& appName, bool mayEnableAccessibility) {
  observer_.watch(insertedText, historyID, appName, mayEnableAccessibility);
}

void ProgramCorrections::deliver(const Finding& finding, const std::optional<Uuid>& historyID,
                                 const std::string& appName) {
  if (stateHandler_) stateHandler_(finding, historyID, appName);
  if (stats_) stats_->addUserCorrections(finding.changedWords, wallClock_.now());
  for (const auto& [inserted, written] : finding.replacements)
    suggestions_.add(written, inserted, appName, store_.dictionary());
}

void acceptSuggestion(SuggestionStore& suggestions, PersonalizationStore& store, CorrectionSuggestion suggestion) {
  store.setDictionary(suggestions.accept(std::move(suggestion), store.dictionary()));
}

}  // namespace talvenor
