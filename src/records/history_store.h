#pragma once
// The dictation history: items newest first in "history.json", the user's
// retention period, the stricter limit while professional secrecy is in
// force, at most 20,000 items, and one change hook (device sync).
//
// Main thread only. Every change is encoded at once, but the file is written
// by a writer thread of the store, so a dictation never waits for a large
// history to reach the disk; writes keep their order, a burst of changes
// becomes one write of the last state, and the store's destruction waits for
// the last one.
#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/base/clock.h"
#include "core/base/json_io.h"
#include "core/base/serial_worker.h"
#include "core/base/settings_file.h"
#include "core/types/secrecy_policy.h"
#include "records/history_item.h"
#include "core/base/save_outcome.h"

namespace talvenor {

enum class HistoryRetention { week, month, year, forever };
inline constexpr std::array<HistoryRetention, 4> kAllHistoryRetentions{
    HistoryRetention::week, HistoryRetention::month, HistoryRetention::year, HistoryRetention::forever};
std::string_view toString(HistoryRetention retention);
std::optional<HistoryRetention> historyRetentionFromString(std::string_view raw);
// Days kept; none for `forever`.
std::optional<std::int64_t> retentionDays(HistoryRetention retention);
// "7 days", "30 days", "1 year", "Forever" in the interface language.
std::string retentionTitle(HistoryRetention retention);

class HistoryStore {
 public:
  static constexpr std::size_t kMaximumItems = 20000;
  static constexpr const char* kFileName = "history.json";
  static constexpr const char* kEnabledKey = "historyEnabled";
  static constexpr const char* kRetentionKey = "historyRetention";

  // Reads the two settings and the file (its newest 20,000 items), then prunes.
  HistoryStore(SettingsFile& defaults, const std::filesystem::path& directory, const WallClock& clock);
  // Waits until the last change is on disk.
  ~HistoryStore();
  HistoryStore(const HistoryStore&) = delete;
  HistoryStore& operator=(const HistoryStore&) = delete;

  // Called after a change that the user or a dictation made (not after
  // replaceAll); device sync sets it. Installing one replaces the last.
  std::function<void()> onChange;
  // Told of the ids that the retention, professional secrecy or the cap of
  // 20,000 items removed, never of the user's own deletions; device sync
  // sets it, so such removals do not travel as deletions.
  std::function<void(const std::vector<Uuid>&)> onPruned;

  // `saving`: the outcome of writing the file changed (see saveFailure).
  enum class Field { items, isEnabled, retention, secrecy, saving };
  using Observer = std::function<void(Field)>;
  int addObserver(Observer observer);
  void removeObserver(int id);

  const std::vector<HistoryItem>& items() const { return items_; }
  // What the pages, the quick-history panel and the menu show: all items.
  const std::vector<HistoryItem>& visibleItems() const { return items_; }
  bool isEnabled() const { return isEnabled_; }
  HistoryRetention retention() const { return retention_; }
  const std::optional<SecrecyPolicy>& secrecy() const { return secrecy_; }
  const std::filesystem::path& fileURL() const { return file_.path(); }

  // Stores the setting; switching off clears the history (also when it was off).
  void setEnabled(bool enabled);
  // Stores the setting and prunes with the hook (also for the same value).
  void setRetention(HistoryRetention retention);
  // Prunes with the hook when the policy changed; never stored.
  void setSecrecy(std::optional<SecrecyPolicy> policy);

  // A new dictation at the front; nothing while the history is off or
  // secrecy forbids keeping it. The oldest items beyond 20,000 are dropped.
  void add(HistoryItem item);
  // Replaces the item with the same id in place, stamping modifiedAt.
  void update(HistoryItem item);
  // Removes the items with these ids; saves and reports also when none was there.
  void deleteItems(const std::set<Uuid>& ids);
  void clear();
  // A complete new list (sync, backup restore): sorted, cut to the newest
  // 20,000 (those dropped told to onPruned), pruned and saved, without the hook.
  void replaceAll(std::vector<HistoryItem> items);
  // Removes the items older than the retention or secrecy limit.
  void prune(TimePoint now, bool callHook);
  void save();
  // Replaces the list without saving and without the hook.
  void setItems(std::vector<HistoryItem> items);
  // The file could not be read at start and has not been replaced yet: the
  // store is empty only because of that.
  bool fileUnreadable() const { return unreadableUntilSaved_; }

  // The text the paste-last shortcut inserts again.
  std::optional<std::string> lastText(const std::optional<std::string>& fallback) const;

  // Stable, latest date first.
  static void sortNewestFirst(std::vector<HistoryItem>& items);
  // Cuts a list to the newest kMaximumItems (sorted newest first when it is
  // longer); returns how many were dropped.
  static std::size_t keepNewest(std::vector<HistoryItem>& items);

  // Blocks until every save so far is written (tests and shutdown).
  void waitForWrites();

  // Why the newest state could not be written ("the disk is full"); none
  // while the file holds it. The items stay in memory meanwhile, and the
  // store tries again at its end.
  std::optional<std::string> saveFailure() const { return saving_.failure(); }
  // Observers hear `Field::saving` through this queue when that changes.
  void reportSavesOn(MainQueue& queue);
  // Writes the newest state again when the last write failed (space may
  // have come back); nothing otherwise.
  void saveAgain();

 private:
  using Encoded = std::shared_ptr<const std::string>;
  void load();
  void notify(Field field);
  void changed(bool callHook);
  void setItemsLocked(std::vector<HistoryItem> items);
  void writePending();

  SettingsFile& defaults_;
  const WallClock& clock_;
  JsonFile file_;
  // Set while the items are empty only because the file could not be read;
  // the writer keeps that file aside later, on its own thread.
  bool unreadableUntilSaved_ = false;
  bool trimmedAtLoad_ = false;
  std::vector<HistoryItem> items_;
  // Each item's encoded form, in the order of items_; none until it is needed.
  std::vector<Encoded> encoded_;
  bool isEnabled_ = true;
  HistoryRetention retention_ = HistoryRetention::year;
  std::optional<SecrecyPolicy> secrecy_;
  int nextObserverId_ = 1;
  std::vector<std::pair<int, Observer>> observers_;

  std::mutex pendingMutex_;
  std::optional<std::vector<Encoded>> pending_;  // the newest state not yet handed to the disk
  SaveOutcome saving_;
  // Writer thread: the state whose write failed last, for the try at the end.
  std::optional<std::vector<Encoded>> unwritten_;
  // Last, so it stops (finishing its writes) before the members it uses go.
  SerialWorker writer_{"history-writer"};
};

}  // namespace talvenor
