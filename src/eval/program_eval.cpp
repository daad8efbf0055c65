#include "eval/program_eval.h"

#include <QCoreApplication>
#include <fstream>
#include <future>
#include <iostream>
#include <thread>

#include "audio/chunked_dictation.h"
#include "audio/downloading_speech_component.h"
#include "audio/parakeet_engine.h"
#include "audio/whisper_speech_component.h"
#include "cleanup/http_client.h"
#include "cleanup/prompt_builder.h"
#include "cleanup/service_endpoints.h"
#include "cleanup/system_model_engine.h"
#include "core/base/errors.h"
#include "core/base/settings_file.h"
#include "core/base/thread_start.h"
#include "core/qt/qt_main_queue.h"
#include "eval/audio_file_reader.h"
#include "eval/eval_runner.h"
#include "eval/eval_settings.h"
#include "eval/report_output.h"
#include "eval/summary_eval.h"
#include "packs/pack_manager.h"
#include "pipeline/headings/section_headings.h"
#include "state/program_rule_passes.h"
#include "records/note_summaries.h"
#include "text/text.h"
#if TALVENOR_HAVE_LOCAL_ENGINE
#include "cleanup/local/mlx_cleanup_engine.h"
#include "cleanup/local/mlx_model.h"
#include "core/settings/model_recommendation.h"
#endif

namespace talvenor::eval {

namespace {

// The models in TALVENOR_MODELS_DIR, else the models folder, brought from
// the model server at the first load, as for dictation.
std::shared_ptr<SpeechComponent> downloadingComponent() {
  const std::filesystem::path models = WhisperSpeechComponent::defaultModelsFolder();
  MirrorDownloader downloader;
  downloader.host = serviceEndpoints().modelServer;
  downloader.root = models;
  return std::make_shared<DownloadingSpeechComponent>(std::make_shared<WhisperSpeechComponent>(),
                                                      std::move(downloader), models);
}

// The speech engine of the dictation road, loaded and waited for here.
class ProgramSpeechEngine final : public EvalSpeechEngine {
 public:
  ProgramSpeechEngine(MainQueue& queue, const std::string& displayName)
      : engine_(std::make_shared<ParakeetEngine>(queue, downloadingComponent(), displayName)) {}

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

#if TALVENOR_HAVE_LOCAL_ENGINE
// The dictation road's local engine on llama.cpp, with the figures only the
// evaluation reads.
class ProgramLocalEngine final : public LocalCleanupEngine {
 public:
  explicit ProgramLocalEngine(MLXModel model) : engine_(std::move(model)) {}
  std::string displayName() const override { return engine_.displayName(); }
  void load(const std::function<void(double)>& progress) override { engine_.load(progress); }
  std::string generate(const std::string& system, const std::string& userPrefix, const std::string& user,
                       int maxTokens) override {
    return engine_.generate(system, userPrefix, user, maxTokens);
  }
  void warm(const std::vector<PromptMessages>& messages) noexcept override { engine_.warm(messages); }
  void waitUntilWarmed() override { engine_.waitUntilIdle(); }
  void holdPrefixes(std::size_t count) override { engine_.holdPrefixes(count); }
  CleanupMetrics lastMetrics() override { return engine_.lastMetrics(); }
  std::vector<ForwardTiming> benchmarkForward(int promptLength, const std::vector<int>& lengths,
                                              int repetitions) override {
    std::vector<ForwardTiming> timings;
    for (const auto& [tokens, ms] : engine_.benchmarkForward(promptLength, lengths, repetitions)) {
      timings.push_back({tokens, ms});
    }
    return timings;
  }

