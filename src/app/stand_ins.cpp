#include "app/stand_ins.h"

#include "core/base/localization.h"

namespace talvenor {

EngineOutcome UnavailableRecorder::start(FirstAudio) {
  return EngineOutcome::failed(localized("No microphone found."));
}

void UnavailableEngine::load(LoadProgress, LoadDone done) {
  done(ModelLoadError{ModelLoadError::Kind::other, reason_, reason_});
}

}  // namespace talvenor
