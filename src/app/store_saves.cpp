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

std::string dictionaryUnsavedSentence(const std::string& cause) {
  return localizedFormat(
      "The dictionary cannot be saved: %@. Its terms stay in Talvenor, which saves them as soon as it can.",
      {cause});
}

std::string snippetsUnsavedSentence(const std::string& cause) {
  return localizedFormat("Snippets cannot be saved: %@. They stay in Talvenor, which saves them as soon as it can.",
                         {cause});
}

std::string stylesUnsavedSentence(const std::string& cause) {
  return localizedFormat(
      "The styles per app cannot be saved: %@. They stay in Talvenor, which saves them as soon as it can.", {cause});
}

std::string statisticsUnsavedSentence(const std::string& cause) {
  return localizedFormat(
      "Statistics cannot be saved: %@. The numbers stay in Talvenor, which saves them as soon as it can.", {cause});
}

std::string suggestionsUnsavedSentence(const std::string& cause) {
  return localizedFormat(
      "Dictionary suggestions cannot be saved: %@. They stay in Talvenor, which saves them as soon as it can.",
      {cause});
}

std::string projectsUnsavedSentence(const std::string& cause) {
  return localizedFormat(
      "Coding projects cannot be saved: %@. They stay in Talvenor, which saves them as soon as it can.", {cause});
}

namespace {

template <class Store>
std::function<std::optional<std::string>()> failureOf(Store* store) {
  return [store]() -> std::optional<std::string> { return store ? store->saveFailure() : std::nullopt; };
}

}  // namespace

StoreSaveWatch::StoreSaveWatch(MainQueue& queue, AppState& state, Stores stores)
    : queue_(queue), state_(state), stores_(stores) {
  PersonalizationStore* personal = stores_.personal;
  auto personalFailure = [personal](std::initializer_list<PersonalSetting> files) {
    return [personal, files = std::vector<PersonalSetting>(files)]() -> std::optional<std::string> {
      if (personal)
        for (PersonalSetting file : files)
          if (auto failure = personal->saveFailure(file)) return failure;
      return std::nullopt;
    };
  };
  CodingProjects* projects = stores_.projects;
  // The first three in this order: what the log has always said.
  told_ = {
      {"history", historyUnsavedSentence, failureOf(stores_.history)},
      {"notes", notesUnsavedSentence, failureOf(stores_.notes)},
      {"settings", settingsUnsavedSentence,
       [this]() -> std::optional<std::string> {
         return settingsFailing_ && stores_.settings ? stores_.settings->writeFailureCause() : std::nullopt;
       }},
      {"dictionary", dictionaryUnsavedSentence, personalFailure({PersonalSetting::dictionary})},
      {"snippets", snippetsUnsavedSentence, personalFailure({PersonalSetting::snippets})},
      {"styles", stylesUnsavedSentence,
       personalFailure(
           {PersonalSetting::styleLevels, PersonalSetting::categoryOptions, PersonalSetting::appCategories})},
      {"statistics", statisticsUnsavedSentence, failureOf(stores_.stats)},
      {"suggestions", suggestionsUnsavedSentence, failureOf(stores_.suggestions)},
      {"projects", projectsUnsavedSentence,
       [projects]() -> std::optional<std::string> {
         ProjectStore* store = projects ? projects->madeStore() : nullptr;
         return store ? store->saveFailure() : std::nullopt;
       }},
  };
  if (stores_.history) {
    stores_.history->reportSavesOn(queue_);
    historyObserver_ = stores_.history->addObserver([this](HistoryStore::Field field) {
      if (field == HistoryStore::Field::saving) refresh();
    });
  }
  if (stores_.notes) {
    stores_.notes->reportSavesOn(queue_);
    notesObserver_ = stores_.notes->addObserver([this] { refresh(); });
  }
  if (stores_.personal) stores_.personal->reportSavesOn(queue_, refresher());
  if (stores_.stats) stores_.stats->reportSavesOn(queue_, refresher());
  if (stores_.suggestions) stores_.suggestions->reportSavesOn(queue_, refresher());
  if (stores_.projects)
    // Made maybe after this watch is gone: the queue outlives both, the report checks the watch.
    stores_.projects->whenStoreMade([queue = &queue_, report = refresher()](ProjectStore& store) {
      store.reportSavesOn(*queue, report);
    });
  refresh();
}

StoreSaveWatch::~StoreSaveWatch() {
  retry_.cancel();
  if (stores_.history) stores_.history->removeObserver(historyObserver_);
  if (stores_.notes) stores_.notes->removeObserver(notesObserver_);
}

std::function<void()> StoreSaveWatch::refresher() {
  return [this, life = std::weak_ptr<char>(life_)] {
    if (life.lock()) refresh();
  };
}

void StoreSaveWatch::settingsFailed() {
  settingsFailing_ = true;
  refresh();
}

void StoreSaveWatch::refresh() {
  const auto before = state_.storageNotice();
  bool failing = false;
  std::string said;
  for (const Told& told : told_) {
    const auto failure = told.failure();
    if (!failure && std::string_view(told.store) == "settings") settingsFailing_ = false;
    state_.setStorageProblem(told.store, failure ? std::optional(told.sentence(*failure)) : std::nullopt);
    failing = failing || failure;
    said += (said.empty() ? "" : ", ") + std::string(told.store) + (failure ? " not saved" : " saved");
  }
  if (state_.storageNotice() != before) appLog().notice("the user is told: %{public}s", said);
  if (!failing) {
    retry_.cancel();
    return;
  }
  if (retry_.valid() && !retry_.isCancelled()) return;
  retry_ = queue_.postAfter(Seconds(kRetrySeconds), [this] { tryAgain(); });
}

void StoreSaveWatch::tryAgain() {
  retry_ = TaskHandle();
  if (stores_.history) stores_.history->saveAgain();
  if (stores_.notes) stores_.notes->saveAgain();
  if (settingsFailing_ && stores_.settings && stores_.settings->saveAgain()) {
    appLog().notice("settings saved again");
    settingsFailing_ = false;
  }
  if (stores_.personal) stores_.personal->saveAgain();
  if (stores_.stats) stores_.stats->saveAgain();
  if (stores_.suggestions) stores_.suggestions->saveAgain();
  if (ProjectStore* projects = stores_.projects ? stores_.projects->madeStore() : nullptr) projects->saveAgain();
  refresh();
}

}  // namespace talvenor
