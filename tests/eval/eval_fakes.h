#pragma once
// The evaluation run's world for tests: a speech engine, clean-up engines,
// audio files and a clock that the test scripts, behaving like the real
// parts where the run depends on it (a speech engine refuses to recognise
// before it loaded, a local engine has no figures before it answered).
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "audio/speech_outcome.h"
#include "core/base/errors.h"
#include "eval/eval_environment.h"
#include "eval/eval_services.h"
#include "cleanup/style_catalog.h"
#include "eval/report_output.h"
#include "packs/pack_lexicon.h"
#include "state/program_rule_passes.h"

namespace talvenor::eval::testing {

class TestClock final : public MonotonicClock {
 public:
  MonoTime now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void advanceMs(long ms) {
    std::lock_guard lock(mutex_);
    now_ += std::chrono::milliseconds(ms);
  }
  void set(MonoTime t) {
    std::lock_guard lock(mutex_);
    now_ = t;
  }

 private:
  mutable std::mutex mutex_;
  MonoTime now_{std::chrono::seconds(5000)};
};

// Recordings are told apart by their first sample.
inline std::vector<float> recording(int id, std::size_t samples = 32000) {
  std::vector<float> audio(samples, 0.0f);
  audio[0] = static_cast<float>(id);
  return audio;
}

class FakeSpeechEngine final : public EvalSpeechEngine {
 public:
  explicit FakeSpeechEngine(TestClock& clock) : clock_(clock) {}

  std::optional<std::string> loadError;
  long loadMs = 0;
  long transcribeMs = 0;
  std::map<int, std::string> transcripts;  // by recording id; unknown ones are silent
  std::set<int> failing;                  // recordings whose recognition throws
  std::vector<bool> gateFlags;            // the mute flag of every call
  std::optional<BoostAttachment> boosting;

  void load() override {
    clock_.advanceMs(loadMs);
    if (loadError) throw TranscriptionError::component(*loadError);
    loaded_ = true;
  }
  void attachBoosting(BoostAttachment attachment) override { boosting = std::move(attachment); }
  std::string displayName() const override { return "Parakeet TDT v3"; }
  std::string transcribe(const std::vector<float>& samples, RecognitionLanguage, bool mute) override {
    if (!loaded_) throw TranscriptionError::notReady();
    gateFlags.push_back(mute);
    clock_.advanceMs(transcribeMs);
    const int id = samples.empty() ? -1 : static_cast<int>(samples.front());
    if (failing.count(id)) throw TranscriptionError::component("decoder failed on recording " + std::to_string(id));
    const auto it = transcripts.find(id);
    return it == transcripts.end() ? std::string() : it->second;
  }
  std::optional<std::vector<TimedWord>> transcribeTimed(const std::vector<float>&, RecognitionLanguage) override {
    return std::nullopt;
  }
  GatedTranscript transcribeGated(const std::vector<float>&, RecognitionLanguage, std::optional<double>) override {
    return {};
  }
  bool detectSpeech(const std::vector<float>&) noexcept override { return true; }

 private:
  TestClock& clock_;
  bool loaded_ = false;
};

// A clean-up engine that answers through a script. Without a script it
// hands back the transcript of a clean-up request unchanged, like a model
// that finds nothing to mend.
class FakeCleanupEngine final : public LocalCleanupEngine {
 public:
  FakeCleanupEngine(TestClock& clock, std::string name) : clock_(clock), name_(std::move(name)) {}

  std::optional<std::string> loadError;  // thrown as a CleanupError
  std::optional<std::string> generateError;
  long loadMs = 0;
  long generateMs = 0;
  // Like the real engine, `warm` only queues its work: it takes its time
  // when someone waits for it, or before the next answer.
  long warmMsPerPrompt = 0;
  std::function<std::string(const std::string& system, const std::string& prefix, const std::string& user)> reply;
  std::vector<std::vector<PromptMessages>> warmed;
  std::vector<PromptMessages> calls;

