#pragma once
// The audio subsystem's recorder and speech engine as the application state
// drives them: each recorder operation through the busy guard with its
// outcome as a value, and the speech model load with its error in the form
// the state shows. The engines keep their own threads; answers come back on
// the main queue.
#include <exception>
#include <filesystem>
#include <memory>

#include "audio/audio_recorder.h"
#include "audio/chunked_dictation.h"
#include "audio/parakeet_engine.h"
#include "core/base/serial_worker.h"
#include "services/services.h"
#include "pipeline/engines.h"

namespace talvenor {

class RecorderAdapter final : public RecorderControl {
 public:
  explicit RecorderAdapter(std::unique_ptr<AudioRecorder> recorder);

  bool isRecording() const override { return recorder_->isRecording(); }
  bool isBusy() const override { return recorder_->isBusy(); }
  float level() const override { return recorder_->level(); }
  void setInputDevice(std::optional<std::uint32_t> id) override { recorder_->setInputDevice(id); }
  void markNeedsRebuild() override { recorder_->setNeedsRebuild(true); }
  void rebuildEngine() override { recorder_->rebuildEngine(); }
  void setOnInterrupted(std::function<void()> handler) override { recorder_->setOnInterrupted(std::move(handler)); }

  EngineOutcome start(FirstAudio onFirstAudio) override;
  EngineOutcome restart(FirstAudio onFirstAudio) override;
  EngineOutcome continueAfterRouteChange() override;
  std::vector<float> stop() override { return recorder_->stop(); }
  void pause() override { recorder_->pause(); }
  void resume() override { recorder_->resume(); }
  double duration() const override { return recorder_->duration(); }
  bool firstAudioDelivered() const override { return recorder_->audioDelivered(); }
  std::vector<float> samplesSoFar() const override { return recorder_->samplesSoFar(); }

  AudioRecorder& recorder() { return *recorder_; }

 private:
  EngineOutcome run(const std::string& name, const std::function<void()>& body);

  std::unique_ptr<AudioRecorder> recorder_;
};

class SpeechEngineAdapter final : public SpeechEngineControl {
 public:
  explicit SpeechEngineAdapter(std::shared_ptr<ParakeetEngine> engine);

  std::string displayName() const override { return engine_->displayName(); }
  void load(LoadProgress progress, LoadDone done) override;
  std::shared_ptr<TranscriptionEngine> recognizer() const override { return engine_; }

  // Shared with the dictation pipeline, which recognises through it.
  const std::shared_ptr<ParakeetEngine>& engine() const { return engine_; }

 private:
  std::shared_ptr<ParakeetEngine> engine_;
};

// The audio subsystem's chunked dictation as the state drives it.
class ChunkedDictationAdapter final : public SectionDictation {
 public:
  ChunkedDictationAdapter(const DictationPipeline& pipeline, const PipelineOptions& options)
      : chunked_(pipeline, options) {}
  void feed(const std::vector<float>& samples) override { chunked_.feed(samples); }
  DictationResult finish(const std::vector<float>& samples) override { return chunked_.finish(samples); }
  void close() override { chunked_.close(); }

 private:
  ChunkedDictation chunked_;
};

// A clean-up engine loaded on a thread of its own; progress and the outcome
// arrive from that thread (the state moves them to the main thread).
class CleanupEngineAdapter final : public CleanupEngineControl {
 public:
  explicit CleanupEngineAdapter(std::shared_ptr<CleanupEngine> engine);

  std::string displayName() const override { return engine_->displayName(); }
  void load(LoadProgress progress, LoadDone done) override;
  // Shared with the dictation pipeline, which asks it for rewrites.
  std::shared_ptr<CleanupEngine> generator() const override { return engine_; }
  const std::shared_ptr<CleanupEngine>& engine() const { return engine_; }

 private:
  std::shared_ptr<CleanupEngine> engine_;
  SerialWorker worker_{"cleanup-model-load"};
};

// A failed model load as the state shows it: the kind (offline, server, disk
// full, other) found anywhere in the error's chain of causes, the error's
// own sentence for the log, and what the user is told.
ModelLoadError modelLoadError(const std::exception_ptr& error);
// The same for the speech engine's error, which carries its cause.
ModelLoadError speechModelLoadError(const TranscriptionError& error);

// A model file of the model host: its name and repository.
struct HostedModelFile {
  std::string file;
  std::string repository;
};
// How to do without a download that failed: which files to fetch by hand
// and where they go. Empty unless the network or the server failed.
std::string manualDownloadHelp(ModelLoadError::Kind kind, const std::vector<HostedModelFile>& files,
                               const std::filesystem::path& folder);

}  // namespace talvenor
