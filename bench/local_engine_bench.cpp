// A 100-word clean-up request on the local engine: with the warm prefix
// cache and prompt-lookup drafting against the naive road (everything
// processed anew, one token per forward pass), turn about in the same run;
// the two halves alone; and one forward pass for drafts of several lengths.
//
// Beside it, llama.cpp's own decode loop on the same file and threads in the
// same run (one batch for the prompt, then single-token steps, as its own
// benchmark tool runs them), with the ratio of our speed to it; and that bare
// loop with the engine's context settings one at a time, to see which costs.
//
// Real shapes: TALVENOR_BENCH_LLM_MODELS=DIR; the compact model's shapes,
// quantised like the download, are written there on first use (a few
// minutes; TALVENOR_BENCH_LLM_SHAPE=smaller or larger writes the family's
// 0.6B or the catalogue's 4B shapes instead; give each its own DIR).
// Without it a tiny model is written. TALVENOR_BENCH_LLM_REPLY=tail makes
// the model write the cleaned tail of a chunked dictation instead of the
// letter, for `TailAfterTheLastCut` (its own DIR too). TALVENOR_BENCH_THREADS sets
// the threads (8), TALVENOR_BENCH_CACHE=f16 the engine's cache type. The
// model's output head writes the cleaned letter, so that the reply mostly
// copies the dictation as a clean-up reply does; speed depends on the
// shapes, not the values.
#include <benchmark/benchmark.h>
#include <llama.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string_view>

#include "core/base/compute_thread.h"
#include "bench/cleanup_texts.h"
#include "cleanup/local/mlx_cleanup_engine.h"
#include "cleanup/local/mlx_model.h"
#include "cleanup/local/tools/llm_model_writer.h"
#include "cleanup/prompt_builder.h"
#include "cleanup/style_catalog.h"
#include "text/text.h"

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

bool writesTail() {
  const char* reply = std::getenv("TALVENOR_BENCH_LLM_REPLY");
  return reply && std::string_view(reply) == "tail";
}

std::filesystem::path modelsFolder() {
  namespace fs = std::filesystem;
  const char* dir = std::getenv("TALVENOR_BENCH_LLM_MODELS");
  const bool real = dir != nullptr;
  const fs::path root = real ? fs::path(dir) : fs::temp_directory_path() / "talvenor-bench-llm-tiny";
  // TALVENOR_BENCH_LLM_SHAPE: "compact" (the default), "smaller" or "larger".
  const char* shapeName = std::getenv("TALVENOR_BENCH_LLM_SHAPE");
  const std::string shape = !real ? "tiny" : shapeName ? shapeName : "compact";
  const std::string& reply = writesTail() ? bench::kCleanedTail : bench::kCleanedLetter;
  // The marker names what was written, so that another text or shape is written anew.
  const std::string stamp = shape + " " + std::to_string(std::hash<std::string>{}(reply));
  std::ifstream marker(root / "written");
  std::string found;
  std::getline(marker, found);
  if (found != stamp) {
    tools::writeCompactLlmModel(root, tools::defaultVocabularyFile(),
                                shape == "tiny"      ? tools::LlmModelShape::tiny()
                                : shape == "smaller" ? tools::LlmModelShape::smaller()
                                : shape == "larger"  ? tools::LlmModelShape::larger()
                                                     : tools::LlmModelShape::compact(),
                                {11, reply});
    std::ofstream(root / "written") << stamp << "\n";
  }
  return root;
}

// The prompt builder's messages for the letter dictated into a mail
// program, with the program's own template and the catalogue's style.
PromptMessages letterMessages(const std::string& systemLead = "",
                              const std::string& transcript = bench::kDictatedLetter) {
  static const PromptBuilder templates = Prompts::load();
  static const StyleCatalog styles = StyleCatalog::load();
  CleanupRequest request;
  request.transcript = transcript;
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
    // As many threads as the bare loop beside it, whatever the load.
    s.runtime.adaptThreads = false;
    // TALVENOR_BENCH_CACHE=f16: 16-bit keys and values instead of 8-bit ones.
    if (const char* cache = std::getenv("TALVENOR_BENCH_CACHE")) s.runtime.quantizedCache = std::string_view(cache) != "f16";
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
  // The cleaned letter dictated as it stands: the reply then copies the
  // dictation whole, the best case for drafting.
  bool nothingToClean = false;
};