  bool loaded() const { return loaded_; }
  std::string displayName() const override { return name_; }
  void load(const std::function<void(double)>& progress) override {
    clock_.advanceMs(loadMs);
    if (loadError) throw CleanupError::unavailable(*loadError);
    loaded_ = true;
    if (progress) progress(1.0);
  }
  std::string generate(const std::string& system, const std::string& prefix, const std::string& user,
                       int) override {
    std::lock_guard lock(mutex_);
    runQueuedWarmUp();
    calls.push_back({system, prefix, user});
    clock_.advanceMs(generateMs);
    if (generateError) throw CleanupError::unavailable(*generateError);
    ++answers_;
    // Figures that differ from answer to answer, so a stale line would show.
    metrics_ = {100 * answers_, 10 * answers_, 7 * answers_, 20 + answers_, 30 + answers_,
                std::get<0>(draft_), std::get<1>(draft_), std::get<2>(draft_)};
    if (reply) return reply(system, prefix, user);
    const auto open = user.find("<transcript>");
    return open == std::string::npos ? user : user.substr(open + 12);
  }
  void warm(const std::vector<PromptMessages>& messages) noexcept override {
    std::lock_guard lock(mutex_);
    warmed.push_back(messages);
    if (loaded_) queuedWarmMs_ += warmMsPerPrompt * static_cast<long>(messages.size());
  }
  void waitUntilWarmed() override {
    std::lock_guard lock(mutex_);
    runQueuedWarmUp();
  }
  void holdPrefixes(std::size_t count) override { heldPrefixes = std::max(heldPrefixes, count); }
  std::size_t heldPrefixes = 0;
  CleanupMetrics lastMetrics() override {
    std::lock_guard lock(mutex_);
    return metrics_;
  }
  void setDrafting(std::int64_t drafted, std::int64_t accepted, std::int64_t passes) {
    draft_ = {drafted, accepted, passes};
  }
  std::vector<ForwardTiming> benchmarkForward(int, const std::vector<int>& lengths, int) override {
    if (!loaded_) return {};
    std::vector<ForwardTiming> timings;
    for (int n : lengths) timings.push_back({n, 40.0 + n * 1.25});
    return timings;
  }

 private:
  void runQueuedWarmUp() {
    clock_.advanceMs(queuedWarmMs_);
    queuedWarmMs_ = 0;
  }

  TestClock& clock_;
  std::string name_;
  long queuedWarmMs_ = 0;
  bool loaded_ = false;
  std::mutex mutex_;
  std::int64_t answers_ = 0;
  CleanupMetrics metrics_;
  std::tuple<std::int64_t, std::int64_t, std::int64_t> draft_{0, 0, 0};
};

// One recording's long-dictation recogniser: it notes every feed and hands
// back the result the test set.
struct LongDictationScript {
  std::vector<std::pair<MonoTime, std::size_t>> feeds;  // when, how many samples
  std::optional<MonoTime> finishedAt;
  DictationResult result;
  std::size_t sections = 2;
  long finishMs = 0;
};

class FakePlatform final : public EvalPlatform {
 public:
  TestClock clock_;
  std::shared_ptr<FakeSpeechEngine> speech = std::make_shared<FakeSpeechEngine>(clock_);
  std::shared_ptr<FakeCleanupEngine> local = std::make_shared<FakeCleanupEngine>(clock_, "Veltro Test");
  std::shared_ptr<FakeCleanupEngine> system = std::make_shared<FakeCleanupEngine>(clock_, "Apple Intelligence");
  std::map<std::string, std::vector<float>> audio;  // by file name; others cannot be read
  MemoryCounters memoryFigures{5 * 1048576 + 3, 9 * 1048576, 1048575};
  std::optional<std::string> ctcError;
  long ctcLoadMs = 0;
  std::vector<std::pair<CtcVariant, std::string>> ctcLoads;
  std::shared_ptr<LongDictationScript> longDictation;  // null: the build has none
  std::vector<LocalModelChoice> localChoices;
  std::vector<std::string> systemNames;
  std::vector<MonoTime> sleeps;

