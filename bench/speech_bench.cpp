// The engine's transcription against the bare decoder call on the same
// samples and model. The engine adds the detector pass, trimming, padding
// and its worker hop; the goal is at most a tenth more time.
//
// Real shapes: talvenor-write-speech-models DIR --real --vad=speech, then
// TALVENOR_BENCH_SPEECH_MODELS=DIR. Without it a tiny model is written.
#include <benchmark/benchmark.h>
#include <parakeet.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <future>
#include <random>
#include <thread>
#include <vector>

#include "audio/parakeet_engine.h"
#include "audio/tools/speech_model_writer.h"
#include "audio/whisper_speech_component.h"
#include "core/base/compute_thread.h"
#include "core/base/cpu_cores.h"

namespace {

using namespace talvenor;

// The program's own choice: one compute thread per physical core.
const int kThreads = talvenor::physicalCoreCount();

// Runs main-queue tasks where they are posted; the benchmark waits on a future.
class InlineQueue final : public MainQueue {
 public:
  void post(std::function<void()> task) override { task(); }
  TaskHandle postAfter(Seconds, std::function<void()> task) override {
    task();
    return TaskHandle::make();
  }
};

struct Models {
  std::filesystem::path root;
  Models() {
    if (const char* dir = std::getenv("TALVENOR_BENCH_SPEECH_MODELS")) {
      root = dir;
      return;
    }
    root = std::filesystem::temp_directory_path() / ("talvenor-bench-models-" + std::to_string(::getpid()));
    tools::writeSpeechModels(root, tools::ParakeetModelShape::tiny(), tools::DetectorVerdict::alwaysSpeech, 5);
  }
  std::filesystem::path model() const { return root / kSpeechModelSubfolder / kParakeetModelFile; }
};

const Models& models() {
  static Models m;
  return m;
}

std::vector<float> speechLike(double seconds) {
  std::mt19937 random(1);
  std::normal_distribution<float> normal(0.0f, 0.1f);
  std::vector<float> s(static_cast<std::size_t>(seconds * 16000));
  for (auto& v : s) v = normal(random);
  return s;
}

// Seconds from the call to the engine's answer.
double timedTranscribe(ParakeetEngine& engine, const std::vector<float>& samples) {
    const auto t0 = std::chrono::steady_clock::now();
    std::promise<std::string> text;
    engine.transcribe(samples, RecognitionLanguage::automatic, false,
                      [&](SpeechOutcome<std::string> r) { text.set_value(r.ok() ? r.value() : ""); });
    benchmark::DoNotOptimize(text.get_future().get());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void EngineTranscribe(benchmark::State& state) {
  setenv("TALVENOR_MODELS_DIR", models().root.c_str(), 1);
  InlineQueue queue;
  ParakeetEngine engine(queue, std::make_shared<WhisperSpeechComponent>(kThreads));
  std::promise<bool> loaded;
  engine.load(nullptr, [&](auto error) { loaded.set_value(!error); });
  if (!loaded.get_future().get()) {
    state.SkipWithError("the model did not load");
    return;
  }
  const auto samples = speechLike(static_cast<double>(state.range(0)));
  for (auto _ : state) {
    std::promise<std::string> text;
    engine.transcribe(samples, RecognitionLanguage::automatic, false,
                      [&](SpeechOutcome<std::string> r) { text.set_value(r.ok() ? r.value() : ""); });
    benchmark::DoNotOptimize(text.get_future().get());
  }
}

// The decoder alone on what the engine hands it (the whole audio plus 0.5 s):
// a fresh state per call, or one state kept as the engine keeps its own.
void BareDecoder(benchmark::State& state, bool freshState) {
  parakeet_context_params params = parakeet_context_default_params();
  params.use_gpu = false;
  parakeet_context* ctx = parakeet_init_from_file_with_params_no_state(models().model().c_str(), params);
  if (!ctx) {
    state.SkipWithError("the model did not load");
    return;
  }
  auto samples = speechLike(static_cast<double>(state.range(0)));
  samples.resize(samples.size() + 8000, 0.0f);
  parakeet_full_params full = parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY);
  full.n_threads = kThreads;
  full.no_context = true;
  parakeet_state* kept = parakeet_init_state(ctx);
  // On the engines' compute thread, as the engine, so that one pool of compute threads serves both.
  runOnComputeThread([&] { parakeet_full_with_state(ctx, kept, full, samples.data(), static_cast<int>(samples.size())); });  // warm
  for (auto _ : state) {
    parakeet_state* s = freshState ? parakeet_init_state(ctx) : kept;
    runOnComputeThread([&] {
      benchmark::DoNotOptimize(parakeet_full_with_state(ctx, s, full, samples.data(), static_cast<int>(samples.size())));
    });
    if (freshState) parakeet_free_state(s);
  }
  int tokens = 0;
  for (int i = 0; i < parakeet_full_n_segments_from_state(kept); ++i) tokens += parakeet_full_n_tokens_from_state(kept, i);
  // Random weights emit far more tokens than speech (about 3 a second), and
  // each costs the decoder two small passes.
  state.counters["tokens"] = tokens;
  parakeet_free_state(kept);
  parakeet_free(ctx);
}

// The encoder's share of a recognition, from the decoder's own timings: the
// part whose cost random weights show as speech would.
void EncoderShare(benchmark::State& state) {
  parakeet_context_params params = parakeet_context_default_params();
  params.use_gpu = false;
  parakeet_context* ctx = parakeet_init_from_file_with_params(models().model().c_str(), params);
  if (!ctx) {
    state.SkipWithError("the model did not load");
    return;
  }
  auto samples = speechLike(static_cast<double>(state.range(0)));
  samples.resize(samples.size() + 8000, 0.0f);
  parakeet_full_params full = parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY);
  full.n_threads = kThreads;
  full.no_context = true;
  runOnComputeThread([&] { parakeet_full(ctx, full, samples.data(), static_cast<int>(samples.size())); });  // warm
  parakeet_reset_timings(ctx);
  for (auto _ : state) {
    runOnComputeThread([&] { benchmark::DoNotOptimize(parakeet_full(ctx, full, samples.data(), static_cast<int>(samples.size()))); });
  }
  if (parakeet_timings* t = parakeet_get_timings(ctx)) {
    state.counters["encode_ms"] = t->encode_ms;
    delete t;
  }
  parakeet_free(ctx);
}

