#pragma once
// What the dictation core and the text pipeline see of a speech engine. This
// header pulls in no speech library, so code that only transcribes can depend
// on it alone.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/errors.h"
#include "core/types/settings_types.h"

namespace talvenor {

// A recognised word; seconds counted from the first sample handed in.
struct TimedWord {
  std::string text;
  double start = 0;
  double end = 0;
  bool operator==(const TimedWord&) const = default;
};

// Why a recognition failed. `notReady` is the engine's own case; failures of
// the recogniser pass through as `component` with the component's message.
class TranscriptionError final : public LocalizedError {
 public:
  enum class Kind { notReady, component };
  static TranscriptionError notReady() { return TranscriptionError(Kind::notReady, {}); }
  static TranscriptionError component(std::string message) {
    return TranscriptionError(Kind::component, std::move(message));
  }
  Kind kind() const { return kind_; }
  const std::string& message() const { return message_; }
  std::string localizedDescription() const override;
  bool operator==(const TranscriptionError& o) const { return kind_ == o.kind_ && message_ == o.message_; }

 private:
  TranscriptionError(Kind k, std::string m) : kind_(k), message_(std::move(m)) {}
  Kind kind_;
  std::string message_;
};

// A value or the error that took its place.
template <class T>
class SpeechOutcome {
 public:
  SpeechOutcome(T value) : value_(std::move(value)) {}  // NOLINT: implicit on purpose
  SpeechOutcome(TranscriptionError error) : error_(std::move(error)) {}  // NOLINT
  bool ok() const { return value_.has_value(); }
  const T& value() const { return *value_; }
  T& value() { return *value_; }
  const TranscriptionError& error() const { return *error_; }

 private:
  std::optional<T> value_;
  std::optional<TranscriptionError> error_;
};

struct GatedTranscription {
  std::optional<std::vector<TimedWord>> words;  // absent: the recogniser gave no timings
  std::optional<float> speakerLevel;           // dB
  double mutedSeconds = 0;
};

struct SpeechCheck {
  bool hasSpeech = false;
  std::vector<float> samples;  // trimmed to the speech
};

// All samples are 16 kHz mono floats. Every operation but `displayName`
// answers later, on the main queue the engine was made with.
class TranscriptionEngine {
 public:
  virtual ~TranscriptionEngine() = default;

  virtual std::string displayName() const = 0;
  // Empty text when there is no speech.
  virtual void transcribe(std::vector<float> samples, RecognitionLanguage language, bool muteBackgroundVoices,
                          std::function<void(SpeechOutcome<std::string>)> done) = 0;
  // Absent words: the recogniser delivered no timings (not the same as none heard).
  virtual void transcribeTimed(std::vector<float> samples, RecognitionLanguage language,
                               std::function<void(SpeechOutcome<std::optional<std::vector<TimedWord>>>)> done) = 0;
  virtual void transcribeGated(std::vector<float> samples, RecognitionLanguage language,
                               std::optional<float> speakerLevel,
                               std::function<void(SpeechOutcome<GatedTranscription>)> done) = 0;
  // Never fails.
  virtual void detectSpeech(std::vector<float> samples, std::function<void(SpeechCheck)> done) = 0;
};

}  // namespace talvenor