 private:
  MLXCleanupEngine engine_;
};

MLXModel programModel(const LocalModelChoice& model) {
  switch (model.kind) {
    case LocalModelChoice::Kind::large: return MLXModel::large();
    case LocalModelChoice::Kind::small: return MLXModel::small();
    case LocalModelChoice::Kind::qwenLarge: return MLXModel::qwenLarge();
    case LocalModelChoice::Kind::qwenSmall: return MLXModel::qwenSmall();
    case LocalModelChoice::Kind::repository: break;
  }
  // Any other repository is run the way the developer's model setting runs it.
  talvenor::LocalModelChoice developer;
  developer.developerModel = model.repository;
  return mlxModel(developer);
}
#else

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
#endif

}  // namespace

std::shared_ptr<EvalSpeechEngine> ProgramEvalPlatform::makeSpeechEngine(const std::string& displayName) {
  return std::make_shared<ProgramSpeechEngine>(queue_, displayName);
}

std::shared_ptr<LocalCleanupEngine> ProgramEvalPlatform::makeLocalEngine(const LocalModelChoice& model) {
  if (localEngine_) return localEngine_(model);
#if TALVENOR_HAVE_LOCAL_ENGINE
  return std::make_shared<ProgramLocalEngine>(programModel(model));
#else
  return std::make_shared<AbsentLocalEngine>(localModelName(model),
                                             "the local language model is not part of this build yet");
#endif
}

std::shared_ptr<CleanupEngine> ProgramEvalPlatform::makeSystemEngine(const std::string& displayName) {
  return std::make_shared<FoundationModelsCleanupEngine>(displayName, false);
}

std::vector<float> ProgramEvalPlatform::convertAudio(const std::filesystem::path& file) {
  return readAudioFile16kMono(file);
}

MemoryCounters ProgramEvalPlatform::memory() { return processMemory(); }

std::shared_ptr<const CtcModels> ProgramEvalPlatform::loadCtcModels(CtcVariant variant, const std::string&) {
  throw std::runtime_error("vocabulary boosting needs the CTC keyword model " + ctcVariantName(variant) +
                           ", which the whisper.cpp speech engine does not have");
}

std::string ProgramEvalPlatform::modelServerAddress() const { return serviceEndpoints().modelServer; }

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
  services.loadStyles = [] { return std::make_shared<const StyleCatalog>(StyleCatalog::load()); };
  services.prompts.loadTemplate = [](const std::string& name) { return Prompts::loadTemplate(name); };
  services.prompts.loadSpecialties = [] { return Prompts::loadSpecialties(); };
  services.prompts.sanitizeCustomStyle = Prompts::sanitizeCustomStyle;
  services.prompts.cleanupMessages = [](const CleanupRequest& request, const PromptBuilder& templates) {
    return Prompts::cleanupMessages(request, templates.cleanupTemplate);
  };
  services.prompts.commandMessages = [](const std::string& selection, const std::string& instruction,
                                        const PromptBuilder& templates) {
    return Prompts::commandMessages(templates.commandTemplate, selection, instruction);
  };
  const auto passes = services.passes;
  // Built as the program builds them, so that a term two packs claim goes
  // to the same pack here as in a dictation.
  services.packs.lexicon = [](const std::vector<WordPack>& packs) -> PackLexiconRef {
    auto lexicon = PackManager::buildLexicon(packs);
    return lexicon->termCount > 0 ? lexicon : nullptr;
  };
  services.packs.lexicons = [](const std::vector<WordPack>& packs, bool british) {
    return PackManager::buildLexicons(packs, british ? EnglishVariant::uk : EnglishVariant::us);
  };
  services.packs.termCount = passes->lexiconTermCount;
  if (passes->likelyTerms) {
    services.packs.likelyTerms = [likely = passes->likelyTerms](const PackLexicon& lexicon, const std::string& text,
                                                                std::size_t limit) {
      return likely(lexicon, text, limit);
    };
  }
  services.loadSectionTable = [] { return SectionHeadings::loadTable(); };
  services.summarizeNote = [](const DictationPipeline& pipeline, const std::string& note) {
    return summarizeNote(pipeline, note);
  };
  return services;
}

std::optional<int> runEvaluationIfRequested(int argc, char** argv, LocalEngineFactory localEngine) {
  const auto request = evaluationRequest(std::vector<std::string>(argv, argv + argc));
  if (!request) return std::nullopt;

  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName("Talvenor");
  // As the program's own start-up does, before anything can make a request:
  // the network audit (TALVENOR_NETWORK_AUDIT) and the model server the user set.
  installNetworkDefaults();
  installServiceEndpoints(SettingsFile(SettingsFile::defaultPath()));
  QtMainQueue queue;
  ProgramEvalPlatform platform(queue, std::move(localEngine));
  EvalServices services = programEvalServices(platform);
  const Environment env = Environment::process();
  ReportOutput out(std::cout);
  int status = 1;
  // The run waits for each engine in turn; the engines answer on the main
  // loop, so the run waits on a thread of its own and nothing else starts.
  // A run that throws has failed, and the program still ends.
  std::thread run = startThread(
      "evaluation",
      [&] {
        status = request->kind == EvaluationRequest::Kind::summary
                     ? runSummaryEvaluation(request->folder, env, services, out)
                     : runEvaluation(request->folder, env, services, out);
        queue.post([] { QCoreApplication::exit(0); });
      },
      [&](const std::exception_ptr&) {
        status = 1;
        queue.post([] { QCoreApplication::exit(0); });
      });
  QCoreApplication::exec();
  run.join();
  // Work that outlived its run (a chunked replay's replaced section still
  // generating) may still reach the pipeline and engines that go with this
  // scope: it is told to stop and waited for first.
  if (!finishDetachedWork(std::chrono::minutes(2))) std::cerr << "late work still running at the end\n";
  return status;
}

}  // namespace talvenor::eval
