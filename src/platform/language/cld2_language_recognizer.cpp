#include "platform/language/cld2_language_recognizer.h"

// The CLD2 header uses FILE without including <cstdio>.
#include <cstdio>

#include <cld2/public/compact_lang_det.h>

#include <algorithm>
#include <climits>

#include "core/base/utf8.h"

namespace talvenor {

// CLD2's scanner trusts its input to be well-formed UTF-8 and may read past a
// truncated sequence. Transcripts, rewrites and selections come from outside,
// so every ill-formed sequence becomes U+FFFD first.
std::optional<LanguageHypothesis> Cld2LanguageRecognizer::topHypothesis(std::string_view input) const {
  const std::string checked = wellFormedUtf8(input);
  const std::string_view text = checked;
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  CLD2::Language languages[3];
  int percents[3] = {0, 0, 0};
  double scores[3] = {0, 0, 0};
  int textBytes = 0;
  bool reliable = false;
  CLD2::ResultChunkVector chunks;
  CLD2::ExtDetectLanguageSummary(text.data(), static_cast<int>(text.size()), /*is_plain_text=*/true,
                                 /*cld_hints=*/nullptr, /*flags=*/0, languages, percents, scores, &chunks,
                                 &textBytes, &reliable);
  const CLD2::Language top = languages[0];
  if (top == CLD2::UNKNOWN_LANGUAGE || top == CLD2::TG_UNKNOWN_LANGUAGE || percents[0] <= 0) return std::nullopt;
  // On short texts CLD2 calls its summary reliable even when not one chunk of
  // the text was recognised as that language ("Kalium 3,8 mmol pro Liter …"
  // comes out Czech). A summary its own chunks do not confirm is not reliable.
  const bool confirmed = std::any_of(chunks.begin(), chunks.end(),
                                     [&](const CLD2::ResultChunk& chunk) { return chunk.lang1 == top; });
  if (!confirmed) reliable = false;
  double probability = percents[0] / 100.0;
  if (!reliable) probability /= 2;
  return LanguageHypothesis{CLD2::LanguageCode(top), probability};
}

const LanguageRecognizer& systemLanguageRecognizer() {
  static const Cld2LanguageRecognizer recognizer;
  return recognizer;
}

}  // namespace talvenor
