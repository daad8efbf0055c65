#pragma once
// One JSON file holding the user's data of this computer: the synced
// settings, the dictionary, the snippets, the notes and, when asked for, the
// history. A restore merges the parts the user picks into the stores; it
// never replaces a list.
//
// Decoding reads the whole file, every part included, before anything can
// be restored: a file that fails anywhere is refused as a whole, so a
// restore never stops half way with some stores changed.
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/errors.h"
#include "core/settings/personalization_store.h"
#include "corrections/file_dialogs.h"
#include "corrections/transfer_files.h"
#include "records/history_store.h"
#include "records/note_store.h"
#include "records/usage_stats.h"
#include "sync/synced_settings.h"

namespace talvenor {

// The stores a backup is made from and restored into.
struct BackupStores {
  PersonalizationStore& store;
  HistoryStore& history;
  NoteStore& notes;
  UsageStatsStore& stats;
};

// What the application state does after restored settings changed the
// clean-up back end or a dictation key.
struct BackupReloads {
  std::function<void()> loadCleanupModel;
  std::function<void()> applyHotkeySettings;
  std::function<void()> refreshKeyConflicts;
};

// Why a backup could not be written; nothing was written.
class BackupEncodingError final : public std::exception, public LocalizedError {
 public:
  enum class Kind { invalidNumber, tooLarge };
  explicit BackupEncodingError(Kind kind) : kind_(kind) {}
  Kind kind() const { return kind_; }
  std::string localizedDescription() const override;
  const char* what() const noexcept override;

 private:
  Kind kind_;
};

struct BackupFile {
  enum class Part { settings, dictionary, snippets, notes, history };
  static constexpr std::array<Part, 5> kAllParts{Part::settings, Part::dictionary, Part::snippets, Part::notes,
                                                 Part::history};
  static constexpr const char* kFormat = "talvenor.backup";
  // Larger files are refused before they are read, and never written.
  static constexpr std::size_t kMaximumFileBytes = std::size_t{256} << 20;

  std::string format = kFormat;
  std::int64_t version = 1;
  TimePoint exportedAt;
  std::optional<std::string> appVersion;
  std::optional<std::string> deviceName;
  std::optional<SyncedSettings> settings;
  std::optional<std::vector<DictionaryEntry>> dictionary;
  std::optional<std::vector<Snippet>> snippets;
  std::optional<std::vector<HistoryItem>> history;
  std::optional<std::vector<Note>> notes;
  // A file holding more history than the store keeps is read to its newest
  // items (HistoryStore::kMaximumItems, one per id); the ids of the records
  // not kept are remembered for what a restore leaves out, and the number
  // of records the file held for the part's count.
  std::vector<Uuid> historyNotKept;
  std::optional<std::size_t> historyHeld;

  // A new value with nothing in it.
  static BackupFile empty(TimePoint now);
  // Reads the stores; changes nothing. `deviceName` none asks the system.
  static BackupFile make(const BackupStores& stores, bool includeHistory,
                         TimePoint now = std::chrono::system_clock::now(),
                         std::optional<std::string> deviceName = std::nullopt);

  // Pretty-printed UTF-8 JSON, keys sorted, "/" unescaped, ISO-8601 dates;
  // absent parts left out. Throws BackupEncodingError.
  std::string encoded() const;
  // Throws TransferFormats::ImportError: unreadable for anything that is not
  // a whole backup, tooLarge. A later version is read like version 1.
  // `readAt` stands in for a note's missing creation date.
  static BackupFile decode(std::string_view bytes, TimePoint readAt = std::chrono::system_clock::now());

  enum class SkipReason { historyOff, secrecy };
  struct RestoreOutcome {
    std::set<Part> restored;            // chosen, held by the file and merged
    std::map<Part, SkipReason> skipped;  // chosen and held, but not merged
    std::size_t notesKeptBeside = 0;     // differed from the note here; both kept
    std::size_t historyLeftOut = 0;      // dictations beyond the history's cap, the oldest
  };
  // Merges the chosen parts the file holds, in the order settings,
  // dictionary, snippets, notes, history. Restoring the same file again
  // changes nothing more. History is skipped while it is off, and while
  // professional secrecy keeps none.
  // The merged dictionary, snippets and history, worked out from copies of
  // the lists here; needs no store and may run on any thread. The history
  // keeps its newest HistoryStore::kMaximumItems, whether they come from
  // the file or were here.
  struct RestorePlan {
    std::vector<DictionaryEntry> dictionaryBase;
    std::optional<std::vector<DictionaryEntry>> dictionary;
    std::vector<Snippet> snippetsBase;
    std::optional<std::vector<Snippet>> snippets;
    std::vector<HistoryItem> historyBase;
    std::optional<std::vector<HistoryItem>> history;
    std::vector<Uuid> historyDroppedHere;  // items that were here and gave way to newer ones
    std::size_t historyLeftOut = 0;
  };
  RestorePlan plan(const std::set<Part>& parts, std::vector<DictionaryEntry> dictionaryHere,
                   std::vector<Snippet> snippetsHere, std::vector<HistoryItem> historyHere = {},
                   TimePoint now = std::chrono::system_clock::now()) const;
  // With `planned`, its merges are stored (moved out of it) when the lists
  // here are still the ones it started from.
  RestoreOutcome restore(const std::set<Part>& parts, BackupStores& stores, const BackupReloads& reloads,
                         TimePoint now = std::chrono::system_clock::now(), RestorePlan* planned = nullptr) const;

  // Entries of a part the file holds; none for settings and absent parts.
  std::optional<std::int64_t> itemCount(Part part) const;

  static std::string_view toString(Part part);
  static std::optional<Part> partFromString(std::string_view raw);
  // "Settings and styles", "Dictionary", … in the interface language.
  static std::string title(Part part);
  // The type backups are saved and opened as ("com.talvenor.backup", JSON).
  struct ContentType {
    std::string identifier;
    std::string conformsTo;
    FileType fileType;
  };
  static const ContentType& contentType();
  // "Talvenor-Backup-2026-03-05".
  static std::string suggestedFileName(TimePoint today, const Calendar& calendar = Calendar::current());
  // The notice the data page shows after a restore.
  static std::string restoredNotice();
  // "Restored", naming a part that was skipped and why.
  static std::string restoredNotice(const RestoreOutcome& outcome);

  // Why a backup could not be written or read, as an alert shows it.
  struct Problem {
    std::string title;
    std::string message;
  };
  // The halves of the roads below that need no window and may run on any
  // thread: encoding and writing; reading and decoding.
  static std::optional<Problem> write(const BackupFile& backup, const std::filesystem::path& path);
  struct ReadResult;
  static ReadResult read(const std::filesystem::path& path, TimePoint readAt);

  // The data page's roads; each answers once its dialog closes, and not at
  // all when the dialog went with its window. Saving: encode, then ask
  // where, then write; a failure is shown and nothing is written; `done`
  // hears true when written.
  static void save(const BackupFile& backup, const FileDialogs& dialogs, TimePoint today,
                   const Calendar& calendar = Calendar::current(), std::function<void(bool)> done = {});
  // Opening: ask which file, read and decode it; a failure is shown in the
  // "Import failed" alert and gives none, as does cancelling.
  static void open(const FileDialogs& dialogs, TimePoint readAt,
                   std::function<void(std::optional<BackupFile>)> done);
};

// A backup read, or why it could not be.
struct BackupFile::ReadResult {
  std::optional<BackupFile> backup;
  std::optional<Problem> problem;
};

}  // namespace talvenor
