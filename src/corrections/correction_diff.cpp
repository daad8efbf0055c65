#include "corrections/correction_diff.h"

#include <algorithm>
#include <cstdint>

#include "pipeline/text_transforms.h"
#include "text/text.h"

namespace talvenor {
namespace {

constexpr double kLargestChangedShareForPairs = 0.5;
constexpr std::size_t kLongestPairSide = 2;
constexpr double kLeastPairSimilarity = 0.5;

// Lower-cased and composed, so that equal strings mean equal words.
std::string comparable(std::string_view token) { return text::nfc(text::lowercased(token)); }

std::string joined(const std::vector<std::string>& tokens, std::size_t from, std::size_t to) {
  std::string out;
  for (std::size_t i = from; i < to; ++i) {
    if (i > from) out += ' ';
    out += tokens[i];
  }
  return out;
}

// Only a capital after the first character counts: "pdf" -> "PDF" and
// "ebook" -> "eBook" are corrections, "monday" -> "Monday" is sentence case.
bool hasInnerCapital(std::string_view token) {
  const auto characters = text::graphemes(token);
  return std::any_of(characters.begin() + (characters.empty() ? 0 : 1), characters.end(),
                     [](std::string_view c) { return text::isUppercaseCharacter(c); });
}

// The figures of a text in order: runs of digits with the separators
// between them ("2,5 mg" -> "2,5").
std::vector<std::string> figures(std::string_view input) {
  std::vector<std::string> out;
  std::string current;
  std::size_t pos = 0;
  while (pos < input.size()) {
    const char32_t cp = text::nextCodePoint(input, pos);
    if (text::isNumber(cp)) {
      text::appendCodePoint(current, cp);
      continue;
    }
    const bool separator = (cp == U'.' || cp == U',') && !current.empty() && pos < input.size();
    if (separator) {
      std::size_t next = pos;
      if (text::isNumber(text::nextCodePoint(input, next))) {
        text::appendCodePoint(current, cp);
        continue;
      }
    }
    if (!current.empty()) out.push_back(std::move(current));
    current.clear();
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

}  // namespace

std::vector<std::string> correctionTokens(std::string_view input) {
  std::vector<std::string> tokens;
  for (std::string_view piece : text::words(input)) {
    std::string_view token = text::trimmedWhere(piece, &text::isPunctuationOrSymbol);
    if (!token.empty()) tokens.emplace_back(token);
  }
  return tokens;
}

WordAlignment alignWords(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  WordAlignment out;
  if (static_cast<unsigned long long>(n) * m > kLargestAlignment) return out;
  const std::size_t width = m + 1;
  std::vector<std::uint32_t> L((n + 1) * width, 0);
  auto at = [&](std::size_t i, std::size_t j) -> std::uint32_t& { return L[i * width + j]; };
  for (std::size_t i = n; i-- > 0;)
    for (std::size_t j = m; j-- > 0;)
      at(i, j) = a[i] == b[j] ? at(i + 1, j + 1) + 1 : std::max(at(i + 1, j), at(i, j + 1));

  std::size_t i = 0, j = 0, gapA = 0, gapB = 0;
  while (i < n && j < m) {
    if (a[i] == b[j]) {
      if (gapA < i || gapB < j) out.gaps.push_back({gapA, i, gapB, j});
      out.matches.push_back({i, j});
      ++i;
      ++j;
      gapA = i;
      gapB = j;
    } else if (at(i + 1, j) >= at(i, j + 1)) {
      ++i;
    } else {
      ++j;
    }
  }
  if (gapA < n || gapB < m) out.gaps.push_back({gapA, n, gapB, m});
  return out;
}

double textSimilarity(std::string_view a, std::string_view b) {
  auto characters = [](std::string_view t) {
    const std::string lower = text::lowercased(t);
    std::vector<std::string> out;
    for (std::string_view c : text::graphemes(lower))
      if (!text::isWhitespaceCharacter(c)) out.push_back(text::nfc(c));
    return out;
  };
  const std::vector<std::string> x = characters(a);
  const std::vector<std::string> y = characters(b);
  if (x.empty() && y.empty()) return 1.0;
  std::vector<std::size_t> row(y.size() + 1);
  for (std::size_t j = 0; j <= y.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= x.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= y.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (x[i - 1] == y[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return 1.0 - static_cast<double>(row[y.size()]) / static_cast<double>(std::max(x.size(), y.size()));
}

CorrectionObserver::Finding diffInsertedText(std::string_view inserted, std::string_view edited) {
  const std::vector<std::string> A = correctionTokens(inserted);
  const std::vector<std::string> B = correctionTokens(edited);
  std::vector<std::string> a, b;
  a.reserve(A.size());
  b.reserve(B.size());
  for (const auto& t : A) a.push_back(comparable(t));
  for (const auto& t : B) b.push_back(comparable(t));
  const WordAlignment alignment = alignWords(a, b);

  std::vector<std::pair<std::string, std::string>> caseFixes;
  for (const WordMatch& match : alignment.matches) {
    const std::string& before = A[match.a];
    const std::string& after = B[match.b];
    if (!text::canonicallyEqual(before, after) && hasInnerCapital(after)) caseFixes.emplace_back(before, after);
  }

  CorrectionObserver::Finding finding;
  const std::int64_t changed =
      TextTransforms::changedWordCount(inserted, edited) + static_cast<std::int64_t>(caseFixes.size());
  if (changed < 1) return finding;
  finding.changedWords = changed;
  const double tokens = static_cast<double>(std::max<std::size_t>(A.size(), 1));
  if (static_cast<double>(changed) / tokens > kLargestChangedShareForPairs) return finding;

  for (const WordGap& gap : alignment.gaps) {
    if (gap.aStart == gap.aEnd || gap.bStart == gap.bEnd) continue;
    if (gap.aEnd - gap.aStart > kLongestPairSide || gap.bEnd - gap.bStart > kLongestPairSide) continue;
    std::string old = joined(A, gap.aStart, gap.aEnd);
    std::string replacement = joined(B, gap.bStart, gap.bEnd);
    // A changed figure is a change of content, never a misheard word: as a
    // dictionary entry it would rewrite that figure in every later text.
    if (figures(old) != figures(replacement)) continue;
    if (textSimilarity(old, replacement) >= kLeastPairSimilarity)
      finding.replacements.emplace_back(std::move(old), std::move(replacement));
  }
  finding.replacements.insert(finding.replacements.end(), caseFixes.begin(), caseFixes.end());
  return finding;
}

}  // namespace talvenor
