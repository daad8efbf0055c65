#pragma once
// The speech-recognition component behind the engine: a recogniser and a
// voice-activity detector loaded from the models folder. The engine talks
// only to these interfaces; the whisper.cpp implementation lives in
// whisper_speech_component.h, tests use fakes.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/speech_outcome.h"

namespace talvenor {

enum class LanguageHint { none, german, english };

// One recognised token with its time in seconds from the first sample.
struct TokenTiming {
  std::string text;  // the token as the model spells it; a leading "▁" starts a word
  double start = 0;
  double end = 0;
  bool operator==(const TokenTiming&) const = default;
};

struct Recognition {
  std::string text;
  std::optional<std::vector<TokenTiming>> tokens;  // absent: no timings delivered
};

// A failure of the component (missing file, bad model, failed decoding).
class SpeechComponentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SpeechRecognizer {
 public:
  virtual ~SpeechRecognizer() = default;
  // Every call decodes with a fresh decoder state. Throws SpeechComponentError.
  virtual Recognition recognize(const std::vector<float>& samples, LanguageHint hint) = 0;
};

// A speech segment in seconds.
struct SpeechSegment {
  double start = 0;
  double end = 0;
};

class VoiceActivityDetector {
 public:
  virtual ~VoiceActivityDetector() = default;
  // Absent when the segmentation failed.
  virtual std::optional<std::vector<SpeechSegment>> segments(const std::vector<float>& samples) = 0;
};

// The segmentation settings the engine asks for.
struct VoiceActivitySettings {
  float threshold = 0.6f;
  double minSpeechSeconds = 0.2;
  double minSilenceSeconds = 0.75;
  double maxSpeechSeconds = 14.0;
  double speechPadSeconds = 0.2;
  float splitThreshold = 0.3f;
  float negativeThresholdOffset = 0.15f;
  double minSilenceAtMaxSpeechSeconds = 0.098;
  bool useMaxPossibleSilenceAtMaxSpeech = true;
};

using LoadProgress = std::function<void(double)>;

class SpeechComponent {
 public:
  virtual ~SpeechComponent() = default;
  // Loads the recogniser from `folder` (absent: the component's default
  // folder), reporting the fraction done. Throws SpeechComponentError.
  virtual std::unique_ptr<SpeechRecognizer> loadRecognizer(const std::optional<std::filesystem::path>& folder,
                                                           const LoadProgress& progress) = 0;
  // Throws SpeechComponentError when the detector cannot be made.
  virtual std::unique_ptr<VoiceActivityDetector> loadDetector(const std::optional<std::filesystem::path>& folder,
                                                              const VoiceActivitySettings& settings) = 0;
  // Ends a running load early (the engine is going away); a load that is
  // cut short fails. Does nothing unless the component downloads.
  virtual void cancel() {}
};

// Joins sub-word tokens into words: a token whose text begins with "▁"
// starts a new word, every other token (punctuation included) continues the
// word before it.
std::vector<TimedWord> mergeTokensIntoWords(const std::vector<TokenTiming>& tokens);

}  // namespace talvenor
