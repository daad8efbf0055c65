#pragma once
// Spoken section headings: "Anamnese Doppelpunkt … Befund: …" cut into
// sections of a heading and a body, and the table of heading words per
// language read from the program's resource "prompts/sections.json".
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace talvenor::SectionHeadings {

// One section; the text before the first heading has no heading.
struct Part {
  std::optional<std::string> heading;
  std::string body;
  friend bool operator==(const Part&, const Part&) = default;
};

// Heading-group key (and "notAfter" keys) to their words.
using Table = std::map<std::string, std::vector<std::string>>;

// Reads "prompts/sections.json" (else "sections.json") from the resource
// folder. Never fails: a missing, unreadable or malformed file gives an empty
// table, and members that are not arrays of strings are dropped.
Table loadTable(const std::filesystem::path& resources);
// The same from the program's own resource folder.
Table loadTable();

// The keys looked up for a base key: "de" uses the base itself; any other
// language base + ".en-GB"/".en-US" (by variant), then base + "." + language.
std::vector<std::string> tableKeys(std::string_view base, std::string_view language, bool britishEnglish);
// The heading words of the enabled groups (in sorted key order), repeats
// ignoring case removed, the first spelling kept.
std::vector<std::string> headingWords(const std::set<std::string>& enabledKeys, const Table& table,
                                      std::string_view language, bool britishEnglish);
// The lower-cased words after which a heading word inside a sentence is no heading.
std::set<std::string> notAfterWords(const Table& table, std::string_view language, bool britishEnglish);

// The dictation cut at its spoken headings, in text order. Headings inside a
// sentence are taken only when `notAfter` is not empty. Without any heading
// the result is one part without heading holding the unchanged text.
std::vector<Part> split(std::string_view text, const std::vector<std::string>& headingWords,
                        const std::set<std::string>& notAfter, std::string_view language);

// Steps of `split`, exposed for tests.
std::string markerPattern(const std::vector<std::string>& headingWords, bool midSentence, std::string_view language);
std::string wordBefore(std::string_view text, std::size_t position);
std::string canonicalHeading(std::string_view spoken, const std::vector<std::string>& headingWords);

}  // namespace talvenor::SectionHeadings
