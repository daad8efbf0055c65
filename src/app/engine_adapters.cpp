#include "app/engine_adapters.h"

#include "audio/downloading_speech_component.h"
#include "cleanup/download_errors.h"
#include "cleanup/mirror_downloader.h"
#include "core/base/localization.h"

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

ModelLoadError modelLoadError(const std::exception_ptr& error) {
  ModelLoadError out;
  switch (DownloadErrors::kind(error)) {
    case DownloadErrors::Kind::offline: out.kind = ModelLoadError::Kind::offline; break;
    case DownloadErrors::Kind::server: out.kind = ModelLoadError::Kind::server; break;
    case DownloadErrors::Kind::diskFull: out.kind = ModelLoadError::Kind::diskFull; break;
    case DownloadErrors::Kind::other: out.kind = ModelLoadError::Kind::other; break;
  }
  {
    // Only the log reads it.
    const EnglishForLog english;
    out.description = DownloadErrors::description(error);
  }
  out.message = DownloadErrors::message(error);
  return out;
}

ModelLoadError speechModelLoadError(const TranscriptionError& error) {
  ModelLoadError out = modelLoadError(std::make_exception_ptr(error));
  out.help = manualDownloadHelp(out.kind,
                                {{kRecognizerModel.file, kRecognizerModel.repository},
                                 {kDetectorModel.file, kDetectorModel.repository}},
                                modelsDirectory());
  return out;
}

std::string manualDownloadHelp(ModelLoadError::Kind kind, const std::vector<HostedModelFile>& files,
                               const std::filesystem::path& folder) {
  if (kind != ModelLoadError::Kind::offline && kind != ModelLoadError::Kind::server) return {};
  std::string list;
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i > 0) list += i + 1 == files.size() ? localized(" and ") : ", ";
    list += localizedFormat("%@ from %@", {files[i].file, files[i].repository});
  }
  return localizedFormat(
      "Without the download: put %@ into %@ or into a Hugging Face cache. A copy in the folder is checked with the "
      "model server once; a copy in the cache is checked without it.",
      {list, folder.string()});
}

CleanupEngineAdapter::CleanupEngineAdapter(std::shared_ptr<CleanupEngine> engine) : engine_(std::move(engine)) {}

void CleanupEngineAdapter::load(LoadProgress progress, LoadDone done) {
  worker_.submit([engine = engine_, progress = std::move(progress), done = std::move(done)] {
    std::optional<ModelLoadError> error;
    try {
      engine->load([&progress](double fraction) {
        if (progress) progress(fraction);
      });
    } catch (...) {
      error = modelLoadError(std::current_exception());
    }
    done(error);
  });
}

SpeechEngineAdapter::SpeechEngineAdapter(std::shared_ptr<ParakeetEngine> engine) : engine_(std::move(engine)) {}

void SpeechEngineAdapter::load(LoadProgress progress, LoadDone done) {
  // The engine loads on its own threads and answers on the main queue.
  engine_->load(std::move(progress), [done = std::move(done)](std::optional<TranscriptionError> error) {
    done(error ? std::optional<ModelLoadError>(speechModelLoadError(*error)) : std::nullopt);
  });
}

}  // namespace talvenor
