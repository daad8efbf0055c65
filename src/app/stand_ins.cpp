#include "app/stand_ins.h"

#include <cstdlib>
#include <filesystem>

#include "core/base/localization.h"

namespace talvenor {

EngineOutcome UnavailableRecorder::start(FirstAudio) {
  return EngineOutcome::failed(localized("No microphone found."));
}

void UnavailableEngine::load(LoadProgress, LoadDone done) {
  done(ModelLoadError{ModelLoadError::Kind::other, reason_, reason_});
}

bool StandInPermissionProbe::microphoneAuthorized() {
  if (const char* server = std::getenv("PULSE_SERVER"); server && *server) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || !*runtime) return false;
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(runtime) / "pulse" / "native", ec);
}

bool StandInPermissionProbe::inputMonitoringGranted() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

std::string StandInPermissionProbe::programPath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("?") : path.string();
}

}  // namespace talvenor
