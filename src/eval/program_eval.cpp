#include "eval/program_eval.h"

#include <QCoreApplication>
#include <fstream>
#include <future>
#include <iostream>
#include <thread>

#include <nlohmann/json.hpp>

#include "audio/chunked_dictation.h"
#include "audio/parakeet_engine.h"
#include "audio/whisper_speech_component.h"
#include "core/base/errors.h"
#include "core/base/json_io.h"
#include "core/base/resources.h"
#include "core/base/utf8.h"
#include "core/qt/qt_main_queue.h"
#include "eval/audio_file_reader.h"
#include "eval/eval_runner.h"
#include "eval/eval_settings.h"
#include "eval/fixed_style_catalog.h"
#include "eval/report_output.h"
#include "eval/summary_eval.h"
#include "pipeline/headings/section_headings.h"
#include "pipeline/wiring/program_rule_passes.h"
#include "text/text.h"

namespace talvenor::eval {

namespace {

// The speech engine of the dictation road, loaded and waited for here.
class ProgramSpeechEngine final : public EvalSpeechEngine {
 public:
  ProgramSpeechEngine(MainQueue& queue, const std::string& displayName)
      : engine_(std::make_shared<ParakeetEngine>(queue, std::make_shared<WhisperSpeechComponent>(), displayName)) {}

  void load() override {
    std::promise<std::optional<TranscriptionError>> loaded;
    auto outcome = loaded.get_future();
    engine_->load(nullptr, [&loaded](std::optional<TranscriptionError> error) { loaded.set_value(std::move(error)); });
    if (auto error = outcome.get()) throw *error;
  }
  void attachBoosting(BoostAttachment) override {
    // Reached only after keyword models loaded, which this engine has none of.
    throw std::logic_error("the whisper.cpp speech engine cannot rescore with keyword models");
  }

  std::string displayName() const override { return engine_->displayName(); }
  std::string transcribe(const std::vector<float>& samples, RecognitionLanguage language, bool mute) override {
    return engine_->transcribe(samples, language, mute);
  }
  std::optional<std::vector<TimedWord>> transcribeTimed(const std::vector<float>& samples,
                                                        RecognitionLanguage language) override {
    return engine_->transcribeTimed(samples, language);
  }
  GatedTranscript transcribeGated(const std::vector<float>& samples, RecognitionLanguage language,
                                  std::optional<double> speakerLevel) override {
    return engine_->transcribeGated(samples, language, speakerLevel);
  }
  bool detectSpeech(const std::vector<float>& samples) noexcept override { return engine_->detectSpeech(samples); }

 private:
  std::shared_ptr<ParakeetEngine> engine_;
};

// A clean-up engine this build does not have: it fails to load with the reason.
class AbsentLocalEngine final : public LocalCleanupEngine {
 public:
  AbsentLocalEngine(std::string name, std::string reason) : name_(std::move(name)), reason_(std::move(reason)) {}
  std::string displayName() const override { return name_; }
  void load(const std::function<void(double)>&) override { throw CleanupError::unavailable(reason_); }
  std::string generate(const std::string&, const std::string&, const std::string&, int) override {
    throw CleanupError::unavailable(reason_);
  }
  void warm(const std::vector<PromptMessages>&) noexcept override {}
  CleanupMetrics lastMetrics() override { return {}; }
  std::vector<ForwardTiming> benchmarkForward(int, const std::vector<int>&, int) override { return {}; }

 private:
  std::string name_;
  std::string reason_;
};

class UnavailableSystemModel final : public CleanupEngine {
 public:
  explicit UnavailableSystemModel(std::string name) : name_(std::move(name)) {}
  std::string displayName() const override { return name_; }
  void load(const std::function<void(double)>&) override { throw CleanupError::unavailable(kSentence); }
  std::string generate(const std::string&, const std::string&, const std::string&, int) override {
    throw CleanupError::unavailable(kSentence);
  }
  void warm(const std::vector<PromptMessages>&) noexcept override {}

