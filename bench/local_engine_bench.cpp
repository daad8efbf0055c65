// A 100-word clean-up request on the local engine: with the warm prefix
// cache and prompt-lookup drafting against the naive road (everything
// processed anew, one token per forward pass), turn about in the same run;
// the two halves alone; and one forward pass for drafts of several lengths.
//
// Real shapes: TALVENOR_BENCH_LLM_MODELS=DIR; the compact model's shapes,
// quantised like the download, are written there on first use (a few
// minutes). Without it a tiny model is written. TALVENOR_BENCH_THREADS sets
// the threads (8). The model's output head
// writes the cleaned letter, so that the reply mostly copies the dictation
// as a clean-up reply does; speed depends on the shapes, not the values.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "bench/cleanup_texts.h"
#include "cleanup/local/mlx_cleanup_engine.h"
#include "cleanup/local/tools/llm_model_writer.h"
#include "cleanup/prompt_builder.h"
#include "cleanup/style_catalog.h"

namespace {

using namespace talvenor;

// TALVENOR_BENCH_THREADS overrides the 8 threads: on a machine that other
// work keeps busy, 8 threads waiting for each other measure the contention.
int threads() {
  const char* value = std::getenv("TALVENOR_BENCH_THREADS");
  const int n = value ? std::atoi(value) : 0;
  return n > 0 ? n : 8;
}
constexpr int kMaxTokens = 400;

std::filesystem::path modelsFolder() {
  namespace fs = std::filesystem;
  const char* dir = std::getenv("TALVENOR_BENCH_LLM_MODELS");
  const bool real = dir != nullptr;
  const fs::path root = real ? fs::path(dir) : fs::temp_directory_path() / "talvenor-bench-llm-tiny";
  // The marker names what was written, so that another text or shape is written anew.
  const std::string stamp = std::string(real ? "compact " : "tiny ") + std::to_string(std::hash<std::string>{}(bench::kCleanedLetter));
  std::ifstream marker(root / "written");
  std::string found;
  std::getline(marker, found);
  if (found != stamp) {
    tools::writeCompactLlmModel(root, tools::defaultVocabularyFile(),
                                real ? tools::LlmModelShape::compact() : tools::LlmModelShape::tiny(),
                                {11, bench::kCleanedLetter});
    std::ofstream(root / "written") << stamp << "\n";
  }
  return root;
}

// The prompt builder's messages for the letter dictated into a mail
// program, with the program's own template and the catalogue's style.
PromptMessages letterMessages(const std::string& systemLead = "") {
  static const PromptBuilder templates = Prompts::load();
  static const StyleCatalog styles = StyleCatalog::load();
  CleanupRequest request;
  request.transcript = bench::kDictatedLetter;
  request.appName = "Thunderbird";
  request.styleInstruction = styles.instruction("email", StyleLevel::formal, false);
  request.dictionary = {"Keller", "Berger", "Hoffmann"};
  request.languageCode = "en";
  auto messages = Prompts::cleanupMessages(request, templates.cleanupTemplate);
  messages.system = systemLead + messages.system;
  return messages;
}

struct Engines {
  std::filesystem::path models = modelsFolder();
  MLXCleanupEngine engine{MLXModel::small(), settings()};

  Engines() {
    engine.load(nullptr);
    const auto m = letterMessages();
    engine.warm({m});
    engine.waitUntilIdle();
  }
  LocalEngineSettings settings() const {
    LocalEngineSettings s;
    s.runtime.threads = threads();
    auto root = models;
    s.fetch = [root](const MLXModel& model, const LocalEngineSettings::Progress&, const CancellationToken&) {
      return modelFolder(root, model.configuration);
    };
    return s;
  }
};

Engines& engines() {
  static Engines e;
  return e;
}

struct Road {
  bool cache;
  bool drafting;
};

// One request on a road: the naive road gives each request a system text of
// its own, so that nothing it needs is cached.
double request(const Road& road, CleanupMetrics& metrics, std::string& reply, long serial) {
  if (road.drafting) unsetenv("TALVENOR_LOOKUP");
  else setenv("TALVENOR_LOOKUP", "0", 1);
  const auto m = letterMessages(road.cache ? "" : "Request " + std::to_string(serial) + ". ");
  const auto t0 = std::chrono::steady_clock::now();
  try {
    reply = engines().engine.generate(m.system, m.userPrefix, m.user, kMaxTokens);
  } catch (const CleanupError& error) {
    std::fprintf(stderr, "request failed: %s\n", error.message().c_str());
    throw;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  metrics = engines().engine.lastMetrics();
  unsetenv("TALVENOR_LOOKUP");
  return seconds;
}

void report(benchmark::State& state, const CleanupMetrics& m, double seconds) {
  state.counters["prompt_tokens"] = static_cast<double>(m.promptTokens);
  state.counters["cached_tokens"] = static_cast<double>(m.cachedTokens);
  state.counters["generated"] = static_cast<double>(m.generatedTokens);
  state.counters["passes"] = static_cast<double>(m.forwardPasses);
  state.counters["accepted"] = static_cast<double>(m.acceptedTokens);
  state.counters["drafted"] = static_cast<double>(m.draftedTokens);
  state.counters["prompt_ms"] = static_cast<double>(m.promptMs);
  state.counters["effective_tok_s"] = static_cast<double>(m.generatedTokens) / seconds;
}

// Both (warm cache and drafting) against the naive road, turn about.
void CacheAndDraftingVersusNaive(benchmark::State& state) {
  engines();
  double both = 0, naive = 0;
  CleanupMetrics fast, plain;
  std::string fastReply, plainReply;
  long serial = 0;
  for (auto _ : state) {
    const double f = request({true, true}, fast, fastReply, ++serial);
    naive += request({false, false}, plain, plainReply, ++serial);
    both += f;
    state.SetIterationTime(f);
  }
  const double n = static_cast<double>(state.iterations());
  report(state, fast, both / n);
  state.counters["naive_ms"] = 1000 * naive / n;
  state.counters["speedup"] = naive / both;
  // The plain decode rate: the naive road's tokens over its generation time.
  state.counters["plain_decode_tok_s"] =
      plain.generateMs > 0 ? 1000.0 * static_cast<double>(plain.generatedTokens) / static_cast<double>(plain.generateMs) : 0;
  state.counters["same_reply"] = fastReply == plainReply ? 1 : 0;
}

void OneRoad(benchmark::State& state, Road road) {
  engines();
  CleanupMetrics metrics;
  std::string reply;
  double total = 0;
  long serial = 1000;
  for (auto _ : state) {
    const double s = request(road, metrics, reply, ++serial);
    total += s;
    state.SetIterationTime(s);
  }
  report(state, metrics, total / static_cast<double>(state.iterations()));
}

// One forward pass after 650 positions, per draft length (milliseconds).
void ForwardPass(benchmark::State& state) {
  engines();
  std::vector<std::pair<int, double>> timings;
  for (auto _ : state) timings = engines().engine.benchmarkForward(650, {1, 2, 3, 4, 5, 6, 8, 16, 24, 32}, 12);
  for (const auto& [length, ms] : timings) state.counters["ms_draft_" + std::to_string(length)] = ms;
}

}  // namespace

BENCHMARK(CacheAndDraftingVersusNaive)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);
BENCHMARK_CAPTURE(OneRoad, cache_only, Road{true, false})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);
BENCHMARK_CAPTURE(OneRoad, drafting_only, Road{false, true})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);
BENCHMARK(ForwardPass)->Unit(benchmark::kMillisecond)->Iterations(1);
