#pragma once
// Fakes for the dictation pipeline's engines and a clock the tests step.
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/clock.h"
#include "core/base/errors.h"
#include "pipeline/engines.h"
#include "pipeline/pipeline_options.h"

namespace talvenor::testing {

class SteppingClock final : public MonotonicClock {
 public:
  MonoTime now() const override { return now_; }
  void advanceMs(long ms) { now_ += std::chrono::milliseconds(ms); }

 private:
  MonoTime now_{std::chrono::seconds(1000)};
};

class FakeTranscriber final : public TranscriptionEngine {
 public:
  explicit FakeTranscriber(std::shared_ptr<SteppingClock> clock) : clock_(std::move(clock)) {}
  std::string text;
  long takesMs = 0;
  bool fails = false;
  std::vector<std::pair<RecognitionLanguage, bool>> calls;

  std::string displayName() const override { return "Fake"; }
  std::string transcribe(const std::vector<float>&, RecognitionLanguage language, bool mute) override {
    calls.emplace_back(language, mute);
    clock_->advanceMs(takesMs);
    if (fails) throw std::runtime_error("microphone model missing");
    return text;
  }
  std::optional<std::vector<TimedWord>> transcribeTimed(const std::vector<float>&, RecognitionLanguage) override {
    return std::nullopt;
  }
  GatedTranscript transcribeGated(const std::vector<float>&, RecognitionLanguage, std::optional<double>) override {
    return {};
  }
  bool detectSpeech(const std::vector<float>&) noexcept override { return true; }

 private:
  std::shared_ptr<SteppingClock> clock_;
};

struct GenerateCall {
  std::string system;
  std::string userPrefix;
  std::string user;
  int maxTokens = 0;
};

class FakeCleaner final : public CleanupEngine {
 public:
  explicit FakeCleaner(std::shared_ptr<SteppingClock> clock) : clock_(std::move(clock)) {}
  // Replies handed out in order; the last one repeats.
  std::deque<std::string> replies{"(no reply set)"};
  std::optional<std::string> failure;  // thrown as a CleanupError
  long takesMs = 0;
  std::vector<GenerateCall> calls;

  std::string displayName() const override { return "Fake model"; }
  void load(const std::function<void(double)>& progress) override { progress(1.0); }
  std::string generate(const std::string& system, const std::string& userPrefix, const std::string& user,
                       int maxTokens) override {
    calls.push_back({system, userPrefix, user, maxTokens});
    clock_->advanceMs(takesMs);
    if (failure) throw CleanupError::unavailable(*failure);
    std::string reply = replies.front();
    if (replies.size() > 1) replies.pop_front();
    return reply;
  }
  void warm(const std::vector<PromptMessages>&) noexcept override {}

 private:
  std::shared_ptr<SteppingClock> clock_;
};

inline DictionaryEntry entry(std::string term, std::vector<std::string> aliases) {
  DictionaryEntry e;
  e.term = std::move(term);
  e.aliases = std::move(aliases);
  return e;
}

inline Snippet snippet(std::string trigger, std::string expansion) {
  Snippet s;
  s.trigger = std::move(trigger);
  s.expansion = std::move(expansion);
  return s;
}

// A lexicon handle whose identity the rule hooks compare. The lexicon type
// itself belongs to the word-pack module; the pipeline only passes it on.
inline PackLexiconRef fakeLexicon(const int& tag) {
  return PackLexiconRef(reinterpret_cast<const PackLexicon*>(&tag), [](const PackLexicon*) {});
}

}  // namespace talvenor::testing
