#pragma once
// Records the microphone for one dictation at a time: start with one retry,
// stop with the samples, pause and resume for hands-free dictation, the
// recording length without pauses, the input device, a busy guard around
// engine operations, engine replacement after configuration changes and
// continuation of a running recording on a new route. Main thread only,
// except the chunk handler and the first-audio callback (audio thread).
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/sample_buffer.h"
#include "core/base/clock.h"
#include "core/base/errors.h"
#include "core/base/main_queue.h"
#include "core/base/serial_worker.h"
#include "platform/audio_capture/audio_capture.h"

namespace talvenor {

class AudioRecorderError final : public std::exception, public LocalizedError {
 public:
  enum class Kind { engineException, noInputDevice, converterUnavailable };
  static AudioRecorderError engineException(std::string text) { return {Kind::engineException, std::move(text)}; }
  static AudioRecorderError noInputDevice() { return {Kind::noInputDevice, {}}; }
  static AudioRecorderError converterUnavailable() { return {Kind::converterUnavailable, {}}; }

  Kind kind() const { return kind_; }
  // The exception's text, for the log only.
  const std::string& text() const { return text_; }
  std::string localizedDescription() const override;
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  AudioRecorderError(Kind k, std::string t) : kind_(k), text_(std::move(t)) {}
  Kind kind_;
  std::string text_;
};

class AudioRecorder {
 public:
  using Callback = std::function<void()>;
  AudioRecorder(AudioCaptureEngineFactory makeEngine, MainQueue& mainQueue, const WallClock& clock);
  ~AudioRecorder();
  AudioRecorder(const AudioRecorder&) = delete;
  AudioRecorder& operator=(const AudioRecorder&) = delete;

  // Fresh start with one retry after an engine rebuild.
  void startWithRetry(Callback onFirstAudio);
  void start(Callback onFirstAudio, bool resetBuffer);
  // The no-audio watchdog's restart: a new engine and a fresh recording.
  void restart(Callback onFirstAudio);
  // Keeps the samples, dates and pause; only the engine is new.
  void continueAfterRouteChange();
  // The busy guard. Returns false when the operation was skipped because
  // another one runs: the caller must not take that for a started recording.
  [[nodiscard]] bool performEngineOperation(const std::string& name, const std::function<void()>& body);

  // Every sample of the open recording, also when a failed continuation
  // left it without a running engine; nothing when none is open.
  std::vector<float> stop();
  void pause();
  void resume();
  double duration() const;
  float level() const { return buffer_.level(); }
  bool audioDelivered() const { return buffer_.delivered(); }
  // Every sample of the running recording so far; it goes on recording.
  std::vector<float> samplesSoFar() const { return buffer_.copyAll(); }
  bool isRecording() const { return isRecording_; }
  // An engine operation runs inside performEngineOperation.
  bool isBusy() const { return isBusy_; }
  bool isPaused() const { return pausedSince_.has_value(); }

  std::optional<std::uint32_t> inputDevice() const { return inputDevice_; }
  void setInputDevice(std::optional<std::uint32_t> device);
  bool needsRebuild() const { return needsRebuild_; }
  void setNeedsRebuild(bool value) { needsRebuild_ = value; }
  void rebuildEngine();
  void setOnInterrupted(Callback handler) { onInterrupted_ = std::move(handler); }

  // For tests: the current engine and the buffer.
  AudioCaptureEngine& engine() { return *engine_; }
  SampleBuffer& buffer() { return buffer_; }

 private:
  using TimePoint = std::chrono::system_clock::time_point;
  void observeConfigurationChanges();
  void handleConfigurationChange(std::uint64_t generation);
  bool isRunningWithSameFormat();
  bool selectInputDevice(std::uint32_t device);
  void verifyInputDevice();
  void retireCurrentEngine();

  AudioCaptureEngineFactory makeEngine_;
  MainQueue& mainQueue_;
  const WallClock& clock_;
  std::unique_ptr<AudioCaptureEngine> engine_;
  std::uint64_t generation_ = 0;  // which engine the configuration handler watches
  SampleBuffer buffer_;
  bool isRecording_ = false;
  std::optional<TimePoint> startDate_;
  double pausedTotal_ = 0;
  std::optional<TimePoint> pausedSince_;
  bool needsRebuild_ = false;
  std::optional<CaptureFormat> tapFormat_;
  Callback lastOnFirstAudio_ = [] {};
  bool isBusy_ = false;
  std::optional<std::uint32_t> inputDevice_;
  Callback onInterrupted_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Replaced engines are released here, a second after their replacement.
  std::shared_ptr<SerialWorker> retired_ = std::make_shared<SerialWorker>("audio-retired-engines");
};

}  // namespace talvenor
