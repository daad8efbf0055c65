#pragma once
// The English writing rules for medical and legal dictation, and the entry
// point that runs the English passes chosen by the enabled rule keys.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pipeline/english/english_numbers.h"

namespace talvenor {

// --- Medical --------------------------------------------------------------

struct EnglishDoseUnit {
  std::string spoken;                // lower case
  std::string us;                    // abbreviation in American text
  std::optional<std::string> uk;     // abbreviation in British text; none: written out
};
const std::vector<EnglishDoseUnit>& englishDoseUnits();

// (spoken letters separated by single spaces, written form) for the variant.
std::vector<std::pair<std::string, std::string>> dosingAbbreviations(EnglishVariant variant);

// The transform of the dose-unit step: groups[1] the number, groups[2] the unit.
std::optional<std::string> doseUnitReplacement(const std::vector<std::string>& groups, EnglishVariant variant);

// Numbers spoken after an abbreviation in capitals ("HR seventy two" → "HR 72").
std::string replaceAbbreviationNumbers(std::string_view pattern, std::string_view text, bool caseSensitive);

// Doses with units, blood pressure, numbers after abbreviations, dosing abbreviations.
std::string applyEnglishMedicalRules(std::string_view text, EnglishVariant variant);

// --- Legal ----------------------------------------------------------------

// Transforms of the citation steps; each takes the match groups (element 0
// the whole match) and gives the replacement or nothing.
std::optional<std::string> neutralCitation(const std::vector<std::string>& groups);
std::optional<std::string> codeSectionCitation(const std::vector<std::string>& groups);
std::optional<std::string> spokenRuleCitation(const std::vector<std::string>& groups);
std::optional<std::string> compactRuleCitation(const std::vector<std::string>& groups);

// "1250" → "1,250"; texts with a ".", of at most 3 characters or that are no
// plain integer come back unchanged.
std::string englishGroupThousands(std::string_view digits);
namespace SpokenDigits {
// Group 1 the amount (an English number): the symbol followed by the grouped
// amount ("twelve hundred pounds" → "£1,200").
std::string replaceCurrency(std::string_view pattern, std::string_view text, bool caseSensitive,
                            std::string_view symbol);
}  // namespace SpokenDigits

// Citations, amounts of money and percentages in the variant's style.
std::string applyEnglishLegalRules(std::string_view text, EnglishVariant variant);

// --- Entry point ----------------------------------------------------------

// Dates when `rules` holds "medical" or "legal", then the medical pass for
// "medical", then the legal pass for "legal"; otherwise the text unchanged.
std::string applyEnglishRules(std::string_view text, const std::set<std::string>& rules,
                              EnglishVariant variant);

}  // namespace talvenor
