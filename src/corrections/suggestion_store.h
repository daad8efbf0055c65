#pragma once
// Dictionary suggestions from the user's corrections: each replacement the
// correction watch reports becomes a suggestion to write `term` where the
// program heard `misheard`. Recurring ones are counted, dismissed ones never
// come back, accepted ones become personal dictionary entries with the
// misheard form as alias. At most 50, newest first, in "suggestions.json".
//
// Main thread only; the file is written after every change. A file that
// cannot be read gives an empty store and is kept aside before the first
// save replaces it. Suggestions that cannot be written stay in memory, say
// why (saveFailure) and are written again on saveAgain and at the store's
// end.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/base/json_io.h"
#include "core/base/main_queue.h"
#include "core/base/save_outcome.h"
#include "core/types/uuid.h"
#include "core/types/vocabulary.h"

namespace talvenor {

class PersonalizationStore;

struct CorrectionSuggestion {
  Uuid id;
  std::string term;      // what the user wrote
  std::string misheard;  // what the program had inserted, as first recorded
  std::string appName;   // where it was first recorded
  std::chrono::system_clock::time_point date;  // last recorded
  std::int64_t count = 1;

  // `term`, U+001F, `misheard` lower-cased: "PDF" and "pdf" as terms differ,
  // "Sea shore" and "sea shore" as misheard forms do not.
  std::string key() const;

  friend bool operator==(const CorrectionSuggestion&, const CorrectionSuggestion&) = default;
};

std::string suggestionKey(std::string_view term, std::string_view misheard);

class SuggestionStore {
 public:
  static constexpr const char* kFileName = "suggestions.json";
  static constexpr std::size_t kLimit = 50;

  // Reads the file.
  SuggestionStore(const std::filesystem::path& directory, const WallClock& clock);
  // Tries once more when the last write failed.
  ~SuggestionStore();
  SuggestionStore(const SuggestionStore&) = delete;
  SuggestionStore& operator=(const SuggestionStore&) = delete;

  enum class Field { items, dismissed };
  using Observer = std::function<void(Field)>;
  int addObserver(Observer observer);
  void removeObserver(int id);

  const std::vector<CorrectionSuggestion>& items() const { return items_; }
  const std::set<std::string>& dismissed() const { return dismissed_; }
  const std::filesystem::path& fileURL() const { return file_.path(); }

  // Records one correction unless it was dismissed or the dictionary already
  // has `term` (exactly) with `misheard` (any case) as an alias.
  void add(const std::string& term, const std::string& misheard, const std::string& appName,
           const std::vector<DictionaryEntry>& dictionary);
  // Taken by value: callers pass an element of items(), which these replace.
  // Removes the suggestion and returns the dictionary with its entry merged
  // in the way an import merges; the caller stores that list.
  std::vector<DictionaryEntry> accept(CorrectionSuggestion suggestion,
                                      const std::vector<DictionaryEntry>& dictionary);
  void dismiss(CorrectionSuggestion suggestion);
  // Writes the file; a failure is logged, told (saveFailure) and changes
  // nothing in memory.
  void save();

  // Why the newest suggestions are not in the file ("the disk is full");
  // none while the file holds them.
  std::optional<std::string> saveFailure() const { return saving_.failure(); }
  // `changed` runs on this queue when that changes.
  void reportSavesOn(MainQueue& queue, std::function<void()> changed);
  // Writes the file again when the last write failed; nothing otherwise.
  void saveAgain();

 private:
  void load();
  void setItems(std::vector<CorrectionSuggestion> items);
  void setDismissed(std::set<std::string> dismissed);
  void notify(Field field);

  const WallClock& clock_;
  JsonFile file_;
  SaveOutcome saving_;
  std::vector<CorrectionSuggestion> items_;
  std::set<std::string> dismissed_;
  int nextObserverId_ = 1;
  std::vector<std::pair<int, Observer>> observers_;
};

// Takes a suggestion into the personal dictionary through the settings
// store (which writes "dictionary.json" and reports the change).
void acceptSuggestion(SuggestionStore& suggestions, PersonalizationStore& store, CorrectionSuggestion suggestion);

}  // namespace talvenor