// One request on a road: the naive road gives each request a system text of
// its own, so that nothing it needs is cached.
double request(const Road& road, CleanupMetrics& metrics, std::string& reply, long serial,
               int maxTokens = kMaxTokens) {
  if (road.drafting) unsetenv("TALVENOR_LOOKUP");
  else setenv("TALVENOR_LOOKUP", "0", 1);
  const auto m = letterMessages(road.cache ? "" : "Request " + std::to_string(serial) + ". ",
                                road.nothingToClean ? bench::kCleanedLetter : bench::kDictatedLetter);
  const auto t0 = std::chrono::steady_clock::now();
  try {
    reply = engines().engine.generate(m.system, m.userPrefix, m.user, maxTokens);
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

// The clean-up a long dictation still waits for after the stop: the words
// after the last cut, with the settings' beginning warm as the dictation's
// start leaves it, at the pipeline's token limit.
void TailAfterTheLastCut(benchmark::State& state) {
  if (!writesTail()) {
    state.SkipWithError("the model writes the letter: run with TALVENOR_BENCH_LLM_REPLY=tail and its own DIR");
    return;
  }
  engines();
  const auto m = letterMessages("", bench::kDictatedTail);
  const int words = static_cast<int>(text::words(bench::kDictatedTail).size());
  std::string reply;
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    reply = engines().engine.generate(m.system, m.userPrefix, m.user, words * 3 + 64);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    total += s;
    state.SetIterationTime(s);
  }
  if (Prompts::extractCleanedText(reply, bench::kDictatedTail) != bench::kCleanedTail) {
    state.SkipWithError("the reply is not the cleaned tail");
    return;
  }
  report(state, engines().engine.lastMetrics(), total / static_cast<double>(state.iterations()));
  state.counters["words"] = words;
}

// One forward pass after 650 positions, per draft length (milliseconds).
void ForwardPass(benchmark::State& state) {
  engines();
  std::vector<std::pair<int, double>> timings;
  for (auto _ : state) timings = engines().engine.benchmarkForward(650, {1, 2, 3, 4, 5, 6, 8, 16, 24, 32}, 12);
  for (const auto& [length, ms] : timings) state.counters["ms_draft_" + std::to_string(length)] = ms;
}

// ---- llama.cpp's own loop ----

std::filesystem::path modelFile() {
  static const std::filesystem::path models = modelsFolder();
  return *modelFileIn(modelFolder(models, MLXModel::small().configuration), MLXModel::small().configuration);
}

// The context llama.cpp's benchmark tool makes: one sequence, 16-bit cache,
// flash attention where the backend has it, 512-token graphs.
llama_context_params bareParams(std::uint32_t cells) {
  llama_context_params cp = llama_context_default_params();
  cp.n_ctx = cells;
  cp.n_batch = 2048;
  cp.n_ubatch = 512;
  cp.n_seq_max = 1;
  cp.n_threads = cp.n_threads_batch = threads();
  cp.no_perf = true;
  return cp;
}

class BareLlama {
 public:
  BareLlama(const std::filesystem::path& file, const llama_context_params& params) {
    ensureLlamaBackend();
    llama_model_params mp = llama_model_default_params();
    mp.n_gpu_layers = 0;
    model_ = llama_model_load_from_file(file.c_str(), mp);
    if (model_) context_ = llama_init_from_model(model_, params);
    batchSize_ = static_cast<int>(params.n_batch);
  }
  ~BareLlama() {
    if (context_) llama_free(context_);
    if (model_) llama_model_free(model_);
  }
  bool ok() const { return context_ != nullptr; }

  // Empties the cache, then fills `cells` positions of another sequence
  // first (as the engine's cached beginnings do), when asked.
  void reset(int otherCells = 0) {
    llama_memory_clear(llama_get_memory(context_), true);
    position_ = 0;
    if (otherCells > 0) run(1, 0, otherCells, false);
  }
  // Seconds for `n` prompt tokens of sequence 0, in batches of n_batch.
  double prompt(int n) {
    const auto t0 = std::chrono::steady_clock::now();
    position_ = run(0, position_, n, true);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  // Milliseconds for one pass of `n` tokens after the tokens held, with the
  // predictions at every place or at the last only; the pass is taken back.
  double pass(int n, bool everyPlace, int repeats) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < repeats; ++r) {
      run(0, position_, n, true, everyPlace);
      llama_memory_seq_rm(llama_get_memory(context_), 0, position_, -1);
    }
    return 1000.0 * std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / repeats;
  }
  // Seconds per single-token step over `steps` steps.
  double steps(int steps) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < steps; ++i) position_ = run(0, position_, 1, true);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / std::max(steps, 1);
  }

 private:
  int run(llama_seq_id sequence, int position, int n, bool lastLogits, bool allLogits = false) {
    llama_batch batch = llama_batch_init(batchSize_, 0, 1);
    for (int done = 0; done < n;) {
      const int count = std::min(batchSize_, n - done);
      batch.n_tokens = count;
      for (int i = 0; i < count; ++i) {
        batch.token[i] = static_cast<llama_token>((position + i) % 5000 + 100);
        batch.pos[i] = position + i;
        batch.n_seq_id[i] = 1;
        batch.seq_id[i][0] = sequence;
        batch.logits[i] = allLogits || (lastLogits && done + i == n - 1);
      }
      // On the engines' compute thread, as ours, so that one pool of compute threads serves both.
      int32_t status = 0;
      talvenor::runOnComputeThread([&] { status = llama_decode(context_, batch); });
      if (status != 0) std::fprintf(stderr, "bare llama_decode failed\n");
      done += count;
      position += count;
    }
    llama_batch_free(batch);
    return position;
  }

  llama_model* model_ = nullptr;
  llama_context* context_ = nullptr;
  int batchSize_ = 512;
  int position_ = 0;
};