// Both, turn about, so that a busy machine slows them alike; reports the
// engine's time and the ratio engine / bare decoder, whose state is kept
// between calls as the engine keeps its own.
void EngineVersusBare(benchmark::State& state) {
  setenv("TALVENOR_MODELS_DIR", models().root.c_str(), 1);
  InlineQueue queue;
  ParakeetEngine engine(queue, std::make_shared<WhisperSpeechComponent>(kThreads));
  std::promise<bool> loaded;
  engine.load(nullptr, [&](auto error) { loaded.set_value(!error); });
  parakeet_context_params params = parakeet_context_default_params();
  params.use_gpu = false;
  parakeet_context* ctx = parakeet_init_from_file_with_params_no_state(models().model().c_str(), params);
  if (!loaded.get_future().get() || !ctx) {
    state.SkipWithError("the model did not load");
    return;
  }
  const auto samples = speechLike(static_cast<double>(state.range(0)));
  auto padded = samples;
  padded.resize(padded.size() + 8000, 0.0f);
  parakeet_full_params full = parakeet_full_default_params(PARAKEET_SAMPLING_GREEDY);
  full.n_threads = kThreads;
  full.no_context = true;
  parakeet_state* kept = nullptr;
  runOnComputeThread([&] { kept = parakeet_init_state(ctx); });
  double engineSeconds = 0, bareSeconds = 0;
  // Which one goes first alternates, so neither always follows the other.
  bool engineFirst = true;
  for (auto _ : state) {
    auto runEngine = [&] { return timedTranscribe(engine, samples); };
    auto runBare = [&] {
      const auto t0 = std::chrono::steady_clock::now();
      runOnComputeThread([&] {
        benchmark::DoNotOptimize(parakeet_full_with_state(ctx, kept, full, padded.data(), static_cast<int>(padded.size())));
      });
      return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    double e = 0;
    if (engineFirst) {
      e = runEngine();
      bareSeconds += runBare();
    } else {
      bareSeconds += runBare();
      e = runEngine();
    }
    engineFirst = !engineFirst;
    engineSeconds += e;
    state.SetIterationTime(e);
  }
  state.counters["bare_ms"] = 1000 * bareSeconds / static_cast<double>(state.iterations());
  state.counters["ratio"] = engineSeconds / bareSeconds;
  runOnComputeThread([&] { parakeet_free_state(kept); });
  parakeet_free(ctx);
}

}  // namespace

BENCHMARK(EngineVersusBare)->Arg(15)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);
BENCHMARK(EngineTranscribe)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BareDecoder, fresh_state, true)->Arg(4)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(EncoderShare)->Arg(4)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BareDecoder, kept_state, false)->Arg(4)->Arg(8)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

