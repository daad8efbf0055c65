#pragma once
// The personal vocabulary records: dictionary entries and snippets, with the
// JSON form they have in the store files, exports, backups and sync files.
#include <optional>
#include <string>
#include <vector>

#include "core/base/json_io.h"
#include "core/types/uuid.h"

namespace talvenor {

// A term of the personal dictionary and the ways it is misheard; every alias
// (and the term itself) is replaced by the term.
struct DictionaryEntry {
  Uuid id = Uuid::random();
  std::string term;
  std::vector<std::string> aliases;

  friend bool operator==(const DictionaryEntry&, const DictionaryEntry&) = default;
};

// Spoken words (`trigger`) that are replaced by stored text (`expansion`).
struct Snippet {
  Uuid id = Uuid::random();
  std::string trigger;
  std::string expansion;

  friend bool operator==(const Snippet&, const Snippet&) = default;
};

// JSON objects {"aliases", "id", "term"} and {"expansion", "id", "trigger"}:
// every member is required; the id is written in upper case and read in
// either case. Decoding gives none (with the reason) for anything else.
Json toJson(const DictionaryEntry& entry);
Json toJson(const Snippet& snippet);
std::optional<DictionaryEntry> dictionaryEntryFromJson(const Json& json, std::string* error = nullptr);
std::optional<Snippet> snippetFromJson(const Json& json, std::string* error = nullptr);

// Whole lists: one undecodable element makes the whole list undecodable.
Json toJson(const std::vector<DictionaryEntry>& entries);
Json toJson(const std::vector<Snippet>& snippets);
std::optional<std::vector<DictionaryEntry>> dictionaryFromJson(const Json& json, std::string* error = nullptr);
std::optional<std::vector<Snippet>> snippetsFromJson(const Json& json, std::string* error = nullptr);

}  // namespace talvenor