constexpr int kBareSteps = 32;

// Our engine's prompt and decode speed against the bare loop on as many
// tokens, turn about. Prompt: a request whose beginning nothing cached,
// stopped before the first token, whole (its beginning built for the cache
// and the rest). Decode: one token per pass after a cached beginning. The
// ratios are ours / bare in speed: 1 is as fast.
//
// Every pass attends over all cells the cache holds, so each beginning kept
// for later requests slows decoding a little. The decode figures are taken
// first, with the cache holding only the beginning the request continues
// (as the bare context holds its own sequence only), and again once the
// prompt requests have left their beginnings in the cache.
void EngineVersusBareLlama(benchmark::State& state) {
  engines();
  BareLlama bare(modelFile(), bareParams(4096));
  if (!bare.ok()) {
    state.SkipWithError("the bare context did not load");
    return;
  }
  double oursPromptTokS = 0, oursDecodeMs = 0, oursDecodeMoreMs = 0, barePromptTokS = 0, bareDecodeMs = 0;
  long serial = 2000;
  CleanupMetrics m;
  std::string reply;
  auto oursDecode = [&] {
    request({true, false}, m, reply, ++serial, kBareSteps);
    return static_cast<double>(m.generateMs) / static_cast<double>(std::max<std::int64_t>(m.generatedTokens, 1));
  };
  std::int64_t promptTokens = 0;
  for (auto _ : state) {
    oursDecodeMs += oursDecode();
    bare.reset();
    bare.prompt(static_cast<int>(m.promptTokens));
    bareDecodeMs += 1000.0 * bare.steps(static_cast<int>(std::max<std::int64_t>(m.generatedTokens, 1)));
  }
  const int rounds = static_cast<int>(state.iterations());
  for (int i = 0; i < rounds; ++i) {
    const double promptS = request({false, false}, m, reply, ++serial, 0);
    promptTokens = m.promptTokens;
    oursPromptTokS += static_cast<double>(m.promptTokens) / promptS;
    bare.reset();
    barePromptTokS += static_cast<double>(m.promptTokens) / bare.prompt(static_cast<int>(m.promptTokens));
  }
  for (int i = 0; i < rounds; ++i) oursDecodeMoreMs += oursDecode();
  const double n = static_cast<double>(rounds);
  state.counters["prompt_tokens"] = static_cast<double>(promptTokens);
  state.counters["ours_prompt_tok_s"] = oursPromptTokS / n;
  state.counters["bare_prompt_tok_s"] = barePromptTokS / n;
  state.counters["prompt_ratio"] = oursPromptTokS / barePromptTokS;
  state.counters["ours_decode_ms"] = oursDecodeMs / n;
  state.counters["bare_decode_ms"] = bareDecodeMs / n;
  state.counters["decode_ratio"] = bareDecodeMs / oursDecodeMs;
  state.counters["ours_decode_ms_more_cached"] = oursDecodeMoreMs / n;
}

