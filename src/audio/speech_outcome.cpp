#include "audio/speech_outcome.h"

#include "core/base/localization.h"

namespace talvenor {

std::string TranscriptionError::localizedDescription() const {
  if (kind_ == Kind::notReady) return localized("The speech recognition model is not loaded yet.");
  return message_;
}

}  // namespace talvenor