 private:
  static constexpr const char* kSentence = "Apple Intelligence requires macOS 26 or later.";
  std::string name_;
};

// The dictation road's long-dictation recogniser for one replayed recording.
class ProgramLongDictation final : public LongDictation {
 public:
  ProgramLongDictation(const DictationPipeline& pipeline, const PipelineOptions& options,
                       std::shared_ptr<const MonotonicClock> clock)
      : dictation_(pipeline, options, std::move(clock)) {}
  void feed(const std::vector<float>& samplesSoFar) override { dictation_.feed(samplesSoFar); }
  DictationResult finish(const std::vector<float>& allSamples) override { return dictation_.finish(allSamples); }
  std::size_t sectionCount() const override { return dictation_.sectionTexts().size(); }

 private:
  ChunkedDictation dictation_;
};

std::string localModelName(const LocalModelChoice& model) {
  switch (model.kind) {
    case LocalModelChoice::Kind::large: return "Talvenor Veltro (MLX)";
    case LocalModelChoice::Kind::small: return "Talvenor Veltro Kompakt (MLX)";
    case LocalModelChoice::Kind::qwenLarge: return "Qwen3 4B Instruct DWQ (MLX)";
    case LocalModelChoice::Kind::qwenSmall: return "Qwen3.5 2B (MLX)";
    case LocalModelChoice::Kind::repository: return model.repository;
  }
  return model.repository;
}

std::optional<std::string> resourceText(const std::string& name) {
  const auto folder = resourceFolder();
  for (const auto& path : {folder / "prompts" / name, folder / name}) {
    if (auto bytes = readWholeFile(path)) return isWellFormedUtf8(*bytes) ? bytes : std::nullopt;
  }
  return std::nullopt;
}

// One line, no angle brackets, at most 300 characters; none when empty.
std::optional<std::string> sanitizedStyle(const std::optional<std::string>& style) {
  if (!style) return std::nullopt;
  std::string line;
  std::size_t pos = 0;
  while (pos < style->size()) {
    const std::size_t start = pos;
    const char32_t cp = text::nextCodePoint(*style, pos);
    const bool lineBreak = cp == U'\n' || cp == U'\r' || cp == 0x0B || cp == 0x0C || cp == 0x85 ||
                           cp == 0x2028 || cp == 0x2029;
    if (lineBreak) {
      line += ' ';
    } else if (cp != U'<' && cp != U'>') {
      line.append(*style, start, pos - start);
    }
  }
  const std::string kept(text::trimmedOf(line, " \t"));
  if (kept.empty()) return std::nullopt;
  std::string out;
  std::size_t count = 0;
  for (const auto character : text::graphemes(kept)) {
    if (count++ == 300) break;
    out += character;
  }
  return out;
}

}  // namespace

std::shared_ptr<EvalSpeechEngine> ProgramEvalPlatform::makeSpeechEngine(const std::string& displayName) {
  return std::make_shared<ProgramSpeechEngine>(queue_, displayName);
}

std::shared_ptr<LocalCleanupEngine> ProgramEvalPlatform::makeLocalEngine(const LocalModelChoice& model) {
  return std::make_shared<AbsentLocalEngine>(localModelName(model),
                                             "the local language model is not part of this build yet");
}

std::shared_ptr<CleanupEngine> ProgramEvalPlatform::makeSystemEngine(const std::string& displayName) {
  return std::make_shared<UnavailableSystemModel>(displayName);
}

std::vector<float> ProgramEvalPlatform::convertAudio(const std::filesystem::path& file) {
  return readAudioFile16kMono(file);
}

MemoryCounters ProgramEvalPlatform::memory() { return processMemory(); }

std::shared_ptr<const CtcModels> ProgramEvalPlatform::loadCtcModels(CtcVariant variant, const std::string&) {
  throw std::runtime_error("vocabulary boosting needs the CTC keyword model " + ctcVariantName(variant) +
                           ", which the whisper.cpp speech engine does not have");
}

std::string ProgramEvalPlatform::modelServerAddress() const { return "https://huggingface.co/"; }

std::unique_ptr<LongDictation> ProgramEvalPlatform::makeLongDictation(const DictationPipeline& pipeline,
                                                                      const PipelineOptions& options) {
  return std::make_unique<ProgramLongDictation>(
      pipeline, options, std::shared_ptr<const MonotonicClock>(&clock_, [](const MonotonicClock*) {}));
}

void ProgramEvalPlatform::sleepUntil(MonoTime when) {
  const MonoTime now = clock_.now();
  if (when > now) std::this_thread::sleep_for(when - now);
}

MemoryCounters processMemory() {
  MemoryCounters counters;
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    std::int64_t kilobytes = 0;
    if (key == "VmRSS:" && status >> kilobytes) counters.active = kilobytes * 1024;
    if (key == "VmHWM:" && status >> kilobytes) counters.peak = kilobytes * 1024;
    status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return counters;
}

EvalServices programEvalServices(EvalPlatform& platform) {
  EvalServices services;
  services.platform = &platform;
  services.passes = programRulePasses();
  // Until the clean-up subsystem's catalogue is part of the program, the
  // catalogue is the empty one (every category falls back alike).
  services.loadStyles = [] { return std::make_shared<const FixedStyleCatalog>(); };
  services.prompts.loadTemplate = [](const std::string& name) { return resourceText(name + ".md").value_or(""); };
  services.prompts.loadSpecialties = [] {
    std::map<std::string, std::string> notes;
    const auto bytes = resourceText("specialties.json");
    if (!bytes) return notes;
    const auto value = nlohmann::json::parse(*bytes, nullptr, false);
    if (!value.is_object()) return notes;
    for (const auto& [key, note] : value.items()) {
      if (!note.is_string()) return std::map<std::string, std::string>{};
      if (key != "comment") notes[key] = note.get<std::string>();
    }
    return notes;
  };
  services.prompts.sanitizeCustomStyle = sanitizedStyle;
  const auto passes = services.passes;
  services.prompts.cleanupMessages = [passes](const CleanupRequest& request, const PromptBuilder& templates) {
    if (passes->cleanupMessages) return passes->cleanupMessages(request, templates.cleanupTemplate);
    return PromptMessages{templates.cleanupTemplate, std::string(), request.transcript};
  };
  services.prompts.commandMessages = [](const std::string& selection, const std::string& instruction,
                                        const PromptBuilder& templates) {
    return PromptMessages{templates.commandTemplate, "<instruction>",
                          instruction + "</instruction>\n<selected_text>" + selection + "</selected_text>\nReply:"};
  };
  services.packs.termCount = passes->lexiconTermCount;
  if (passes->likelyTerms) {
    services.packs.likelyTerms = [likely = passes->likelyTerms](const PackLexicon& lexicon, const std::string& text,
                                                                std::size_t limit) {
      return likely(lexicon, text, limit);
    };
  }
  services.loadSectionTable = [] { return SectionHeadings::loadTable(); };
  return services;
}

std::optional<int> runEvaluationIfRequested(int argc, char** argv) {
  const auto request = evaluationRequest(std::vector<std::string>(argv, argv + argc));
  if (!request) return std::nullopt;

  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("Talvenor");
  QtMainQueue queue;
  ProgramEvalPlatform platform(queue);
  EvalServices services = programEvalServices(platform);
  const Environment env = Environment::process();
  ReportOutput out(std::cout);
  int status = 1;
  // The run waits for each engine in turn; the engines answer on the main
  // loop, so the run waits on a thread of its own and nothing else starts.
  std::thread run([&] {
    status = request->kind == EvaluationRequest::Kind::summary
                 ? runSummaryEvaluation(request->folder, env, services, out)
                 : runEvaluation(request->folder, env, services, out);
    queue.post([] { QCoreApplication::exit(0); });
  });
  QCoreApplication::exec();
  run.join();
  return status;
}

}  // namespace talvenor::eval
