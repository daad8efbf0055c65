#pragma once
// Which language a text is written in: the system's language recogniser.
// Implementations: Cld2LanguageRecognizer (the program), FakeLanguageRecognizer
// (tests). Every implementation must be safe to call from any thread.
#include <optional>
#include <string>
#include <string_view>

namespace talvenor {

struct LanguageHypothesis {
  std::string code;          // ISO 639-1 where one exists ("de", "en", "fr")
  double probability = 0.0;  // 0 ... 1
};

class LanguageRecognizer {
 public:
  virtual ~LanguageRecognizer() = default;
  // The single most likely language of the whole text, or nothing when the
  // recogniser cannot tell.
  virtual std::optional<LanguageHypothesis> topHypothesis(std::string_view text) const = 0;
};

// The recogniser the program uses (CLD2), created once.
const LanguageRecognizer& systemLanguageRecognizer();

}  // namespace talvenor
