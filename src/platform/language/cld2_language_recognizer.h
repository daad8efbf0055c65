#pragma once
#include <string>
#include <string_view>

#include "platform/language/language_recognizer.h"

namespace talvenor {

// CLD2 (Compact Language Detector 2). Its answer for the text's top language
// is the share of the text it gave that language; an answer CLD2 itself marks
// unreliable counts at half that share, so it never passes a threshold above 0.5.
class Cld2LanguageRecognizer final : public LanguageRecognizer {
 public:
  std::optional<LanguageHypothesis> topHypothesis(std::string_view text) const override;
};

}  // namespace talvenor
