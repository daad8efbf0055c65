#pragma once
// Regular expressions in ICU syntax: look-behind and look-ahead, \p{L} and
// \p{N}, \s, named classes, (?i) and the other inline flags.
//
// A `Regex` is compiled once and can be shared between threads (every
// search takes its own matcher). Inputs are UTF-8; every position and group
// below is a byte range of the text handed in (the UTF-16 indexes that ICU
// works with internally never come out).
//
// Compiling costs: a case-insensitive pattern with large Unicode classes
// such as [\p{L}\p{N}] takes milliseconds, since ICU closes each class over
// case. Compile rule patterns once (a function-local static), and for
// boundaries in caseless patterns prefer "(?-i:(?<![\p{L}\p{N}\x{345}]))",
// which matches the same and compiles about fifteen times faster.
//
//   static const text::Regex kDate(R"((?<![\p{L}\p{N}])(\d{1,2})\.(\d{1,2})\.)");
//   std::string out = kDate.replace(input, [](const text::Match& m)
//       -> std::optional<std::string> { ... return std::nullopt; });
//
// For patterns built at run time (from user data), `text::cachedRegex`
// keeps the compiled form; `text::escapedPattern` makes user text literal.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace talvenor::text {

enum class RegexOption : unsigned {
  none = 0,
  caseInsensitive = 1u << 0,  // ICU case-insensitive matching (full case folding)
  dotAll = 1u << 1,           // "." also matches line terminators
  multiline = 1u << 2,        // "^" and "$" at every line
};
constexpr RegexOption operator|(RegexOption a, RegexOption b) {
  return static_cast<RegexOption>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
constexpr bool has(RegexOption set, RegexOption flag) {
  return (static_cast<unsigned>(set) & static_cast<unsigned>(flag)) != 0;
}

// One match. Views point into the searched text: keep that text alive.
class Match {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  Match() = default;
  // `ranges` holds [start, end) byte offsets of group 0 and of each capture
  // group, {npos, npos} for a group that took no part.
  Match(std::string_view text, std::vector<std::pair<std::size_t, std::size_t>> ranges)
      : text_(text), ranges_(std::move(ranges)) {}

  // Number of capture groups of the pattern (group 0, the whole match, not counted).
  std::size_t groupCount() const { return ranges_.empty() ? 0 : ranges_.size() - 1; }
  // Whether group i took part in the match (group 0 always does).
  bool matched(std::size_t i) const { return i < ranges_.size() && ranges_[i].first != npos; }
  // Text of group i; empty when it did not take part or does not exist.
  std::string_view operator[](std::size_t i) const;
  std::string_view str() const { return (*this)[0]; }
  // Byte offsets of group i in the searched text; npos when it did not take part.
  std::size_t start(std::size_t i = 0) const { return i < ranges_.size() ? ranges_[i].first : npos; }
  std::size_t end(std::size_t i = 0) const { return i < ranges_.size() ? ranges_[i].second : npos; }
  // All groups as strings, element 0 the whole match; groups that took no
  // part are empty strings.
  std::vector<std::string> groups() const;

 private:
  std::string_view text_;
  std::vector<std::pair<std::size_t, std::size_t>> ranges_;
};

// Returns the replacement for a match, or nothing to keep the match as it is.
using MatchTransform = std::function<std::optional<std::string>(const Match&)>;

class Regex {
 public:
  // An invalid regex: it never matches and leaves every text unchanged.
  Regex() = default;
  explicit Regex(std::string_view pattern, RegexOption options = RegexOption::none);

  bool valid() const { return pattern_ != nullptr; }
  // Why compiling failed (ICU's error name and the offset), empty when valid.
  const std::string& error() const { return error_; }
  const std::string& pattern() const { return source_; }
  RegexOption options() const { return options_; }
  std::size_t groupCount() const { return groups_; }

  // Whether the pattern matches somewhere in the text.
  bool search(std::string_view text) const;
  // Whether the pattern matches the whole text.
  bool fullMatch(std::string_view text) const;
  // The first match starting at or after byte `from` (look-behind still sees
  // the text before `from`).
  std::optional<Match> firstMatch(std::string_view text, std::size_t from = 0) const;
  // All matches, left to right, without overlap (as ICU's find() walks).
  std::vector<Match> allMatches(std::string_view text) const;
  std::size_t countMatches(std::string_view text) const;

  // Every match replaced by `replacement`, inserted literally: "$1" and "\"
  // have no meaning. This is the form for user data.
  std::string replaceAllLiteral(std::string_view text, std::string_view replacement) const;
  // Every match replaced by the template: "$n" is group n (as many digits as
  // name an existing group; a group that took no part gives nothing), "\x"
  // is the character x. Meant for fixed rule templates, never user data.
  std::string replaceAll(std::string_view text, std::string_view replacementTemplate) const;
  // Every match handed to `transform` (all matches are found in the input
  // first, so a replacement is never searched again); a returned text
  // replaces the match, nothing keeps it.
  std::string replace(std::string_view text, const MatchTransform& transform) const;

 private:
  template <typename Visitor>
  void forEachMatch(std::string_view text, std::size_t from, Visitor&& visit) const;

  std::shared_ptr<const void> pattern_;  // icu::RegexPattern
  std::string source_;
  std::string error_;
  RegexOption options_ = RegexOption::none;
  std::size_t groups_ = 0;
};

// A compiled regex from a process-wide cache, so that patterns built from
// data (snippet triggers, dictionary forms) compile once per pattern. The
// cache is thread-safe and bounded; the returned pointer stays valid.
std::shared_ptr<const Regex> cachedRegex(std::string_view pattern,
                                         RegexOption options = RegexOption::none);

// The text with every ASCII character that is not a letter, digit or blank
// escaped by "\", so that it matches literally inside a pattern. Other
// characters (blanks, non-ASCII letters) pass unchanged.
std::string escapedPattern(std::string_view literal);

}  // namespace talvenor::text
