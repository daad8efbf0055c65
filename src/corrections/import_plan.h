#pragma once
// Merging entries or snippets that arrive from outside the editors (a file
// import, a backup restore, an accepted suggestion, the quick-add panel)
// into the current list. The plan is computed before anything changes; the
// caller stores `result` when it decides to apply it. Pure functions.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/types/vocabulary.h"

namespace talvenor::TransferFormats {

template <class Item>
struct ImportPlan {
  std::vector<Item> added;    // incoming items that match nothing, as they will be stored
  std::vector<Item> updated;  // matched items whose stored content changes
  std::int64_t unchanged = 0;
  std::int64_t removed = 0;  // replace only: existing items no incoming item matches
  std::vector<Item> result;  // the complete new list

  bool hasChanges() const { return !added.empty() || !updated.empty() || removed > 0; }

  friend bool operator==(const ImportPlan&, const ImportPlan&) = default;
};

// What terms and triggers are matched by: the text without blanks and tabs at
// either end (line breaks stay), compared caselessly and with canonically
// equivalent spellings equal. Used only for comparison, never stored.
std::string matchKey(std::string_view text);

// The base aliases, then those of `toAdd` that the growing list does not yet
// hold ignoring letter case (nothing trimmed).
std::vector<std::string> mergeAliases(const std::vector<std::string>& base, const std::vector<std::string>& toAdd);

// Entries with one key become the first of them, holding the later ones'
// aliases; order of first occurrence.
std::vector<DictionaryEntry> dedupeEntries(const std::vector<DictionaryEntry>& entries);

// Merge (replace false): new aliases join matched entries, whose id and term
// stay; unknown entries follow the existing list. Replace: the result is the
// incoming list, each matched entry keeping the stored id.
ImportPlan<DictionaryEntry> planDictionaryImport(const std::vector<DictionaryEntry>& existing,
                                                 const std::vector<DictionaryEntry>& incoming, bool replace);

// Of incoming snippets with one key the last wins, at the first one's place.
// Merge: a matched snippet takes the incoming expansion, keeping its id and
// trigger. Replace: the incoming list, matched ones keeping the stored id.
ImportPlan<Snippet> planSnippetImport(const std::vector<Snippet>& existing, const std::vector<Snippet>& incoming,
                                      bool replace);

}  // namespace talvenor::TransferFormats
