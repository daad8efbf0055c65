#include "platform/language/cld2_language_recognizer.h"

// The CLD2 header uses FILE without including <cstdio>.
#include <cstdio>

#include <cld2/public/compact_lang_det.h>

#include <climits>

namespace talvenor {

// CLD2's scanner trusts its input to be well-formed UTF-8 and may read past a
// truncated sequence. Transcripts, rewrites and selections come from outside,
// so every ill-formed sequence becomes U+FFFD first.
std::string wellFormedUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char lead = byte(i);
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead < 0x80) length = 1;
    else if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;       // no overlong forms
      else if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      else if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    }
    std::size_t good = length == 0 ? 0 : 1;
    while (good > 0 && good < length && i + good < text.size()) {
      const unsigned char next = byte(i + good);
      if (good == 1 ? (next < low || next > high) : (next < 0x80 || next > 0xBF)) break;
      ++good;
    }
    if (length > 0 && good == length) {
      out.append(text.substr(i, length));
      i += length;
    } else {
      out += "\xEF\xBF\xBD";
      i += good > 0 ? good : 1;  // the longest start of a sequence counts as one
    }
  }
  return out;
}

std::optional<LanguageHypothesis> Cld2LanguageRecognizer::topHypothesis(std::string_view input) const {
  const std::string checked = wellFormedUtf8(input);
  const std::string_view text = checked;
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  CLD2::Language languages[3];
  int percents[3] = {0, 0, 0};
  double scores[3] = {0, 0, 0};
  int textBytes = 0;
  bool reliable = false;
  CLD2::ExtDetectLanguageSummary(text.data(), static_cast<int>(text.size()), /*is_plain_text=*/true,
                                 /*cld_hints=*/nullptr, /*flags=*/0, languages, percents, scores,
                                 /*resultchunkvector=*/nullptr, &textBytes, &reliable);
  const CLD2::Language top = languages[0];
  if (top == CLD2::UNKNOWN_LANGUAGE || top == CLD2::TG_UNKNOWN_LANGUAGE || percents[0] <= 0) return std::nullopt;
  double probability = percents[0] / 100.0;
  if (!reliable) probability /= 2;
  return LanguageHypothesis{CLD2::LanguageCode(top), probability};
}

const LanguageRecognizer& systemLanguageRecognizer() {
  static const Cld2LanguageRecognizer recognizer;
  return recognizer;
}

}  // namespace talvenor