  std::shared_ptr<EvalSpeechEngine> makeSpeechEngine(const std::string&) override { return speech; }
  std::shared_ptr<LocalCleanupEngine> makeLocalEngine(const LocalModelChoice& model) override {
    localChoices.push_back(model);
    return local;
  }
  std::shared_ptr<CleanupEngine> makeSystemEngine(const std::string& name) override {
    systemNames.push_back(name);
    return system;
  }
  std::vector<float> convertAudio(const std::filesystem::path& file) override {
    const auto it = audio.find(file.filename().string());
    if (it == audio.end()) throw std::runtime_error(file.filename().string() + " cannot be read: unknown format");
    return it->second;
  }
  MemoryCounters memory() override { return memoryFigures; }
  std::shared_ptr<const CtcModels> loadCtcModels(CtcVariant variant, const std::string& base) override {
    ctcLoads.emplace_back(variant, base);
    clock_.advanceMs(ctcLoadMs);
    if (ctcError) throw std::runtime_error(*ctcError);
    return std::make_shared<CtcModels>();
  }
  std::string modelServerAddress() const override { return "https://models.example/"; }
  std::unique_ptr<LongDictation> makeLongDictation(const DictationPipeline&, const PipelineOptions&) override;
  const MonotonicClock& clock() const override { return clock_; }
  void sleepUntil(MonoTime when) override {
    sleeps.push_back(when);
    if (when > clock_.now()) clock_.set(when);
  }
};

class ScriptedLongDictation final : public LongDictation {
 public:
  ScriptedLongDictation(std::shared_ptr<LongDictationScript> script, TestClock& clock)
      : script_(std::move(script)), clock_(clock) {}
  void feed(const std::vector<float>& samples) override { script_->feeds.emplace_back(clock_.now(), samples.size()); }
  DictationResult finish(const std::vector<float>&) override {
    script_->finishedAt = clock_.now();
    clock_.advanceMs(script_->finishMs);
    return script_->result;
  }
  std::size_t sectionCount() const override { return script_->sections; }

