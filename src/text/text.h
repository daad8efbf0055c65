#pragma once
// The one place for Unicode text handling (library talvenor_text, on ICU).
//
// Every function takes and returns UTF-8 (std::string / std::string_view).
// Positions are byte offsets into the UTF-8 text handed in; ICU's UTF-16
// indexes never leave this module. Ill-formed UTF-8 is read as U+FFFD and
// never crashes anything, but may not round-trip byte for byte.
//
// "Character" below means an extended grapheme cluster (what a reader sees as
// one character), "code point" a single Unicode scalar.
//
// Regular expressions live in text/regex.h.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvenor::text {

// --- Code points ---------------------------------------------------------

// Decodes the code point at `pos` and advances `pos` past it; ill-formed
// bytes give U+FFFD and advance by one. Requires pos < text.size().
char32_t nextCodePoint(std::string_view text, std::size_t& pos);
// Appends the UTF-8 form of a code point.
void appendCodePoint(std::string& out, char32_t cp);
// The start of the code point that ends at `end` (0 when end is 0); at most
// three continuation bytes are stepped over.
std::size_t previousCodePointStart(std::string_view text, std::size_t end);

bool isLetter(char32_t cp);           // general category L* (\p{L})
bool isNumber(char32_t cp);           // general category N* (\p{N})
bool isLetterOrNumber(char32_t cp);   // [\p{L}\p{N}]
bool isWhitespace(char32_t cp);       // the White_Space property (line breaks included)
bool isLowercaseLetter(char32_t cp);  // \p{Ll}
bool isUppercaseLetter(char32_t cp);  // \p{Lu}
bool isPunctuationOrSymbol(char32_t cp);  // general categories P* and S*

// --- Characters (grapheme clusters) --------------------------------------

// The number of characters: "😀" and "e\u0301" count 1 each.
std::size_t graphemeCount(std::string_view text);
// The characters of the text, in order, as views into it.
std::vector<std::string_view> graphemes(std::string_view text);

// A character is a letter when its first code point is alphabetic, a number
// when its first code point has a numeric value ("²", "⅚" and "٣" count).
bool isLetterCharacter(std::string_view character);
bool isNumberCharacter(std::string_view character);
// Its first code point has the White_Space property ("\r\n" is one such character).
bool isWhitespaceCharacter(std::string_view character);
// An upper-case character: a single code point with the Uppercase property
// ("A", "Ⓐ"), or several that upper-casing leaves unchanged and lower-casing
// changes ("E" + U+0301).
bool isUppercaseCharacter(std::string_view character);

// --- Equality, normalisation, case ---------------------------------------

std::string nfc(std::string_view text);
std::string nfd(std::string_view text);
// Canonical equivalence: "é" precomposed equals "e" + U+0301. Case-sensitive.
bool canonicallyEqual(std::string_view a, std::string_view b);

// Full, locale-independent case mappings ("ß" upper-cases to "SS").
std::string lowercased(std::string_view text);
std::string uppercased(std::string_view text);
// The first character upper-cased, the rest unchanged.
std::string uppercasedFirst(std::string_view text);
// Full default case folding, for caseless comparison ("Straße" folds like "STRASSE").
std::string caseFolded(std::string_view text);
// Diacritics removed ("Größe" -> "Große", "café" -> "cafe"); "ß" is no diacritic and stays.
std::string diacriticFolded(std::string_view text);
// Case and diacritic folding together: the comparison key of "insensitive" lookups.
std::string folded(std::string_view text);

// --- Splitting and trimming ----------------------------------------------

// The text cut at every white-space character, splitting at most `maxSplits`
// times (the last piece then holds the rest). With `omitEmpty`, empty pieces
// (from leading, trailing or repeated white space) are dropped and a run of
// white space counts as one cut. An empty text gives no pieces when omitting
// and one empty piece otherwise. Pass kSplitEverywhere to split everywhere.
inline constexpr std::size_t kSplitEverywhere = static_cast<std::size_t>(-1);
std::vector<std::string_view> words(std::string_view text, std::size_t maxSplits = kSplitEverywhere,
                                    bool omitEmpty = true);

// The maximal runs of characters that are letters or numbers; everything
// else separates and is dropped ("Mail-Adresse" -> "Mail", "Adresse").
std::vector<std::string_view> letterNumberRuns(std::string_view text);

// Byte ranges [begin, end) of the sentences, as ICU's sentence rules find
// them for the locale ("de", "en", "" for root). Trailing white space
// belongs to the sentence before it.
std::vector<std::pair<std::size_t, std::size_t>> sentenceRanges(std::string_view text,
                                                                 std::string_view locale = "");

// White space (White_Space property, line breaks included) removed at both ends.
std::string_view trimmed(std::string_view text);
// The code points listed in `chars` (UTF-8) removed at both ends.
std::string_view trimmedOf(std::string_view text, std::string_view chars);
// The code points for which `drop` holds removed at both ends.
std::string_view trimmedWhere(std::string_view text, bool (*drop)(char32_t));

// --- Literal replacement --------------------------------------------------

// Every occurrence of `from` (exact bytes, left to right, no overlap)
// replaced by `to`, inserted as is. An empty `from` changes nothing.
std::string replacingAll(std::string_view text, std::string_view from, std::string_view to);

// --- Case-folded token index ----------------------------------------------

// The 64-bit hashes of the letter/number runs of a text's full case folding
// (runs of \p{L} and \p{N} code points, cut in the folded text). A cheap
// pre-test for caseless word-bounded searches: a phrase can only be found in
// a text when every one of its folded runs is in the text's set. Hash
// collisions can only give false "maybe" answers, never a false "no".
class FoldedTokenSet {
 public:
  FoldedTokenSet() = default;
  explicit FoldedTokenSet(std::string_view text) { add(text); }
  // Adds the runs of another text (for example a replacement just inserted).
  void add(std::string_view text);
  bool contains(std::uint64_t tokenHash) const;
  bool containsAll(const std::vector<std::uint64_t>& tokenHashes) const;
  std::size_t size() const { return count_; }

  // The hashes of the folded runs of a phrase, duplicates removed.
  static std::vector<std::uint64_t> tokenHashes(std::string_view phrase);

 private:
  void insert(std::uint64_t hash);
  void grow();
  std::vector<std::uint64_t> slots_;  // open addressing; 0 marks a free slot
  std::size_t count_ = 0;
};

}  // namespace talvenor::text
