#pragma once
#include <string>
#include <string_view>

#include "platform/language/language_recognizer.h"

namespace talvenor {

// The text with each ill-formed UTF-8 sequence (the longest start of one, or
// a single stray byte) replaced by U+FFFD; well-formed text comes back as is.
std::string wellFormedUtf8(std::string_view text);

// CLD2 (Compact Language Detector 2). Its answer for the text's top language
// is the share of the text it gave that language; an answer CLD2 itself marks
// unreliable counts at half that share, so it never passes a threshold above 0.5.
class Cld2LanguageRecognizer final : public LanguageRecognizer {
 public:
  std::optional<LanguageHypothesis> topHypothesis(std::string_view text) const override;
};

}  // namespace talvenor