 private:
  std::shared_ptr<LongDictationScript> script_;
  TestClock& clock_;
};

inline std::unique_ptr<LongDictation> FakePlatform::makeLongDictation(const DictationPipeline&,
                                                                      const PipelineOptions&) {
  if (!longDictation) return nullptr;
  return std::make_unique<ScriptedLongDictation>(longDictation, clock_);
}

// A small catalogue: e-mail with a layout, code, medical and other.
inline StyleCatalog::Category category(std::map<std::string, std::string> label,
                                       std::map<std::string, std::string> styles, std::string defaultLevel,
                                       std::optional<std::string> layout = std::nullopt) {
  StyleCatalog::Category c;
  c.label = std::move(label);
  c.styles = std::move(styles);
  c.defaultLevel = std::move(defaultLevel);
  c.layout = std::move(layout);
  return c;
}

inline std::shared_ptr<const StyleCatalog> testStyles() {
  return std::make_shared<const StyleCatalog>(
      StyleCatalog::Categories{
          {"email", category({{"en", "E-mail"}, {"de", "E-Mail"}},
                             {{"formal", "Write a polite letter."}, {"casual", "Friendly e-mail."}}, "formal",
                             "Greeting and closing on lines of their own.")},
          {"code", category({{"en", "Code editor"}}, {{"casual", "Exact and terse."}}, "casual")},
          {"medical", category({{"en", "Medical"}}, {{"formal", "Clinical wording."}}, "formal")},
          {"other", category({{"en", "Other"}}, {{"casual", "Clear and natural."}}, "casual")},
      },
      std::vector<std::string>{});
}

// The clean-up prompt as the tests read it: what the context holds, then the transcript.
inline PromptMessages testCleanupMessages(const CleanupRequest& r, const std::string& cleanupTemplate) {
  std::string dictionary;
  for (const auto& term : r.dictionary) dictionary += (dictionary.empty() ? "" : ", ") + term;
  return PromptMessages{cleanupTemplate,
                        "App: " + r.appName + "\nStyle: " + r.styleInstruction + "\nDictionary: " + dictionary +
                            "\nLanguage: " + r.languageCode.value_or("-") + "\n<transcript>",
                        r.transcript};
}

// The program's rule passes with the test prompt in the clean-up hook.
inline std::shared_ptr<const RulePasses> sharedPasses() {
  static const auto passes = [] {
    auto p = std::make_shared<RulePasses>(*programRulePasses());
    p->cleanupMessages = testCleanupMessages;
    return std::shared_ptr<const RulePasses>(p);
  }();
  return passes;
}

// The fake pack lexicon: a term counts once per compact key, and a text
// "likely contains" the terms it holds (case ignored).
inline std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

inline EvalServices testServices(FakePlatform& platform) {
  EvalServices services;
  services.platform = &platform;
  services.passes = sharedPasses();
  services.loadStyles = [] { return testStyles(); };
  services.prompts.loadTemplate = [](const std::string& name) { return "TEMPLATE " + name; };
  services.prompts.loadSpecialties = [] {
    return std::map<std::string, std::string>{{"medical", "Doses stay as spoken."}, {"legal", "Cite as spoken."}};
  };
  services.prompts.sanitizeCustomStyle = [](const std::optional<std::string>& style) -> std::optional<std::string> {
    if (!style || style->empty()) return std::nullopt;
    return style;
  };
  services.prompts.cleanupMessages = [](const CleanupRequest& r, const PromptBuilder& t) {
    return testCleanupMessages(r, t.cleanupTemplate);
  };
  services.prompts.commandMessages = [](const std::string& selection, const std::string& instruction,
                                        const PromptBuilder& t) {
    return PromptMessages{t.commandTemplate, "<instruction>",
                          instruction + "</instruction>\n<selected_text>" + selection + "</selected_text>\nReply:"};
  };
  services.packs.lexicon = [](const std::vector<WordPack>& packs) -> PackLexiconRef {
    auto lexicon = std::make_shared<PackLexicon>();
    for (const auto& pack : packs) {
      for (const auto& entry : pack.entries) lexicon->compact[lowered(entry.term)].push_back(entry.term);
    }
    return lexicon;
  };
  services.packs.lexicons = [lexicon = services.packs.lexicon](const std::vector<WordPack>& packs, bool) {
    return std::map<std::string, PackLexiconRef>{{"de", lexicon(packs)}, {"en", lexicon(packs)}, {"*", lexicon(packs)}};
  };
  services.packs.termCount = [](const PackLexicon& lexicon) {
    return static_cast<std::int64_t>(lexicon.compact.size());
  };
  services.packs.likelyTerms = [](const PackLexicon& lexicon, const std::string& text, std::size_t limit) {
    std::vector<std::string> found;
    for (const auto& [key, terms] : lexicon.compact) {
      if (found.size() < limit && lowered(text).find(key) != std::string::npos) found.push_back(terms.front());
    }
    return found;
  };
  services.packs.spokenForm = [](const std::string& identifier) -> std::optional<std::string> {
    std::string words;
    for (char c : identifier) {
      if (std::isupper(static_cast<unsigned char>(c))) words += ' ';
      words += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (words.find(' ') == std::string::npos) return std::nullopt;
    return words;
  };
  services.loadSectionTable = [] { return SectionTable{}; };
  services.summarizeNote = [](const DictationPipeline& pipeline, const std::string& note) {
    return pipeline.cleaner()->generate("summary", "", note, 200);
  };
  return services;
}

// One run with its output collected.
struct RunOutput {
  int status = -1;
  std::string text;
};

}  // namespace talvenor::eval::testing
