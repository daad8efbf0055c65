#include <map>

#include "pipeline/english/english_numbers.h"
#include "pipeline/english/number_facts.h"
#include "pipeline/english/number_readers.h"
#include "text/regex.h"
#include "text/text.h"

namespace talvenor::SpokenDigits {

using ::talvenor::english_detail::allNumeric;
using ::talvenor::english_detail::lookup;

namespace {

struct Token {
  std::size_t begin;
  std::size_t end;
  std::string_view text;
};

std::vector<Token> tokensOf(const text::Regex& pattern, std::string_view text) {
  std::vector<Token> tokens;
  for (const auto& m : pattern.allMatches(text)) tokens.push_back({m.start(), m.end(), m.str()});
  return tokens;
}

// Only blanks, ",", "/" or "-" (or nothing) between token k-1 and token k.
bool isAdjacent(std::size_t k, std::string_view text, const std::vector<Token>& tokens) {
  const std::string_view between = text.substr(tokens[k - 1].end, tokens[k].begin - tokens[k - 1].end);
  for (const auto character : text::graphemes(between)) {
    if (character == "," || character == "/" || character == "-") continue;
    if (!text::isWhitespaceCharacter(character)) return false;
  }
  return true;
}

constexpr std::size_t kLongestPiece = 17;  // "siebenunddreissig"

bool inRange(const std::optional<std::int64_t>& value, std::int64_t low, std::int64_t high) {
  return value && *value >= low && *value <= high;
}

}  // namespace

std::optional<std::string> truncatedDigit(std::string_view word) {
  const std::size_t length = text::graphemeCount(word);
  if (length < 4) return std::nullopt;
  for (const auto& [full, digit] : {std::pair<std::string_view, const char*>{"sechs", "6"}, {"sieben", "7"}}) {
    if (word.size() < full.size() && full.substr(0, word.size()) == word) return std::string(digit);
  }
  return std::nullopt;
}

std::optional<std::string> gluedDigits(std::string_view word) {
  const auto characters = text::graphemes(word);
  const std::size_t n = characters.size();
  if (n == 0) return std::nullopt;
  const auto offset = [&](std::size_t p) {
    return p == n ? word.size() : static_cast<std::size_t>(characters[p].data() - word.data());
  };
  std::vector<std::optional<std::string>> best(n + 1);
  best[0] = std::string();
  for (std::size_t end = 1; end <= n; ++end) {
    // No digit or number word is longer than 17 characters, so longer pieces
    // cannot read.
    for (std::size_t start = end > kLongestPiece ? end - kLongestPiece : 0; start < end && !best[end]; ++start) {
      if (!best[start]) continue;
      const std::string_view piece = word.substr(offset(start), offset(end) - offset(start));
      std::optional<std::string> value;
      if (piece != "o" && piece != "oh" && number_readers::digitWord(piece)) {
        value = std::string(*number_readers::digitWord(piece));
      } else if (piece == "ein") {
        value.emplace(1, '1');
      } else if (const auto number = piece != "null" ? number_readers::germanNumberWord(piece) : std::nullopt;
                 inRange(number, 10, 99)) {
        value = std::to_string(*number);
      } else if (end == n && start > 0) {
        value = truncatedDigit(piece);
      }
      if (value) {
        std::string digits = *best[start];
        digits += *value;
        best[end] = std::move(digits);
      }
    }
  }
  if (best[n] && best[n]->size() >= 2) return best[n];
  return std::nullopt;
}

std::optional<std::string> runPiece(std::string_view t, bool hasPrevious) {
  if (allNumeric(t)) return std::string(t);
  if (const auto digit = number_readers::digitWord(t)) return std::string(*digit);
  if (const auto teen = lookup(englishTeens(), t)) return std::to_string(*teen);
  if (const auto tens = lookup(englishTens(), t)) return std::to_string(*tens);
  if (t == "ein") return hasPrevious ? std::optional<std::string>("1") : gluedDigits("ein");
  if (t != "eine") {
    if (const auto number = number_readers::germanNumberWord(t); inRange(number, 10, 99)) {
      return std::to_string(*number);
    }
  }
  if (hasPrevious) {
    if (auto digit = truncatedDigit(t)) return digit;
  }
  return gluedDigits(t);
}

std::vector<Run> digitRuns(std::string_view text) {
  static const text::Regex kToken(R"(\d+|\p{L}+)");
  const auto tokens = tokensOf(kToken, text);
  std::vector<std::string> lower;
  lower.reserve(tokens.size());
  for (const auto& token : tokens) lower.push_back(::talvenor::english_detail::lowercased(token.text));

  std::vector<Run> runs;
  std::size_t s = 0;
  while (s < tokens.size()) {
    std::vector<std::string> pieces;
    std::size_t i = s;
    while (i < tokens.size()) {
      if (i > s && !isAdjacent(i, text, tokens)) break;
      const std::string& t = lower[i];
      const bool hasNext = i + 1 < tokens.size() && isAdjacent(i + 1, text, tokens);
      const std::string* u = hasNext ? &lower[i + 1] : nullptr;
      if (const auto times = number_readers::multiplier(t); times && u && number_readers::digitWord(*u)) {
        std::string piece;
        for (int k = 0; k < *times; ++k) piece += *number_readers::digitWord(*u);
        pieces.push_back(std::move(piece));
        i += 2;
        continue;
      }
      if (const auto tens = lookup(englishTens(), t); tens && u) {
        if (const auto ones = lookup(englishOnes(), *u); ones && *ones > 0) {
          pieces.push_back(std::to_string(*tens + *ones));
          i += 2;
          continue;
        }
      }
      auto piece = runPiece(t, !pieces.empty());
      if (!piece) break;
      pieces.push_back(std::move(*piece));
      i += 1;
    }

    std::string digits;
    for (const auto& piece : pieces) digits += piece;
    bool onlyOhs = true;
    for (std::size_t k = s; k < i; ++k) onlyOhs = onlyOhs && (lower[k] == "o" || lower[k] == "oh" || lower[k] == "one");
    if (pieces.size() >= 2 && text::graphemeCount(digits) >= 3 && !onlyOhs) {
      runs.push_back({std::move(digits), tokens[s].begin, tokens[i - 1].end});
      s = i;
    } else {
      s += 1;
    }
  }
  return runs;
}

std::optional<DigitSpan> findDigitSpan(std::string_view digits, std::string_view text, const std::set<int>& used) {
  return DigitSpanFinder(text).find(digits, used);
}

DigitSpanFinder::DigitSpanFinder(std::string_view text) : text_(text) {
  static const text::Regex kDigits(R"(\d+)");
  for (const auto& m : kDigits.allMatches(text)) {
    const bool adjacent = !begins_.empty() && [&] {
      for (const auto character : text::graphemes(text.substr(ends_.back(), m.start() - ends_.back()))) {
        if (character != "," && character != "/" && character != "-" && !text::isWhitespaceCharacter(character)) {
          return false;
        }
      }
      return true;
    }();
    begins_.push_back(m.start());
    ends_.push_back(m.end());
    adjacentToPrevious_.push_back(adjacent);
  }
}

std::optional<DigitSpan> DigitSpanFinder::find(std::string_view digits, const std::set<int>& used) const {
  const std::size_t count = begins_.size();
  for (std::size_t s = 0; s < count; ++s) {
    if (used.count(static_cast<int>(s))) continue;
    std::string acc;
    for (std::size_t c = s; c < count; ++c) {
      if (used.count(static_cast<int>(c))) break;
      if (c > s && !adjacentToPrevious_[c]) break;
      acc += text_.substr(begins_[c], ends_[c] - begins_[c]);
      if (acc == digits) {
        DigitSpan span{begins_[s], ends_[c], {}};
        for (std::size_t p = s; p <= c; ++p) span.positions.push_back(static_cast<int>(p));
        return span;
      }
      if (digits.substr(0, acc.size()) != acc) break;
    }
  }
  return std::nullopt;
}

}  // namespace talvenor::SpokenDigits
