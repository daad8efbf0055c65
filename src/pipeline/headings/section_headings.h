#pragma once
// Spoken section headings: "Anamnese Doppelpunkt … Befund: …" cut into
// sections of a heading and a body, and the table of heading words per
// language read from the program's resource "prompts/sections.json".
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/section_table.h"

namespace talvenor::SectionHeadings {

// One section; the text before the first heading has no heading.
struct Part {
  std::optional<std::string> heading;
  std::string body;
  friend bool operator==(const Part&, const Part&) = default;
};

// Reads "prompts/sections.json" (else "sections.json") from the resource
// folder. Never fails: a missing, unreadable or malformed file gives an empty
// table, and members that are not arrays of strings are dropped.
SectionTable loadTable(const std::filesystem::path& resources);
// The same from the program's own resource folder.
SectionTable loadTable();

// The key scheme (`tableKeys`, `lookup`) and `notAfterWords` are in
// pipeline/section_table.h.

// The heading words of the enabled groups (in sorted key order), repeats
// ignoring case removed, the first spelling kept.
std::vector<std::string> headingWords(const std::set<std::string>& enabledKeys, const SectionTable& table,
                                      std::string_view language, bool britishEnglish);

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