// The bare loop with one of the engine's context settings at a time: what
// each costs over llama.cpp's defaults, on a 650-token prompt and 32 steps.
struct BareVariant {
  std::function<void(llama_context_params&)> change;
  int otherCells = 0;
};

void BareLlamaSettings(benchmark::State& state, BareVariant variant) {
  llama_context_params cp = bareParams(4096);
  variant.change(cp);
  BareLlama bare(modelFile(), cp);
  if (!bare.ok()) {
    state.SkipWithError("the context did not load");
    return;
  }
  double promptS = 0, stepS = 0;
  for (auto _ : state) {
    bare.reset(variant.otherCells);
    promptS += bare.prompt(650);
    stepS += bare.steps(kBareSteps);
    state.SetIterationTime(promptS);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["prompt_tok_s"] = 650.0 * n / promptS;
  state.counters["decode_ms"] = 1000.0 * stepS / n;
}

void engineCache(llama_context_params& cp) {
  cp.n_seq_max = 32;
  cp.kv_unified = true;
  cp.n_outputs_max = 32;
}

// The bare context set up as the engine's (one cache for 32 sequences,
// 128-token graphs): one pass of each draft length after 650 positions, with
// a prediction at every place as drafting needs and at the last only, to
// show what a draft pass costs per token and what its predictions add.
void BareForwardPass(benchmark::State& state) {
  llama_context_params cp = bareParams(4096);
  engineCache(cp);
  cp.n_ubatch = 128;
  BareLlama bare(modelFile(), cp);
  if (!bare.ok()) {
    state.SkipWithError("the context did not load");
    return;
  }
  for (auto _ : state) {
    bare.reset();
    bare.prompt(650);
    for (int length : {1, 2, 4, 8, 16, 32, 128}) {
      bare.pass(length, false, 3);
      // The context has room for 32 predictions per pass.
      if (length <= 32) state.counters["ms_all_" + std::to_string(length)] = bare.pass(length, true, 12);
      state.counters["ms_last_" + std::to_string(length)] = bare.pass(length, false, 12);
    }
  }
}

}  // namespace

BENCHMARK(BareForwardPass)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(EngineVersusBareLlama)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BareLlamaSettings, defaults, BareVariant{[](llama_context_params&) {}})
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BareLlamaSettings, ubatch_128, BareVariant{[](llama_context_params& cp) { cp.n_ubatch = 128; }})
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BareLlamaSettings, cache_q8_flash,
                  BareVariant{[](llama_context_params& cp) {
                                cp.type_k = cp.type_v = GGML_TYPE_Q8_0;
                                cp.flash_attn_type = LLAMA_FLASH_ATTN_TYPE_ENABLED;
                              }})
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BareLlamaSettings, flash_off,
                  BareVariant{[](llama_context_params& cp) { cp.flash_attn_type = LLAMA_FLASH_ATTN_TYPE_DISABLED; }})
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BareLlamaSettings, unified_32_sequences, BareVariant{engineCache})
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BareLlamaSettings, unified_3000_cells_taken, BareVariant{engineCache, 3000})
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

BENCHMARK(CacheAndDraftingVersusNaive)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);
// The program's road alone: the 100-word rewrite with the warm cache and drafting.
BENCHMARK_CAPTURE(OneRoad, cache_and_drafting, Road{true, true})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);
BENCHMARK_CAPTURE(OneRoad, cache_only, Road{true, false})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);
BENCHMARK_CAPTURE(OneRoad, both_nothing_to_clean, Road{true, true, true})
    ->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);
BENCHMARK_CAPTURE(OneRoad, drafting_only, Road{false, true})->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(4);
BENCHMARK(TailAfterTheLastCut)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);
BENCHMARK(ForwardPass)->Unit(benchmark::kMillisecond)->Iterations(1);
