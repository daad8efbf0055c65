#pragma once
// The one match-replacement operation of all writing rules: a regular
// expression finds the spoken form, a transform decides match by match what
// is written, or that the match stays as spoken.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/regex.h"

namespace talvenor {

// Receives the match's groups: element 0 the whole match, element i capture
// group i ("" when it took no part). Returns the replacement, or nothing to
// keep the match.
using GroupsTransform = std::function<std::optional<std::string>(const std::vector<std::string>& groups)>;

// All matches are found in the input first, left to right without overlap,
// so a replacement is never matched again. `caseSensitive` false compiles
// the pattern caseless. A pattern that does not compile leaves the text as
// it is. The pattern is compiled once per process (shared cache).
std::string replaceMatches(std::string_view pattern, std::string_view text, bool caseSensitive,
                           const GroupsTransform& transform);
// The same with a regex compiled by the caller (a rule's static pattern).
std::string replaceMatches(const text::Regex& regex, std::string_view text, const GroupsTransform& transform);

namespace SpokenDigits {

// Reads one spoken or written number as a digit text, or nothing.
using NumberParser = std::function<std::optional<std::string>(std::string_view)>;

// Group 1 the spoken label, group 2 the systolic and group 3 the diastolic
// number: "<label> <sys>/<dia> mmHg", the label as spoken. A match whose
// numbers cannot be read, or a pattern with fewer than three groups, stays.
std::string replaceBloodPressure(std::string_view pattern, std::string_view text, bool caseSensitive,
                                 const NumberParser& parse);
// Group 1 the number: its digits followed by `suffix` ("%" or " %").
std::string replacePercent(std::string_view pattern, std::string_view text, bool caseSensitive,
                           const NumberParser& parse, std::string_view suffix);

}  // namespace SpokenDigits
}  // namespace talvenor
