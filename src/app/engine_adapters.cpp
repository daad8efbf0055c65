#include "app/engine_adapters.h"

namespace talvenor {
namespace {

std::string describe(const std::exception& e) {
  if (auto* localized = dynamic_cast<const LocalizedError*>(&e)) return localized->localizedDescription();
  return e.what();
}

}  // namespace

RecorderAdapter::RecorderAdapter(std::unique_ptr<AudioRecorder> recorder) : recorder_(std::move(recorder)) {}

EngineOutcome RecorderAdapter::run(const std::string& name, const std::function<void()>& body) {
  try {
    if (!recorder_->performEngineOperation(name, body)) return EngineOutcome::skipped();
  } catch (const std::exception& e) {
    return EngineOutcome::failed(describe(e));
  } catch (...) {
    return EngineOutcome::failed(AudioRecorderError::engineException("unknown exception").localizedDescription());
  }
  return EngineOutcome::done();
}

EngineOutcome RecorderAdapter::start(FirstAudio onFirstAudio) {
  return run("start", [&] { recorder_->startWithRetry(std::move(onFirstAudio)); });
}

EngineOutcome RecorderAdapter::restart(FirstAudio onFirstAudio) {
  return run("restart", [&] { recorder_->restart(std::move(onFirstAudio)); });
}

EngineOutcome RecorderAdapter::continueAfterRouteChange() {
  return run("continue after route change", [&] { recorder_->continueAfterRouteChange(); });
}

ModelLoadError speechModelLoadError(const TranscriptionError& error) {
  const std::string text = error.localizedDescription();
  return ModelLoadError{ModelLoadError::Kind::other, text, text};
}

SpeechEngineAdapter::SpeechEngineAdapter(std::shared_ptr<ParakeetEngine> engine) : engine_(std::move(engine)) {}

void SpeechEngineAdapter::load(LoadProgress progress, LoadDone done) {
  // The engine loads on its own threads and answers on the main queue.
  engine_->load(std::move(progress), [done = std::move(done)](std::optional<TranscriptionError> error) {
    done(error ? std::optional<ModelLoadError>(speechModelLoadError(*error)) : std::nullopt);
  });
}

}  // namespace talvenor
