#pragma once
// The stores that could not write their files (a full disk, a folder that
// became read-only): the user is told which store and why, in the windows
// and the tray; the changes stay in memory, and the program writes them
// again every few seconds until it works, so they reach the disk as soon as
// there is space. The stores themselves try once more at the end.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/main_queue.h"
#include "core/base/settings_file.h"
#include "core/settings/personalization_store.h"
#include "corrections/suggestion_store.h"
#include "packs/coding_projects.h"
#include "records/history_store.h"
#include "records/note_store.h"
#include "records/usage_stats.h"
#include "state/app_state.h"

namespace talvenor {

// The sentences of the notice, one per store, in the user's words.
std::string historyUnsavedSentence(const std::string& cause);
std::string notesUnsavedSentence(const std::string& cause);
std::string settingsUnsavedSentence(const std::string& cause);
std::string dictionaryUnsavedSentence(const std::string& cause);
std::string snippetsUnsavedSentence(const std::string& cause);
// The style levels, the category options and the applications' categories.
std::string stylesUnsavedSentence(const std::string& cause);
std::string statisticsUnsavedSentence(const std::string& cause);
std::string suggestionsUnsavedSentence(const std::string& cause);
std::string projectsUnsavedSentence(const std::string& cause);

class StoreSaveWatch {
 public:
  static constexpr double kRetrySeconds = 10;

  // Any store may be none; the coding projects' store is watched once it is made.
  struct Stores {
    HistoryStore* history = nullptr;
    NoteStore* notes = nullptr;
    SettingsFile* settings = nullptr;
    PersonalizationStore* personal = nullptr;
    UsageStatsStore* stats = nullptr;
    SuggestionStore* suggestions = nullptr;
    CodingProjects* projects = nullptr;
  };

  // Reports of the stores arrive on `queue`.
  StoreSaveWatch(MainQueue& queue, AppState& state, Stores stores);
  ~StoreSaveWatch();
  StoreSaveWatch(const StoreSaveWatch&) = delete;
  StoreSaveWatch& operator=(const StoreSaveWatch&) = delete;

  // The settings file failed to write (its handler); on the main thread.
  void settingsFailed();

 private:
  // One sentence of the notice: the store's name (its key in the notice and
  // in the log line) and why it is not saved, if it is not.
  struct Told {
    const char* store;
    std::string (*sentence)(const std::string& cause);
    std::function<std::optional<std::string>()> failure;
  };

  void refresh();
  void tryAgain();
  // Calls refresh from a store's report, while this watch lives.
  std::function<void()> refresher();

  MainQueue& queue_;
  AppState& state_;
  Stores stores_;
  bool settingsFailing_ = false;
  int historyObserver_ = 0;
  int notesObserver_ = 0;
  std::vector<Told> told_;
  TaskHandle retry_;
  std::shared_ptr<char> life_ = std::make_shared<char>(0);
};

}  // namespace talvenor
