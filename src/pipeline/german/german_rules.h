#pragma once
// German writing rules: spoken numbers and dates, and the medical and legal
// passes. Each pass takes a text and returns the new text; none fails, none
// reports: whatever a pass cannot read stays exactly as spoken.
//
// The pipeline runs them only for German text (rules language "de") and only
// when the enabled rules hold "medical" or "legal"; `applyGermanRules` is that
// calling order. Tables and patterns are built once, on first use, and are
// read-only afterwards, so every function may run on any thread.
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvenor::SpokenDigits {

// --- One German number ---------------------------------------------------

// "null", "eins", "eine", "ein", "zwei" … "neun"; exact lookup.
std::optional<int> unitValue(std::string_view word);
// A lower-case word from 0 to 99 ("einundzwanzig" 21).
std::optional<int> belowHundred(std::string_view word);
// A lower-case word from 0 to 999 ("zweihundertdreiundvierzig" 243).
std::optional<int> hundreds(std::string_view word);
// A lower-case word from 0 to 999,999; the entry for one German number word.
std::optional<int> numberWord(std::string_view word);
// The digits after a decimal "komma": "14", "vierzehn" or "eins vier".
std::optional<std::string> fractionDigits(std::string_view text);
// One spoken or written German number as digits with an optional decimal
// comma: "zwölf komma fünf" -> "12,5", "Dreiundzwanzig" -> "23".
std::optional<std::string> numberText(std::string_view text);
// A spoken day of the month in any case: "Ersten" 1 … "einunddreißigsten" 31.
std::optional<int> dayOrdinal(std::string_view word);

// --- Shared word tables --------------------------------------------------

// The twelve month names in calendar order, then "Jänner".
const std::vector<std::string>& monthNames();
// Spoken digit words, German and English, to their digit ("zwo" -> "2",
// "oh" -> "0"), for reading digit-by-digit sequences.
const std::vector<std::pair<std::string, std::string>>& digitWords();
// Repeat words to their count ("double" 2, "triple" 3).
const std::vector<std::pair<std::string, int>>& multipliers();

// --- Dates ---------------------------------------------------------------

// Spoken days of the month written with digits: "am fünften Mai" -> "am 5. Mai",
// "vom ersten bis dritten Januar" -> "vom 1. bis 3. Januar", "am dritten, danach"
// -> "am 3., danach".
std::string germanDates(std::string_view text);

// --- Medical -------------------------------------------------------------

// Spoken unit to written unit, in the order of the unit alternatives.
const std::vector<std::pair<std::string, std::string>>& medicalUnits();
// One dosage element ("eins", "halb", "3", "½") as its written digit.
std::optional<std::string> dosageDigit(std::string_view element);
// Three or four dosage elements (empty ones skipped) joined with "-".
std::optional<std::string> dosageSchedule(const std::vector<std::string>& elements);
// Doses, dosage schedules, blood pressure, scores and two abbreviations.
// `drugNames` (the dictionary's and word packs' terms) are the words after
// which a spoken "komma" may begin a dose ("Tavor komma fünf Milligramm").
std::string germanMedical(std::string_view text, const std::vector<std::string>& drugNames = {});

// --- Legal ---------------------------------------------------------------

// Spoken law name to abbreviation ("Bürgerlichen Gesetzbuchs" -> "BGB").
const std::vector<std::pair<std::string, std::string>>& lawNames();
// The 30 law abbreviations in their canonical spelling.
const std::vector<std::string>& lawAbbreviations();
// Misheard abbreviation to the right one ("StBG" -> "StGB").
const std::vector<std::pair<std::string, std::string>>& lawCorrections();
// " Absatz eins Satz zwei" -> " Abs. 1 S. 2"; nothing when a part is unreadable.
std::optional<std::string> subReferences(std::string_view text);
// The law after a citation with one leading space (" BGB"), or empty.
std::string lawAbbreviation(std::string_view text);
// German thousands separators: "1500" -> "1.500"; decimals stay as they are.
std::string groupThousands(std::string_view digits);
// Citations, file numbers, amounts and percentages.
std::string germanLegal(std::string_view text);

// --- Calling order -------------------------------------------------------

// The German rule passes for the enabled writing rules: the dates when
// "medical" or "legal" is on, then the medical pass, then the legal pass.
std::string applyGermanRules(std::string_view text, const std::set<std::string>& rules);

}  // namespace talvenor::SpokenDigits
