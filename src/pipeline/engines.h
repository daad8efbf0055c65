#pragma once
// The two engines the dictation pipeline reaches: a speech engine and a
// clean-up (language-model) engine. Engine-free: the real engines implement
// these interfaces in their own libraries.
//
// The operations are blocking calls made from a worker thread, never from the
// main thread; an engine serialises its own calls. Failures are thrown as
// exceptions; `describeError` turns one into the sentence that logs and
// `llmFailure` carry (a `LocalizedError`'s description, else what()).
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/cancellation.h"
#include "core/types/settings_types.h"

namespace talvenor {

// A recognised word with its start and end in seconds, counted from the first
// sample handed to the recogniser.
struct TimedWord {
  std::string text;
  double start = 0;
  double end = 0;
  bool operator==(const TimedWord&) const = default;
};

// What a gated recognition returns: the words (absent differs from empty),
// the speaker level it settled on and the seconds it muted.
struct GatedTranscript {
  std::optional<std::vector<TimedWord>> words;
  std::optional<double> speakerLevel;
  double mutedSeconds = 0;
};

class TranscriptionEngine {
 public:
  virtual ~TranscriptionEngine() = default;
  virtual std::string displayName() const = 0;
  // 16 kHz mono samples -> text; the empty text when there is no speech. May throw.
  virtual std::string transcribe(const std::vector<float>& samples, RecognitionLanguage language,
                                 bool muteBackgroundVoices) = 0;
  // May throw.
  virtual std::optional<std::vector<TimedWord>> transcribeTimed(const std::vector<float>& samples,
                                                                RecognitionLanguage language) = 0;
  // May throw.
  virtual GatedTranscript transcribeGated(const std::vector<float>& samples, RecognitionLanguage language,
                                          std::optional<double> speakerLevel) = 0;
  // Whether there is speech; never fails.
  virtual bool detectSpeech(const std::vector<float>& samples) noexcept = 0;
};

// A speech engine that hears nothing, for pipelines that only summarise notes.
class SilentTranscriber final : public TranscriptionEngine {
 public:
  std::string displayName() const override { return "Silent"; }
  std::string transcribe(const std::vector<float>&, RecognitionLanguage, bool) override { return {}; }
  std::optional<std::vector<TimedWord>> transcribeTimed(const std::vector<float>&, RecognitionLanguage) override {
    return std::nullopt;
  }
  GatedTranscript transcribeGated(const std::vector<float>&, RecognitionLanguage,
                                  std::optional<double> speakerLevel) override {
    return GatedTranscript{std::nullopt, speakerLevel, 0};
  }
  bool detectSpeech(const std::vector<float>&) noexcept override { return true; }
};

// The texts handed to a clean-up engine, in this order.
struct PromptMessages {
  std::string system;
  std::string userPrefix;  // the cacheable beginning of the user message
  std::string user;
  bool operator==(const PromptMessages&) const = default;
};

class CleanupEngine {
 public:
  virtual ~CleanupEngine() = default;
  virtual std::string displayName() const = 0;
  // Loads the model, reporting progress from 0 to 1. May throw.
  virtual void load(const std::function<void(double)>& progress) = 0;
  // (system text, cacheable user-message beginning, rest of the user message,
  // token limit) -> the model's reply. May throw.
  virtual std::string generate(const std::string& system, const std::string& userPrefix, const std::string& user,
                               int maxTokens) = 0;
  // Prepares the (system, userPrefix) prefixes of the messages; does nothing
  // unless the engine caches prefixes (the default). Never fails; callers do
  // not wait for it.
  virtual void warm(const std::vector<PromptMessages>& messages) noexcept { (void)messages; }
  // The same as `generate` for work nobody waits on (a note summary): an
  // engine that runs one request at a time lets the others go first, and a
  // set `cancel` ends it with GenerationCancelled. By default the plain
  // request, after a look at `cancel`.
  virtual std::string generateInBackground(const std::string& system, const std::string& userPrefix,
                                           const std::string& user, int maxTokens, const CancellationToken& cancel);
};

// A background request was cancelled (its time limit passed).
class GenerationCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "the request was cancelled"; }
};

inline std::string CleanupEngine::generateInBackground(const std::string& system, const std::string& userPrefix,
                                                       const std::string& user, int maxTokens,
                                                       const CancellationToken& cancel) {
  if (cancel.isCancelled()) throw GenerationCancelled();
  return generate(system, userPrefix, user, maxTokens);
}

// The sentence of an error thrown by an engine.
std::string describeError(const std::exception_ptr& error);

}  // namespace talvenor
