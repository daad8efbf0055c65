#include "app/store_saves.h"

#include "core/base/localization.h"
#include "core/base/log.h"

namespace talvenor {

std::string historyUnsavedSentence(const std::string& cause) {
  return localizedFormat(
      "The dictation history cannot be saved: %@. The dictations stay in Talvenor, which saves them as soon as it "
      "can.",
      {cause});
}

std::string notesUnsavedSentence(const std::string& cause) {
  return localizedFormat("Notes cannot be saved: %@. They stay in Talvenor, which saves them as soon as it can.",
                         {cause});
}

std::string settingsUnsavedSentence(const std::string& cause) {
  return localizedFormat(
      "Settings cannot be saved: %@. They stay in Talvenor, which saves them as soon as it can.", {cause});
}

StoreSaveWatch::StoreSaveWatch(MainQueue& queue, AppState& state, HistoryStore* history, NoteStore* notes,
                               SettingsFile* settings)
    : queue_(queue), state_(state), history_(history), notes_(notes), settings_(settings) {
  if (history_) {
    history_->reportSavesOn(queue_);
    historyObserver_ = history_->addObserver([this](HistoryStore::Field field) {
      if (field == HistoryStore::Field::saving) refresh();
    });
  }
  if (notes_) {
    notes_->reportSavesOn(queue_);
    notesObserver_ = notes_->addObserver([this] { refresh(); });
  }
  refresh();
}

StoreSaveWatch::~StoreSaveWatch() {
  retry_.cancel();
  if (history_) history_->removeObserver(historyObserver_);
  if (notes_) notes_->removeObserver(notesObserver_);
}

void StoreSaveWatch::settingsFailed() {
  settingsFailing_ = true;
  refresh();
}

void StoreSaveWatch::refresh() {
  const auto historyFailure = history_ ? history_->saveFailure() : std::nullopt;
  const auto notesFailure = notes_ ? notes_->saveFailure() : std::nullopt;
  const auto settingsFailure =
      settingsFailing_ && settings_ ? settings_->writeFailureCause() : std::optional<std::string>();
  if (!settingsFailure) settingsFailing_ = false;
  const auto before = state_.storageNotice();
  state_.setStorageProblem("history", historyFailure ? std::optional(historyUnsavedSentence(*historyFailure))
                                                     : std::nullopt);
  state_.setStorageProblem("notes", notesFailure ? std::optional(notesUnsavedSentence(*notesFailure)) : std::nullopt);
  state_.setStorageProblem("settings", settingsFailure ? std::optional(settingsUnsavedSentence(*settingsFailure))
                                                       : std::nullopt);
  if (state_.storageNotice() != before) {
    auto said = [](bool failing) { return std::string(failing ? "not saved" : "saved"); };
    appLog().notice("the user is told: history %{public}s, notes %{public}s, settings %{public}s",
                    said(historyFailure.has_value()), said(notesFailure.has_value()),
                    said(settingsFailure.has_value()));
  }
  const bool failing = historyFailure || notesFailure || settingsFailure;
  if (!failing) {
    retry_.cancel();
    return;
  }
  if (retry_.valid() && !retry_.isCancelled()) return;
  retry_ = queue_.postAfter(Seconds(kRetrySeconds), [this] { tryAgain(); });
}

void StoreSaveWatch::tryAgain() {
  retry_ = TaskHandle();
  if (history_) history_->saveAgain();
  if (notes_) notes_->saveAgain();
  if (settingsFailing_ && settings_ && settings_->saveAgain()) {
    appLog().notice("settings saved again");
    settingsFailing_ = false;
  }
  refresh();
}

}  // namespace talvenor
