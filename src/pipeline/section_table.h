#pragma once
// The table of spoken section-heading words and its per-language lookup.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace talvenor {

// Heading-group names and not-after lists to their words.
using SectionTable = std::map<std::string, std::vector<std::string>>;

namespace SectionHeadings {

// The keys tried for base key B: "de" -> {B}; any other language L ->
// {B + ".en-GB" (British) or B + ".en-US", B + "." + L}.
std::vector<std::string> tableKeys(std::string_view base, std::string_view languageCode, bool british);
// The words under the first of the keys that the table has; none: empty.
std::vector<std::string> lookup(const SectionTable& table, std::string_view base, std::string_view languageCode,
                                bool british);
// Lower-case words after which a heading word starts no section.
std::set<std::string> notAfterWords(const SectionTable& table, std::string_view languageCode, bool british);

}  // namespace SectionHeadings
}  // namespace talvenor
