#pragma once
// English spoken numbers and dates: the variant (American or British
// conventions), the number-word tables, the pattern of one English number,
// its parsers and the date pass.
//
// Everything here is pure; tables and the number pattern are built once on
// first use (thread-safe) and never change.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/english_variant.h"

namespace talvenor {

// Regions that write British English: GB, IE, AU, NZ, ZA, IN.
const std::set<std::string, std::less<>>& ukRegionCodes();
// The variant used when the user chose none: uk for a British region (the
// code is compared upper-cased), us otherwise and for an empty region.
EnglishVariant defaultEnglishVariant(std::string_view regionCode);

using NumberWordTable = std::map<std::string, std::int64_t, std::less<>>;
const NumberWordTable& englishOnes();      // zero … nine
const NumberWordTable& englishTeens();     // ten … nineteen
const NumberWordTable& englishTens();      // twenty … ninety
const NumberWordTable& englishOrdinals();  // first … twentieth, thirtieth
// "January" … "December", capitalised, calendar order.
const std::vector<std::string>& englishMonths();

// A regular expression with exactly one capture group that matches one
// English number: digits (with thousands commas and decimals) or number
// words (with "a hundred", "and", hyphens and a spoken decimal part).
const std::string& englishNumberPattern();

// The digit form of one number ("2", "2.5", "1,250", "1984"), or nothing.
std::optional<std::string> englishNumberDigits(std::string_view number);
// The value of a run of number words, or nothing.
std::optional<std::int64_t> englishNumberValue(std::string_view words);
// The value of lower-case words holding "hundred" or "thousand" (below
// one million), or nothing.
std::optional<std::int64_t> englishScaledValue(const std::vector<std::string>& words);
// Where the last number of a run of number words begins, as a byte offset:
// 0 when the whole run forms one number under English number grammar
// ("two hundred fifty", "twenty-five", "a thousand and one", digits), else
// the start of the longest tail that does ("two five hundred" -> "five
// hundred", "one ten" -> "ten"): number words that form no one number are
// never added up, so a count spoken before a quantity is no part of it. A
// spoken decimal part ("point five") stays with the last number. Nothing
// when the run holds a word that is no number word, or no tail is one number.
std::optional<std::size_t> englishLastNumberStart(std::string_view spoken);
// The pieces between every U+0020 space and every hyphen-minus, empty pieces dropped.
std::vector<std::string> splitNumberWords(std::string_view text);
// A day of the month (1 … 31) from "5th", "twenty-first", "thirtieth", or nothing.
std::optional<int> englishDayOfMonth(std::string_view ordinal);
// "March 5" for us, "5 March" for uk.
std::string formatEnglishDate(int day, std::string_view month, EnglishVariant variant);

// Spoken dates ("the twenty-first of March", "March the 3rd") written in the
// variant's order. Month names must be capitalised; years stay untouched.
std::string applyEnglishDates(std::string_view text, EnglishVariant variant);

// Helpers shared by the English passes.
namespace english_detail {
// Space separators (Zs) and tabs removed at both ends.
std::string_view trimmedSpaces(std::string_view text);
// Every character of the text is numeric (false for an empty text).
bool allNumeric(std::string_view text);
// The value of a non-empty text of ASCII digits that fits a signed 64-bit
// integer, or nothing.
std::optional<std::int64_t> asciiInteger(std::string_view text);
// Lower-cased; ASCII text without a trip through ICU.
std::string lowercased(std::string_view text);
std::optional<std::int64_t> lookup(const NumberWordTable& table, std::string_view word);
}  // namespace english_detail

}  // namespace talvenor
