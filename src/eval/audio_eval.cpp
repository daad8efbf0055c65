#include "eval/audio_eval.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <limits>

#include "eval/eval_errors.h"

namespace talvenor::eval {

namespace {

constexpr std::size_t kRate = 16000;
constexpr std::size_t kReplayFrom = 160000;  // 10 s

std::string formatted(const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

MonoTime afterSeconds(MonoTime start, double seconds) {
  return start + std::chrono::duration_cast<MonoTime>(std::chrono::duration<double>(seconds));
}

// Counts the clean-up engine's successful answers, so that a file whose text
// never reached the model does not show the figures of an earlier one.
class CountingEngine final : public CleanupEngine {
 public:
  explicit CountingEngine(std::shared_ptr<CleanupEngine> inner) : inner_(std::move(inner)) {}
  std::string displayName() const override { return inner_->displayName(); }
  void load(const std::function<void(double)>& progress) override { inner_->load(progress); }
  std::string generate(const std::string& system, const std::string& userPrefix, const std::string& user,
                       int maxTokens) override {
    std::string reply = inner_->generate(system, userPrefix, user, maxTokens);
    answers_.fetch_add(1);
    return reply;
  }
  void warm(const std::vector<PromptMessages>& messages) noexcept override { inner_->warm(messages); }
  std::int64_t answers() const { return answers_.load(); }

 private:
  std::shared_ptr<CleanupEngine> inner_;
  std::atomic<std::int64_t> answers_{0};
};

std::vector<float> prefix(const std::vector<float>& samples, std::size_t count) {
  return std::vector<float>(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(count));
}

}  // namespace

std::string audioCategory(const std::string& name, const StyleCatalog& styles) {
  std::vector<std::string> keys = StyleCatalog::orderedKeys(styles.categories());
  std::stable_sort(keys.begin(), keys.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& key : keys) {
    if (name.rfind(key + "-", 0) == 0) return key;
  }
  return "other";
}

bool isBritishRecording(const std::string& name, const Environment& env) {
  if (name.find("-uk-") != std::string::npos) return true;
  if (name.find("-us-") != std::string::npos) return false;
  return env.value("TALVENOR_EVAL_VARIANT") == std::optional<std::string>("uk");
}

int runTranscriptionOnly(const RunContext& run) {
  const bool gate = run.env->isOn("TALVENOR_EVAL_GATE");
  for (const auto& file : run.audioFiles) {
    std::string text;
    try {
      const std::vector<float> samples = run.services->platform->convertAudio(file);
      text = run.speech->transcribe(samples, RecognitionLanguage::automatic, gate);
    } catch (...) {
      run.out->print("Modelle konnten nicht geladen werden: " + errorText(std::current_exception()));
      return 1;
    }
    run.out->print(file.filename().string() + "\t" + text);
  }
  return 0;
}

int runForwardBenchmark(const RunContext& run) {
  if (!run.localEngine) return 0;
  const auto timings = run.localEngine->benchmarkForward(650, {1, 2, 3, 4, 5, 6, 8, 16, 24, 32}, 12);
  for (const ForwardTiming& timing : timings) {
    run.out->print("Vorwärtsschritt " + std::to_string(timing.tokens) + " Tokens: " +
                   formatted("%.1f", timing.milliseconds) + " ms (" +
                   formatted("%.1f", timing.milliseconds / timing.tokens) + " ms pro Token)");
  }
  return 0;
}

Replay replayRecording(LongDictation& recogniser, const std::vector<float>& samples, EvalPlatform& platform) {
  const MonotonicClock& clock = platform.clock();
  const MonoTime start = clock.now();
  const std::size_t total = samples.size();
  std::size_t position = kRate;
  std::size_t next = 2 * kRate;
  // Points in time fixed from the start: a slow feed delays only the next one.
  platform.sleepUntil(afterSeconds(start, 1));
  recogniser.feed(prefix(samples, std::min(position, total)));
  while (next < total) {
    position = next;
    next = next > std::numeric_limits<std::size_t>::max() - kRate ? std::numeric_limits<std::size_t>::max()
                                                                  : next + kRate;
    platform.sleepUntil(afterSeconds(start, static_cast<double>(position / kRate)));
    recogniser.feed(prefix(samples, position));
  }
  platform.sleepUntil(afterSeconds(start, static_cast<double>(total) / kRate));
  const MonoTime finishing = clock.now();
  Replay replay;
  replay.result = recogniser.finish(samples);
  const std::int64_t elapsed = wholeMilliseconds(finishing, clock.now());
  // What finishing took beyond the recognition. The sections recognised
  // during the replay may report more than finishing took: the figure then
  // comes out negative and is printed so, not hidden as zero.
  replay.result.cleanupMs = elapsed - replay.result.transcribeMs;
  replay.sections = recogniser.sectionCount();
  return replay;
}

int runAudioEvaluation(const RunContext& run) {
  ReportOutput& out = *run.out;
  EvalPlatform& platform = *run.services->platform;
  const auto counting = std::make_shared<CountingEngine>(run.cleaner);
  const DictationPipeline pipeline = run.pipeline(counting);
  const bool chunked = run.env->isOn("TALVENOR_EVAL_CHUNKED");
  bool toldNoReplay = false;
  AudioTotals totals;

  for (const auto& file : run.audioFiles) {
    const std::string name = file.stem().string();
    const std::string category = audioCategory(name, *run.styles);
    const PipelineOptions options =
        caseOptions(run, category, isBritishRecording(name, *run.env), true, run.dictionary);
    auto fail = [&](const std::exception_ptr& error) { out.print("■ " + name + ": Fehler " + errorText(error) + "\n"); };

    std::vector<float> samples;
    try {
      samples = platform.convertAudio(file);
    } catch (...) {
      fail(std::current_exception());
      continue;
    }
    const std::int64_t answersBefore = counting->answers();

    AudioRecording recording;
    recording.name = name;
    recording.category = category;
    recording.sampleCount = samples.size();
    recording.emailLayout = options.emailLayout;
    std::unique_ptr<LongDictation> recogniser;
    if (chunked && samples.size() >= kReplayFrom) {
      recogniser = platform.makeLongDictation(pipeline, options);
      if (!recogniser && !toldNoReplay) {
        std::cerr << "TALVENOR_EVAL_CHUNKED: this build has no long-dictation recogniser; "
                     "long recordings are recognised whole\n";
        toldNoReplay = true;
      }
    }
    if (recogniser) {
      Replay replay = replayRecording(*recogniser, samples, platform);
      recording.result = std::move(replay.result);
      recording.sections = replay.sections;
    } else {
      DictationPipeline::Transcript transcript;
      try {
        transcript = pipeline.transcribe(samples, options.language, options.ignoreBackgroundVoices);
      } catch (...) {
        fail(std::current_exception());
        continue;
      }
      recording.result = pipeline.process(transcript.text, transcript.milliseconds, options, std::nullopt, true);
    }
    judgeRecording(recording, run.expectedFolder, totals, out);

    const DictationResult& result = recording.result;
    out.print("  Zeit: STT " + std::to_string(result.transcribeMs) + " ms · LLM " + std::to_string(result.cleanupMs) +
              " ms" + (result.usedLLM ? "" : " (Regeln)"));
    if (result.llmFailure) out.print("  Veltro: " + *result.llmFailure);
    // The figures belong to this file only when its text reached the model.
    if (!run.systemModel && run.localEngine && counting->answers() > answersBefore) {
      const CleanupMetrics m = run.localEngine->lastMetrics();
      std::string line = "  LLM: Prompt " + std::to_string(m.promptTokens) + " Tokens (" +
                         std::to_string(m.cachedTokens) + " aus Cache) in " + std::to_string(m.promptMs) + " ms · " +
                         std::to_string(m.generatedTokens) + " Tokens erzeugt in " + std::to_string(m.generateMs) +
                         " ms";
      if (m.forwardPasses >= 1) {
        line += " · Entwurf " + std::to_string(m.acceptedTokens) + "/" + std::to_string(m.draftedTokens) +
                " angenommen, " + std::to_string(m.forwardPasses) + " Schritte";
      }
      out.print(line);
    }
    out.print("");
  }

  const MemoryCounters memory = platform.memory();
  constexpr std::int64_t mb = 1048576;
  out.print("MLX-Speicher: aktiv " + std::to_string(memory.active / mb) + " MB · Spitze " +
            std::to_string(memory.peak / mb) + " MB · Cache " + std::to_string(memory.cache / mb) + " MB");
  if (totals.filesScored >= 1) {
    out.print("Durchschnittliche Ähnlichkeit: " +
              std::to_string(wholePercent(totals.similarity / static_cast<double>(totals.filesScored))) + " % über " +
              std::to_string(totals.filesScored) + " Dateien");
  }
  if (totals.mustTotal >= 1) {
    std::string text = "Pflichtstellen: " + std::to_string(totals.mustMet) + " von " + std::to_string(totals.mustTotal);
    for (const std::string& entry : totals.unmet) text += "\n  " + entry;
    out.print(text);
  }
  return 0;
}

}  // namespace talvenor::eval
