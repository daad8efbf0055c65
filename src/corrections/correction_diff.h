#pragma once
// What the user made of an inserted text: how many words changed, and which
// short replacements look like a misheard word being fixed. Pure functions.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "services/services.h"

namespace talvenor {

// Half-open stretches of the two token lists between two matched tokens;
// at least one side is non-empty.
struct WordGap {
  std::size_t aStart = 0, aEnd = 0, bStart = 0, bEnd = 0;
  friend bool operator==(const WordGap&, const WordGap&) = default;
};

struct WordMatch {
  std::size_t a = 0, b = 0;
  friend bool operator==(const WordMatch&, const WordMatch&) = default;
};

struct WordAlignment {
  std::vector<WordGap> gaps;
  std::vector<WordMatch> matches;
};

// Beyond this many cells (product of the token counts) nothing is aligned.
inline constexpr std::size_t kLargestAlignment = 1'000'000;

// The words at white space, punctuation and symbols trimmed from both ends
// ("Yes, (big) house — ok!" -> Yes, big, house, ok); inner ones stay.
std::vector<std::string> correctionTokens(std::string_view text);

// Longest common subsequence of whole tokens, compared exactly; on a tie the
// walk moves on in `a`. Empty when the table would exceed kLargestAlignment.
WordAlignment alignWords(const std::vector<std::string>& a, const std::vector<std::string>& b);

// 1 - edit distance / longer length, over the lower-cased characters with
// white space removed; 1 for two empty texts.
double textSimilarity(std::string_view a, std::string_view b);

// The changed words (letter-and-digit words, plus inner-capital case fixes)
// and, unless more than half of the inserted tokens changed, the replacement
// pairs (old, new) of at most two tokens a side that still resemble each
// other, followed by the case fixes.
CorrectionObserver::Finding diffInsertedText(std::string_view inserted, std::string_view edited);

}  // namespace talvenor
