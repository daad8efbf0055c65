#pragma once
// The speech engine: finds the speech with the detector, mutes quiet
// background voices when asked, trims and pads the audio and has the
// recogniser transcribe it. Calls run one after another on the engine's own
// worker; results come back on the main queue. A model load runs beside the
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
#include "audio/transcription_engine.h"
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

  std::string displayName() const override { return displayName_; }
  void transcribe(std::vector<float> samples, RecognitionLanguage language, bool muteBackgroundVoices,
                  std::function<void(SpeechOutcome<std::string>)> done) override;
  void transcribeTimed(std::vector<float> samples, RecognitionLanguage language,
                       std::function<void(SpeechOutcome<std::optional<std::vector<TimedWord>>>)> done) override;
  void transcribeGated(std::vector<float> samples, RecognitionLanguage language, std::optional<float> speakerLevel,
                       std::function<void(SpeechOutcome<GatedTranscription>)> done) override;
  void detectSpeech(std::vector<float> samples, std::function<void(SpeechCheck)> done) override;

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