namespace {
void Detector(benchmark::State& state) {
  talvenor::WhisperSpeechComponent component(kThreads);
  auto detector = component.loadDetector(models().root / talvenor::kVoiceActivitySubfolder, {});
  const auto samples = speechLike(static_cast<double>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(detector->segments(samples));
}
}  // namespace
BENCHMARK(Detector)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {
// The component's recogniser alone, on the calling thread or on a worker.
void ComponentRecognize(benchmark::State& state, bool onWorker) {
  talvenor::WhisperSpeechComponent component(kThreads);
  auto recognizer = component.loadRecognizer(models().root / talvenor::kSpeechModelSubfolder, nullptr);
  auto samples = speechLike(static_cast<double>(state.range(0)));
  samples.resize(samples.size() + 8000, 0.0f);
  talvenor::SerialWorker worker("bench");
  for (auto _ : state) {
    if (onWorker) {
      worker.submit([&] { benchmark::DoNotOptimize(recognizer->recognize(samples, talvenor::LanguageHint::none)); });
      worker.waitUntilIdle();
    } else {
      benchmark::DoNotOptimize(recognizer->recognize(samples, talvenor::LanguageHint::none));
    }
  }
}
}  // namespace
BENCHMARK_CAPTURE(ComponentRecognize, here, false)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(ComponentRecognize, worker, true)->Arg(15)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace {
// The recogniser at several thread counts, to choose the program's count.
void RecognizerThreads(benchmark::State& state) {
  talvenor::WhisperSpeechComponent component(static_cast<int>(state.range(0)));
  auto recognizer = component.loadRecognizer(models().root / talvenor::kSpeechModelSubfolder, nullptr);
  auto samples = speechLike(15);
  samples.resize(samples.size() + 8000, 0.0f);
  for (auto _ : state) benchmark::DoNotOptimize(recognizer->recognize(samples, talvenor::LanguageHint::none));
  state.counters["threads"] = static_cast<double>(state.range(0));
}
}  // namespace
BENCHMARK(RecognizerThreads)
    ->Apply([](benchmark::internal::Benchmark* b) {
      for (int n : {1, 2, 4, 6, 8}) b->Arg(n);
      b->Arg(talvenor::physicalCoreCount());
    })
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2.0);

namespace {
// Two threads that spin until destroyed: other work holding two cores.
class BusyCores {
 public:
  explicit BusyCores(int count) {
    for (int i = 0; i < count; ++i) {
      loops_.emplace_back([this] {
        volatile unsigned long spins = 0;
        while (!stop_.load(std::memory_order_relaxed)) spins = spins + 1;
      });
    }
    // Long enough that the load shows in the cores' readings.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ~BusyCores() {
    stop_ = true;
    for (auto& t : loops_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> loops_;
};

// The engine as the program makes it (threads for the cores idle when a
// recognition starts) and with a fixed thread per physical core, each idle
// and while two cores spin; the ratios are busy / idle, turn about.
void BusyCoresVersusIdle(benchmark::State& state) {
  setenv("TALVENOR_MODELS_DIR", models().root.c_str(), 1);
  InlineQueue queue;
  ParakeetEngine adaptive(queue, std::make_shared<WhisperSpeechComponent>());
  ParakeetEngine fixed(queue, std::make_shared<WhisperSpeechComponent>(kThreads));
  for (ParakeetEngine* engine : {&adaptive, &fixed}) {
    std::promise<bool> loaded;
    engine->load(nullptr, [&](auto error) { loaded.set_value(!error); });
    if (!loaded.get_future().get()) {
      state.SkipWithError("the model did not load");
      return;
    }
  }
  const auto samples = speechLike(static_cast<double>(state.range(0)));
  auto run = [&](ParakeetEngine& engine) { return timedTranscribe(engine, samples); };
  double idle = 0, busy = 0, fixedIdle = 0, fixedBusy = 0;
  bool first = true;
  for (auto _ : state) {
    idle += run(adaptive);
    // The fixed count once only: its threads spin for cores held by others
    // and take a minute or more.
    if (first) fixedIdle = run(fixed);
    double b = 0;
    {
      BusyCores cores(2);
      b = run(adaptive);
      if (first) fixedBusy = run(fixed);
    }
    first = false;
    busy += b;
    state.SetIterationTime(b);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["idle_ms"] = 1000 * idle / n;
  state.counters["busy_ms"] = 1000 * busy / n;
  state.counters["busy_ratio"] = busy / idle;
  state.counters["fixed_idle_ms"] = 1000 * fixedIdle;
  state.counters["fixed_busy_ms"] = 1000 * fixedBusy;
  state.counters["fixed_busy_ratio"] = fixedBusy / fixedIdle;
}
}  // namespace
BENCHMARK(BusyCoresVersusIdle)->Arg(15)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);
