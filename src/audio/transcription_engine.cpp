#include "audio/transcription_engine.h"

#include "core/base/localization.h"

namespace talvenor {

std::string_view toString(RecognitionLanguage language) {
  switch (language) {
    case RecognitionLanguage::automatic: return "auto";
    case RecognitionLanguage::de: return "de";
    case RecognitionLanguage::en: return "en";
  }
  return "auto";
}

std::optional<RecognitionLanguage> recognitionLanguageFromString(std::string_view raw) {
  if (raw == "auto") return RecognitionLanguage::automatic;
  if (raw == "de") return RecognitionLanguage::de;
  if (raw == "en") return RecognitionLanguage::en;
  return std::nullopt;
}

std::string TranscriptionError::localizedDescription() const {
  if (kind_ == Kind::notReady) return localized("The speech recognition model is not loaded yet.");
  return message_;
}

}  // namespace talvenor
