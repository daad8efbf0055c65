#pragma once
// The speech engine: finds the speech with the detector, mutes quiet
// background voices when asked, trims and pads the audio and has the
// recogniser transcribe it. Calls run one after another on the engine's own
// worker. The pipeline's interface blocks its (worker-thread) caller; the
// callback forms answer on the main queue. A model load runs beside the
// worker, so a recognition asked for meanwhile fails with `notReady` instead
// of waiting.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/speech_component.h"
#include "audio/speech_outcome.h"
#include "pipeline/engines.h"
#include "audio/voice_gate.h"
#include "core/base/main_queue.h"
#include "core/base/serial_worker.h"

namespace talvenor {

inline constexpr const char* kSpeechModelSubfolder = "parakeet-tdt-0.6b-v3-coreml";
inline constexpr const char* kVoiceActivitySubfolder = "vad";

// The folder named by TALVENOR_MODELS_DIR, taken as it stands; absent when unset.
std::optional<std::filesystem::path> speechModelsDirectoryOverride();

// Detector segments (seconds) as sample ranges inside `sampleCount` samples.
std::vector<SampleRange> speechRangesFromSegments(const std::vector<SpeechSegment>& segments,
                                                  std::size_t sampleCount);
// From the first range's start to the last range's end; an empty list means
// no speech: logs it and gives no samples.
std::vector<float> trimToSpeech(const std::vector<float>& samples, const std::vector<SampleRange>& ranges);
// 0.5 s of silence after the speech, and at least 1.0 s in all.
std::vector<float> padForRecognition(std::vector<float> samples);
LanguageHint languageHint(RecognitionLanguage language);

class ParakeetEngine final : public TranscriptionEngine {
 public:
  ParakeetEngine(MainQueue& mainQueue, std::shared_ptr<SpeechComponent> component,
                 std::string displayName = "Parakeet TDT v3");
  ~ParakeetEngine() override;
  ParakeetEngine(const ParakeetEngine&) = delete;
  ParakeetEngine& operator=(const ParakeetEngine&) = delete;

  // `progress` gets the fraction done (0 ... 1); `done` an error or nothing.
  void load(std::function<void(double)> progress, std::function<void(std::optional<TranscriptionError>)> done);
  // Absent: no voice-activity information (no detector, or it failed).
  void speechRanges(std::vector<float> samples, std::function<void(std::optional<std::vector<SampleRange>>)> done);

  // The pipeline's interface: blocking, from a worker thread; failures are
  // thrown as TranscriptionError.
  std::string displayName() const override { return displayName_; }
  std::string transcribe(const std::vector<float>& samples, RecognitionLanguage language,
                         bool muteBackgroundVoices) override;
  std::optional<std::vector<TimedWord>> transcribeTimed(const std::vector<float>& samples,
                                                        RecognitionLanguage language) override;
  GatedTranscript transcribeGated(const std::vector<float>& samples, RecognitionLanguage language,
                                  std::optional<double> speakerLevel) override;
  bool detectSpeech(const std::vector<float>& samples) noexcept override;

  // The same, answering on the main queue.
  void transcribe(std::vector<float> samples, RecognitionLanguage language, bool muteBackgroundVoices,
                  std::function<void(SpeechOutcome<std::string>)> done);
  void transcribeTimed(std::vector<float> samples, RecognitionLanguage language,
                       std::function<void(SpeechOutcome<std::optional<std::vector<TimedWord>>>)> done);
  void transcribeGated(std::vector<float> samples, RecognitionLanguage language, std::optional<double> speakerLevel,
                       std::function<void(SpeechOutcome<GatedTranscript>)> done);
  // Whether there is speech, with the samples trimmed to it (chunked dictation needs both).
  void detectSpeech(std::vector<float> samples, std::function<void(SpeechCheck)> done);
  SpeechCheck speechCheck(const std::vector<float>& samples);

  // Blocks until the calls submitted so far (and a running load) are done.
  void waitUntilIdle();

 private:
  using LoadDone = std::function<void(std::optional<TranscriptionError>)>;
  // These run on the worker.
  std::optional<std::vector<SampleRange>> rangesOf(const std::vector<float>& samples);
  SpeechOutcome<std::string> transcribeNow(const std::vector<float>& samples, RecognitionLanguage language,
                                           bool muteBackgroundVoices);
  SpeechOutcome<std::optional<std::vector<TimedWord>>> transcribeTimedNow(std::vector<float> samples,
                                                                          RecognitionLanguage language);
  SpeechOutcome<GatedTranscript> transcribeGatedNow(std::vector<float> samples, RecognitionLanguage language,
                                                    std::optional<double> speakerLevel);
  SpeechCheck speechCheckNow(std::vector<float> samples);
  // Runs `work` on the worker and waits for it (at once when already there).
  template <class T>
  T onWorker(std::function<T()> work);
  void startLoad(std::function<void(double)> progress);
  void finishLoad(std::shared_ptr<SpeechRecognizer> recognizer, std::shared_ptr<VoiceActivityDetector> detector,
                  std::optional<TranscriptionError> error);

  MainQueue& mainQueue_;
  std::shared_ptr<SpeechComponent> component_;
  const std::string displayName_;
  // Touched only on the worker.
  std::shared_ptr<SpeechRecognizer> recognizer_;
  std::shared_ptr<VoiceActivityDetector> detector_;
  bool loading_ = false;
  std::vector<LoadDone> loadWaiters_;
  // The worker outlives the loader, which hands its result to the worker.
  SerialWorker worker_{"speech-engine"};
  SerialWorker loader_{"speech-model-load"};
};

}  // namespace talvenor
