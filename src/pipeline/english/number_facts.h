#pragma once
// Spoken digit runs and the number facts of a rewrite: which numbers and
// month names a model's rewrite added to, or left out of, the text it was
// given. Everything here is pure; the tables are built once on first use.
#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvenor::SpokenDigits {

// --- Spoken digit runs ------------------------------------------------------

// A digit sequence spoken digit by digit or in pairs ("oh seven double five").
struct Run {
  std::string digits;  // "0755"
  std::size_t begin = 0;  // byte range in the text it was found in,
  std::size_t end = 0;    // from its first token to the end of its last
  bool operator==(const Run&) const = default;
};

// Neighbouring "\d+" tokens of a text whose texts joined spell some digits.
struct DigitSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::vector<int> positions;  // the tokens' indexes among the text's "\d+" tokens
};

// The spoken digit sequences of a text, in text order, not overlapping.
std::vector<Run> digitRuns(std::string_view text);
// The first span of adjacent "\d+" tokens, none of them in `used`, that spells
// exactly `digits`; the caller adds its positions to `used` before the next call.
std::optional<DigitSpan> findDigitSpan(std::string_view digits, std::string_view text, const std::set<int>& used);

// findDigitSpan over one text for several calls: the text's "\d+" tokens are
// read once. The text must outlive the finder.
class DigitSpanFinder {
 public:
  explicit DigitSpanFinder(std::string_view text);
  std::optional<DigitSpan> find(std::string_view digits, const std::set<int>& used) const;

 private:
  std::string_view text_;
  std::vector<std::size_t> begins_;
  std::vector<std::size_t> ends_;
  std::vector<bool> adjacentToPrevious_;
};

// The digits one lower-case token stands for inside a run, or nothing.
std::optional<std::string> runPiece(std::string_view lowerToken, bool hasPrevious);
// Digits from a word glued together from digit words and two-digit German
// number words ("nullsiebenelf" → "0711"); nothing below two digits.
std::optional<std::string> gluedDigits(std::string_view lowerWord);
// "sech" → "6", "sieb"/"siebe" → "7": a digit word cut short by the recogniser.
std::optional<std::string> truncatedDigit(std::string_view word);

// --- Number facts -----------------------------------------------------------

// A number (decimal, no leading zeros) or a German month name, with whether
// a self-correction word follows it within six words.
struct Detail {
  std::string text;
  bool corrected = false;
  bool operator==(const Detail&) const = default;
};
using DetailCounts = std::map<std::string, int>;

// English number words joined into one word per spoken number:
// "twenty one and thirty" stays together, a trailing "and" is split off.
std::vector<std::string> groupEnglishNumberWords(const std::vector<std::string>& words);
// The details of a text in word order; `language` "en" reads English, any
// other code German.
std::vector<Detail> details(std::string_view text, std::string_view language);
DetailCounts countDetails(std::string_view text, std::string_view language);
// target[k] = max(0, target[k] - counts[k]) for every k of counts.
void subtractCounts(const DetailCounts& counts, DetailCounts& target);
// (reference counts, rewrite counts), with the spoken digit runs of the
// reference that the rewrite writes as digits taken out of both.
std::pair<DetailCounts, DetailCounts> detailCounts(std::string_view rewrite, std::string_view reference,
                                                   std::string_view language);

// Details the rewrite holds more often than the reference, sorted.
std::vector<std::string> addedDetails(std::string_view rewrite, std::string_view reference,
                                      std::string_view language);
// Details the reference holds more often than the rewrite, except those the
// speaker corrected somewhere in the reference, sorted.
std::vector<std::string> leftOutDetails(std::string_view rewrite, std::string_view reference,
                                        std::string_view language);

// Both lists from one computation of the counts.
struct DetailChanges {
  std::vector<std::string> added;
  std::vector<std::string> leftOut;
};
DetailChanges detailChanges(std::string_view rewrite, std::string_view reference, std::string_view language);

}  // namespace talvenor::SpokenDigits
