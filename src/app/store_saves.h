#pragma once
// The stores that could not write their files (a full disk, a folder that
// became read-only): the user is told which store and why, in the windows
// and the tray; the changes stay in memory, and the program writes them
// again every few seconds until it works, so they reach the disk as soon as
// there is space. The stores themselves try once more at the end.
#include <optional>
#include <string>

#include "core/base/main_queue.h"
#include "core/base/settings_file.h"
#include "state/app_state.h"
#include "records/history_store.h"
#include "records/note_store.h"

namespace talvenor {

// The sentences of the notice, one per store, in the user's words.
std::string historyUnsavedSentence(const std::string& cause);
std::string notesUnsavedSentence(const std::string& cause);
std::string settingsUnsavedSentence(const std::string& cause);

class StoreSaveWatch {
 public:
  static constexpr double kRetrySeconds = 10;

  // Any store may be none. Reports of the stores arrive on `queue`.
  StoreSaveWatch(MainQueue& queue, AppState& state, HistoryStore* history, NoteStore* notes,
                 SettingsFile* settings);
  ~StoreSaveWatch();
  StoreSaveWatch(const StoreSaveWatch&) = delete;
  StoreSaveWatch& operator=(const StoreSaveWatch&) = delete;

  // The settings file failed to write (its handler); on the main thread.
  void settingsFailed();

 private:
  void refresh();
  void tryAgain();

  MainQueue& queue_;
  AppState& state_;
  HistoryStore* history_;
  NoteStore* notes_;
  SettingsFile* settings_;
  bool settingsFailing_ = false;
  int historyObserver_ = 0;
  int notesObserver_ = 0;
  TaskHandle retry_;
};

}  // namespace talvenor
