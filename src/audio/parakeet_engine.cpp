#include "audio/parakeet_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>

#include "core/base/localization.h"
#include "core/base/log.h"

namespace talvenor {
namespace {

constexpr double kRate = 16000;
constexpr std::size_t kTail = 8000;        // 0.5 s
constexpr std::size_t kShortest = 16000;   // 1.0 s

std::string oneDecimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

std::string trimmed(const std::string& text) {
  const char* space = " \t\n\r\v\f";
  const auto first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(space);
  return text.substr(first, last - first + 1);
}

std::size_t toSampleIndex(double seconds, std::size_t count) {
  const double position = std::trunc(seconds * kRate);
  if (!(position > 0)) return 0;  // negative or not a number
  if (position >= static_cast<double>(count)) return count;
  return static_cast<std::size_t>(position);
}

}  // namespace

std::optional<std::filesystem::path> speechModelsDirectoryOverride() {
  const char* value = std::getenv("TALVENOR_MODELS_DIR");
  if (value == nullptr) return std::nullopt;
  return std::filesystem::path(value);
}

std::vector<SampleRange> speechRangesFromSegments(const std::vector<SpeechSegment>& segments,
                                                  std::size_t sampleCount) {
  std::vector<SampleRange> ranges;
  for (const auto& segment : segments) {
    SampleRange range{toSampleIndex(segment.start, sampleCount), toSampleIndex(segment.end, sampleCount)};
    if (range.lower < range.upper) ranges.push_back(range);
  }
  return ranges;
}

std::vector<float> trimToSpeech(const std::vector<float>& samples, const std::vector<SampleRange>& ranges) {
  if (ranges.empty()) {
    appLog().notice("vad: no speech in %{public}ss", oneDecimal(static_cast<double>(samples.size()) / kRate));
    return {};
  }
  const std::size_t from = std::min(ranges.front().lower, samples.size());
  const std::size_t to = std::min(ranges.back().upper, samples.size());
  if (from >= to) return samples;
  return std::vector<float>(samples.begin() + static_cast<std::ptrdiff_t>(from),
                            samples.begin() + static_cast<std::ptrdiff_t>(to));
}

std::vector<float> padForRecognition(std::vector<float> samples) {
  samples.resize(std::max(samples.size() + kTail, kShortest), 0.0f);
  return samples;
}

LanguageHint languageHint(RecognitionLanguage language) {
  switch (language) {
    case RecognitionLanguage::de: return LanguageHint::german;
    case RecognitionLanguage::en: return LanguageHint::english;
    case RecognitionLanguage::automatic: break;
  }
  return LanguageHint::none;
}

ParakeetEngine::ParakeetEngine(MainQueue& mainQueue, std::shared_ptr<SpeechComponent> component,
                               std::string displayName)
    : mainQueue_(mainQueue), component_(std::move(component)), displayName_(std::move(displayName)) {}

ParakeetEngine::~ParakeetEngine() {
  // A model download in progress would otherwise hold the program's exit.
  component_->cancel();
  loader_.waitUntilIdle();
  worker_.waitUntilIdle();
}

void ParakeetEngine::waitUntilIdle() {
  worker_.waitUntilIdle();
  loader_.waitUntilIdle();
  worker_.waitUntilIdle();
}

void ParakeetEngine::load(std::function<void(double)> progress, LoadDone done) {
  worker_.submit([this, progress = std::move(progress), done = std::move(done)]() mutable {
    if (recognizer_) {
      mainQueue_.post([done = std::move(done)] { done(std::nullopt); });
      return;
    }
    loadWaiters_.push_back(std::move(done));
    if (loading_) return;
    loading_ = true;
    startLoad(std::move(progress));
  });
}

void ParakeetEngine::startLoad(std::function<void(double)> progress) {
  const auto override = speechModelsDirectoryOverride();
  std::optional<std::filesystem::path> speechFolder, detectorFolder;
  if (override) {
    speechFolder = *override / kSpeechModelSubfolder;
    detectorFolder = *override / kVoiceActivitySubfolder;
  }
  loader_.submit([this, speechFolder, detectorFolder, progress = std::move(progress)] {
    LoadProgress report = [this, progress](double fraction) {
      if (progress) mainQueue_.post([progress, fraction] { progress(fraction); });
    };
    std::shared_ptr<SpeechRecognizer> recognizer;
    std::shared_ptr<VoiceActivityDetector> detector;
    std::optional<TranscriptionError> error;
    try {
      recognizer = component_->loadRecognizer(speechFolder, report);
    } catch (const LocalizedError& e) {
      error = TranscriptionError::component(e.localizedDescription(), std::current_exception());
    } catch (const std::exception& e) {
      error = TranscriptionError::component(e.what(), std::current_exception());
    }
    if (recognizer) {
      // Without a detector the engine still works, only without trimming and gate.
      try {
        detector = component_->loadDetector(detectorFolder, VoiceActivitySettings{});
      } catch (const std::exception&) {
        detector.reset();
      }
    }
    worker_.submit([this, recognizer, detector, error] { finishLoad(recognizer, detector, error); });
  });
}

void ParakeetEngine::finishLoad(std::shared_ptr<SpeechRecognizer> recognizer,
                                std::shared_ptr<VoiceActivityDetector> detector,
                                std::optional<TranscriptionError> error) {
  loading_ = false;
  if (recognizer) {
    recognizer_ = std::move(recognizer);
    detector_ = std::move(detector);
  }
  auto waiters = std::move(loadWaiters_);
  loadWaiters_.clear();
  for (auto& done : waiters) {
    mainQueue_.post([done = std::move(done), error] { done(error); });
  }
}

std::optional<std::vector<SampleRange>> ParakeetEngine::rangesOf(const std::vector<float>& samples) {
  if (!detector_) return std::nullopt;
  std::optional<std::vector<SpeechSegment>> segments;
  try {
    segments = detector_->segments(samples);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (!segments) return std::nullopt;
  return speechRangesFromSegments(*segments, samples.size());
}

void ParakeetEngine::speechRanges(std::vector<float> samples,
                                  std::function<void(std::optional<std::vector<SampleRange>>)> done) {
  worker_.submit([this, samples = std::move(samples), done = std::move(done)]() mutable {
    auto ranges = rangesOf(samples);
    mainQueue_.post([done = std::move(done), ranges = std::move(ranges)]() mutable { done(std::move(ranges)); });
  });
}

SpeechOutcome<std::string> ParakeetEngine::transcribeNow(const std::vector<float>& samples,
                                                         RecognitionLanguage language, bool muteBackgroundVoices) {
  if (!recognizer_) return TranscriptionError::notReady();
  const auto ranges = rangesOf(samples);
  std::vector<float> audio;
  if (!ranges) {
    audio = samples;
  } else if (muteBackgroundVoices && !ranges->empty()) {
    auto gated = applyVoiceGate(samples, *ranges, std::nullopt);
    if (gated.mutedStretches > 0 && gated.speakerLevel) {
      appLog().notice("voice gate: muted %{public}ld stretches %{public}ss level=%{public}lddB",
                      static_cast<long>(gated.mutedStretches), oneDecimal(gated.mutedSeconds),
                      static_cast<long>(std::lround(*gated.speakerLevel)));
    }
    audio = trimToSpeech(gated.samples, *ranges);
  } else {
    audio = trimToSpeech(samples, *ranges);
  }
  if (audio.empty()) return std::string();
  try {
    auto recognition = recognizer_->recognize(padForRecognition(std::move(audio)), languageHint(language));
    return trimmed(recognition.text);
  } catch (const std::exception& e) {
    return TranscriptionError::component(e.what());
  }
}

SpeechOutcome<std::optional<std::vector<TimedWord>>> ParakeetEngine::transcribeTimedNow(
    std::vector<float> samples, RecognitionLanguage language) {
  if (!recognizer_) return TranscriptionError::notReady();
  if (samples.size() < kShortest) samples.resize(kShortest, 0.0f);
  try {
    auto recognition = recognizer_->recognize(samples, languageHint(language));
    if (!recognition.tokens) return std::optional<std::vector<TimedWord>>();
    return std::optional<std::vector<TimedWord>>(mergeTokensIntoWords(*recognition.tokens));
  } catch (const std::exception& e) {
    return TranscriptionError::component(e.what());
  }
}

void ParakeetEngine::transcribe(std::vector<float> samples, RecognitionLanguage language, bool muteBackgroundVoices,
                                std::function<void(SpeechOutcome<std::string>)> done) {
  worker_.submit([this, samples = std::move(samples), language, muteBackgroundVoices,
                  done = std::move(done)]() mutable {
    auto outcome = transcribeNow(samples, language, muteBackgroundVoices);
    mainQueue_.post([done = std::move(done), outcome = std::move(outcome)]() mutable { done(std::move(outcome)); });
  });
}

void ParakeetEngine::transcribeTimed(std::vector<float> samples, RecognitionLanguage language,
                                     std::function<void(SpeechOutcome<std::optional<std::vector<TimedWord>>>)> done) {
  worker_.submit([this, samples = std::move(samples), language, done = std::move(done)]() mutable {
    auto outcome = transcribeTimedNow(std::move(samples), language);
    mainQueue_.post([done = std::move(done), outcome = std::move(outcome)]() mutable { done(std::move(outcome)); });
  });
}

SpeechOutcome<GatedTranscript> ParakeetEngine::transcribeGatedNow(std::vector<float> samples,
                                                                  RecognitionLanguage language,
                                                                  std::optional<double> speakerLevel) {
  const auto ranges = rangesOf(samples);
  GatedTranscript gated;
  gated.speakerLevel = speakerLevel;
  if (ranges && !ranges->empty()) {
    std::optional<float> level;
    if (speakerLevel) level = static_cast<float>(*speakerLevel);
    auto result = applyVoiceGate(samples, *ranges, level);
    samples = std::move(result.samples);
    gated.speakerLevel.reset();
    if (result.speakerLevel) gated.speakerLevel = *result.speakerLevel;
    gated.mutedSeconds = result.mutedSeconds;
  }
  auto words = transcribeTimedNow(std::move(samples), language);
  if (!words.ok()) return words.error();
  gated.words = std::move(words.value());
  return gated;
}

SpeechCheck ParakeetEngine::speechCheckNow(std::vector<float> samples) {
  const auto ranges = rangesOf(samples);
  SpeechCheck check;
  check.samples = ranges ? trimToSpeech(samples, *ranges) : std::move(samples);
  check.hasSpeech = !check.samples.empty();
  return check;
}

void ParakeetEngine::transcribeGated(std::vector<float> samples, RecognitionLanguage language,
                                     std::optional<double> speakerLevel,
                                     std::function<void(SpeechOutcome<GatedTranscript>)> done) {
  worker_.submit([this, samples = std::move(samples), language, speakerLevel, done = std::move(done)]() mutable {
    auto outcome = transcribeGatedNow(std::move(samples), language, speakerLevel);
    mainQueue_.post([done = std::move(done), outcome = std::move(outcome)]() mutable { done(std::move(outcome)); });
  });
}

void ParakeetEngine::detectSpeech(std::vector<float> samples, std::function<void(SpeechCheck)> done) {
  worker_.submit([this, samples = std::move(samples), done = std::move(done)]() mutable {
    auto check = speechCheckNow(std::move(samples));
    mainQueue_.post([done = std::move(done), check = std::move(check)]() mutable { done(std::move(check)); });
  });
}

template <class T>
T ParakeetEngine::onWorker(std::function<T()> work) {
  if (worker_.onWorkerThread()) return work();
  std::promise<T> answer;
  auto future = answer.get_future();
  worker_.submit([&] {
    try {
      answer.set_value(work());
    } catch (...) {
      answer.set_exception(std::current_exception());
    }
  });
  return future.get();
}

namespace {
template <class T>
T valueOrThrow(SpeechOutcome<T> outcome) {
  if (!outcome.ok()) throw outcome.error();
  return std::move(outcome.value());
}
}  // namespace

std::string ParakeetEngine::transcribe(const std::vector<float>& samples, RecognitionLanguage language,
                                       bool muteBackgroundVoices) {
  return valueOrThrow(onWorker<SpeechOutcome<std::string>>(
      [&] { return transcribeNow(samples, language, muteBackgroundVoices); }));
}

std::optional<std::vector<TimedWord>> ParakeetEngine::transcribeTimed(const std::vector<float>& samples,
                                                                      RecognitionLanguage language) {
  return valueOrThrow(onWorker<SpeechOutcome<std::optional<std::vector<TimedWord>>>>(
      [&] { return transcribeTimedNow(samples, language); }));
}

GatedTranscript ParakeetEngine::transcribeGated(const std::vector<float>& samples, RecognitionLanguage language,
                                                std::optional<double> speakerLevel) {
  return valueOrThrow(onWorker<SpeechOutcome<GatedTranscript>>(
      [&] { return transcribeGatedNow(samples, language, speakerLevel); }));
}

bool ParakeetEngine::detectSpeech(const std::vector<float>& samples) noexcept {
  try {
    return onWorker<SpeechCheck>([&] { return speechCheckNow(samples); }).hasSpeech;
  } catch (...) {
    return !samples.empty();
  }
}

SpeechCheck ParakeetEngine::speechCheck(const std::vector<float>& samples) {
  return onWorker<SpeechCheck>([&] { return speechCheckNow(samples); });
}

std::vector<TimedWord> mergeTokensIntoWords(const std::vector<TokenTiming>& tokens) {
  static const std::string kWordStart = "\xE2\x96\x81";  // "▁"
  std::vector<TimedWord> words;
  for (const auto& token : tokens) {
    std::string text = token.text;
    bool startsWord = text.rfind(kWordStart, 0) == 0;
    if (startsWord) text.erase(0, kWordStart.size());
    if (startsWord || words.empty()) {
      if (text.empty() && startsWord) {
        // A bare word separator: the next token begins the word.
        words.push_back(TimedWord{"", token.start, token.end});
        continue;
      }
      words.push_back(TimedWord{text, token.start, token.end});
    } else {
      if (words.back().text.empty()) words.back().start = token.start;
      words.back().text += text;
      words.back().end = std::max(words.back().end, token.end);
    }
  }
  std::erase_if(words, [](const TimedWord& w) { return w.text.empty(); });
  return words;
}

}  // namespace talvenor
