#include "app/program_corrections.h"

#include <algorithm>

#include "core/base/log.h"

namespace talvenor {

ProgramCorrections::ProgramCorrections(std::unique_ptr<TextFieldAccess> fields, MainQueue& queue,
                                       const MonotonicClock& clock, const WallClock& wallClock,
                                       PersonalizationStore& store, HistoryStore* history,
                                       UsageStatsStore* stats, SuggestionStore& suggestions)
    : fields_(std::move(fields)),
      observer_(*fields_, queue, clock),
      wallClock_(wallClock),
      store_(store),
      history_(history),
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
  appLog().notice("auto-learn: %{public}ld words changed, %{public}ld suggestions",
                  static_cast<long>(finding.changedWords), static_cast<long>(finding.replacements.size()));
  if (stats_) stats_->addUserCorrections(finding.changedWords, wallClock_.now());
  if (history_ && historyID) {
    const auto& items = history_->items();
    const auto item = std::find_if(items.begin(), items.end(), [&](const HistoryItem& i) { return i.id == *historyID; });
    if (item != items.end()) {
      HistoryItem changed = *item;
      changed.userCorrections += finding.changedWords;
      history_->update(std::move(changed));
    }
  }
  for (const auto& [inserted, written] : finding.replacements)
    suggestions_.add(written, inserted, appName, store_.dictionary());
}

}  // namespace talvenor
