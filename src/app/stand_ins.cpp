#include "app/stand_ins.h"

namespace talvenor {

void UnavailableEngine::load(LoadProgress, LoadDone done) {
  done(ModelLoadError{ModelLoadError::Kind::other, reason_, reason_});
}

}  // namespace talvenor
