#include "audio/audio_recorder.h"

#include "core/base/localization.h"
#include "core/base/log.h"

namespace talvenor {
namespace {

constexpr std::size_t kResumeSilence = 4800;  // 0.3 s at the seam
constexpr double kSlowOperation = 0.5;

double secondsBetween(std::chrono::system_clock::time_point from, std::chrono::system_clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

// Runs `body`; an exception of the audio system becomes the recorder's own
// error, every other error passes unchanged.
void catchingEngineExceptions(const std::function<void()>& body) {
  try {
    body();
  } catch (const AudioEngineException& e) {
    const std::string text = e.what();
    throw AudioRecorderError::engineException(text.empty() ? "unknown exception" : text);
  }
}

std::string describe(const std::exception& e) {
  if (auto* localized = dynamic_cast<const LocalizedError*>(&e)) return localized->localizedDescription();
  return e.what();
}

}  // namespace

std::string AudioRecorderError::localizedDescription() const {
  switch (kind_) {
    case Kind::engineException: return localized("The microphone changed while dictation started. Please try again.");
    case Kind::noInputDevice: return localized("No microphone found.");
    case Kind::converterUnavailable: return localized("The microphone's audio format is not supported.");
  }
  return {};
}

AudioRecorder::AudioRecorder(AudioCaptureEngineFactory makeEngine, MainQueue& mainQueue, const WallClock& clock)
    : makeEngine_(std::move(makeEngine)), mainQueue_(mainQueue), clock_(clock), engine_(makeEngine_()) {
  observeConfigurationChanges();
}

AudioRecorder::~AudioRecorder() {
  *alive_ = false;
  if (engine_) {
    engine_->setConfigurationChangeHandler(nullptr);
    if (isRecording_) engine_->removeTap();
    engine_->stop();
  }
}

void AudioRecorder::observeConfigurationChanges() {
  const std::uint64_t generation = ++generation_;
  std::weak_ptr<bool> alive = alive_;
  MainQueue* queue = &mainQueue_;
  engine_->setConfigurationChangeHandler([this, alive, queue, generation] {
    // Hand the change to the main thread at once; the recorder may be gone by then.
    queue->post([this, alive, generation] {
      if (auto token = alive.lock(); token && *token) handleConfigurationChange(generation);
    });
  });
}

void AudioRecorder::handleConfigurationChange(std::uint64_t generation) {
  if (generation != generation_) return;  // an engine replaced meanwhile
  appLog().notice("audio configuration changed (recording: %{bool,public}d)", isRecording_);
  if (isBusy_) {
    needsRebuild_ = true;
    appLog().notice("audio configuration change during start, engine rebuilt with the next start");
    return;
  }
  if (isRecording_) {
    if (isRunningWithSameFormat()) {
      appLog().notice("audio configuration change ignored: engine running, same format");
      return;
    }
    needsRebuild_ = true;
    if (onInterrupted_) onInterrupted_();
    return;
  }
  rebuildEngine();
}

bool AudioRecorder::isRunningWithSameFormat() {
  if (!engine_->isRunning() || !tapFormat_) return false;
  const CaptureFormat now = engine_->inputFormat();
  return now.sampleRate == tapFormat_->sampleRate && now.channels == tapFormat_->channels;
}

void AudioRecorder::retireCurrentEngine() {
  engine_->setConfigurationChangeHandler(nullptr);
  auto retired = std::shared_ptr<AudioCaptureEngine>(std::move(engine_));
  if (isRecording_) retired->removeTap();
  retired->stop();
  std::weak_ptr<SerialWorker> worker = retired_;
  // Keep the old engine a second longer; it is released off the main thread.
  mainQueue_.postAfter(Seconds(1.0), [retired, worker]() mutable {
    if (auto w = worker.lock()) w->submit([retired]() mutable { retired.reset(); });
  });
}

void AudioRecorder::rebuildEngine() {
  retireCurrentEngine();
  engine_ = makeEngine_();
  needsRebuild_ = false;
  observeConfigurationChanges();
}

bool AudioRecorder::selectInputDevice(std::uint32_t device) {
  if (engine_->currentInputDevice() == device) return true;
  int status = 0;
  if (engine_->selectInputDevice(device, status)) return true;
  appLog().notice("selecting input device %{public}u failed: %{public}d", device, status);
  return false;
}

void AudioRecorder::verifyInputDevice() {
  if (!inputDevice_) return;
  const auto current = engine_->currentInputDevice();
  if (!current || *current == *inputDevice_) return;
  appLog().notice("engine runs on input %{public}u instead of %{public}u, selecting again", *current, *inputDevice_);
  selectInputDevice(*inputDevice_);
}

void AudioRecorder::start(Callback onFirstAudio, bool resetBuffer) {
  lastOnFirstAudio_ = onFirstAudio ? onFirstAudio : Callback([] {});
  if (resetBuffer) buffer_.reset();
  if (pausedSince_) buffer_.pause();
  if (inputDevice_ && !selectInputDevice(*inputDevice_)) rebuildEngine();

  const CaptureFormat input = engine_->inputFormat();
  if (!(input.sampleRate > 0) || input.channels == 0) throw AudioRecorderError::noInputDevice();
  if (!engine_->canDeliverTargetFormat()) throw AudioRecorderError::converterUnavailable();
  tapFormat_ = input;

  SampleBuffer* buffer = &buffer_;
  Callback firstAudio = lastOnFirstAudio_;
  try {
    catchingEngineExceptions([&] {
      engine_->removeTap();
      engine_->start([buffer, firstAudio](const float* samples, std::size_t count) {
        processCapturedChunk(samples, count, *buffer, firstAudio);
      });
    });
  } catch (...) {
    try {
      catchingEngineExceptions([&] { engine_->removeTap(); });
    } catch (...) {
    }
    throw;
  }

  isRecording_ = true;
  verifyInputDevice();
  if (resetBuffer || !startDate_) {
    const auto now = clock_.now();
    startDate_ = now;
    pausedTotal_ = 0;
    if (pausedSince_) pausedSince_ = now;
  }
}

void AudioRecorder::startWithRetry(Callback onFirstAudio) {
  if (needsRebuild_) rebuildEngine();
  try {
    start(onFirstAudio, true);
  } catch (const std::exception& e) {
    appLog().notice("recording start failed, rebuilding engine: %{public}s", [&] {
      const EnglishForLog english;
      return describe(e);
    }());
    rebuildEngine();
    start(onFirstAudio, true);
  }
}

bool AudioRecorder::performEngineOperation(const std::string& name, const std::function<void()>& body) {
  if (isBusy_) {
    appLog().notice("audio %{public}s skipped: engine busy", name);
    return false;
  }
  isBusy_ = true;
  const auto began = clock_.now();
  auto finish = [&] {
    isBusy_ = false;
    const double elapsed = secondsBetween(began, clock_.now());
    if (elapsed >= kSlowOperation) {
      appLog().notice("audio %{public}s took %{public}ldms", name, static_cast<long>(elapsed * 1000));
    }
  };
  try {
    catchingEngineExceptions(body);
  } catch (const AudioRecorderError& e) {
    if (e.kind() == AudioRecorderError::Kind::engineException) {
      appLog().notice("audio %{public}s raised an exception: %{public}s", name, e.text());
      needsRebuild_ = true;
    }
    finish();
    throw;
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return true;
}

void AudioRecorder::restart(Callback onFirstAudio) {
  if (isRecording_) {
    engine_->removeTap();
    engine_->stop();
    isRecording_ = false;
  }
  rebuildEngine();
  start(std::move(onFirstAudio), true);
}

void AudioRecorder::continueAfterRouteChange() {
  engine_->removeTap();
  engine_->stop();
  isRecording_ = false;
  rebuildEngine();
  start(lastOnFirstAudio_, false);
}

std::vector<float> AudioRecorder::stop() {
  // A continuation on a new route that failed leaves no engine running but
  // the recording open (its start date and samples kept): what was captured
  // before the change is still handed over.
  if (!isRecording_ && !startDate_) return {};
  if (isRecording_) {
    engine_->removeTap();
    engine_->stop();
  }
  isRecording_ = false;
  startDate_.reset();
  pausedTotal_ = 0;
  pausedSince_.reset();
  return buffer_.takeAll();
}

void AudioRecorder::pause() {
  if (!isRecording_ || pausedSince_) return;
  pausedSince_ = clock_.now();
  buffer_.pause();
}

void AudioRecorder::resume() {
  if (!pausedSince_) return;
  pausedTotal_ += secondsBetween(*pausedSince_, clock_.now());
  pausedSince_.reset();
  buffer_.resume(kResumeSilence);
}

double AudioRecorder::duration() const {
  if (!startDate_) return 0;
  const auto now = clock_.now();
  double running = secondsBetween(*startDate_, now) - pausedTotal_;
  if (pausedSince_) running -= secondsBetween(*pausedSince_, now);
  return running;
}

void AudioRecorder::setInputDevice(std::optional<std::uint32_t> device) {
  if (device == inputDevice_) return;
  inputDevice_ = device;
  if (!isRecording_ && !isBusy_) rebuildEngine();
  else needsRebuild_ = true;
}

}  // namespace talvenor
