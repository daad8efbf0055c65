// A dictation's clean-up while a note summary runs on the same local engine,
// against the same clean-up on an idle engine: the summary goes in the
// background (it gives way at its next token) and, for comparison, as a
// plain request queued first, as summaries went before.
//
// A timing main: each figure is the median of several rounds. The model is
// a tiny random-weight one of the compact model's architecture written on
// first use (TALVENOR_BENCH_LLM_MODELS=DIR and TALVENOR_BENCH_LLM_SHAPE=compact
// write and use the real shapes there instead, which takes minutes). Its
// replies never stop early: every request runs to its token limit, the
// summary to 700 tokens and the clean-up to the pipeline's limit for the
// 100-word letter. TALVENOR_BENCH_THREADS sets the threads (8),
// TALVENOR_BENCH_ROUNDS the rounds (7).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bench/cleanup_texts.h"
#include "cleanup/local/mlx_cleanup_engine.h"
#include "cleanup/local/mlx_model.h"
#include "cleanup/local/tools/llm_model_writer.h"
#include "cleanup/prompt_builder.h"
#include "cleanup/style_catalog.h"
#include "text/text.h"

namespace {

using namespace talvenor;
using Clock = std::chrono::steady_clock;

constexpr int kSummaryTokens = 700;

// TALVENOR_BENCH_ROUNDS sets the rounds of each figure (7).
int rounds() {
  const char* value = std::getenv("TALVENOR_BENCH_ROUNDS");
  const int n = value ? std::atoi(value) : 0;
  return n > 0 ? n : 7;
}

int threads() {
  const char* value = std::getenv("TALVENOR_BENCH_THREADS");
  const int n = value ? std::atoi(value) : 0;
  return n > 0 ? n : 8;
}

std::filesystem::path modelsFolder() {
  namespace fs = std::filesystem;
  const char* dir = std::getenv("TALVENOR_BENCH_LLM_MODELS");
  const char* shapeName = std::getenv("TALVENOR_BENCH_LLM_SHAPE");
  const bool compact = dir && shapeName && std::string(shapeName) == "compact";
  const fs::path root = dir ? fs::path(dir) : fs::temp_directory_path() / "talvenor-bench-summary-tiny";
  const std::string stamp = compact ? "compact random" : "tiny random";
  std::ifstream marker(root / "written");
  std::string found;
  std::getline(marker, found);
  if (found != stamp) {
    tools::writeCompactLlmModel(root, tools::defaultVocabularyFile(),
                                compact ? tools::LlmModelShape::compact() : tools::LlmModelShape::tiny(),
                                {17, std::nullopt});
    std::ofstream(root / "written") << stamp << "\n";
  }
  return root;
}

PromptMessages letterMessages() {
  static const PromptBuilder templates = Prompts::load();
  static const StyleCatalog styles = StyleCatalog::load();
  CleanupRequest request;
  request.transcript = bench::kDictatedLetter;
  request.appName = "Thunderbird";
  request.styleInstruction = styles.instruction("email", StyleLevel::formal, false);
  request.dictionary = {"Keller", "Berger", "Hoffmann"};
  request.languageCode = "en";
  return Prompts::cleanupMessages(request, templates.cleanupTemplate);
}

// A note of about 500 words, as the notes page sends it.
std::string longNote() {
  std::string note;
  while (text::words(note).size() < 500) note += bench::kDictatedLetter + "\n";
  return note;
}

double secondsSince(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  LocalEngineSettings settings;
  settings.runtime.threads = threads();
  settings.runtime.adaptThreads = false;
  const auto root = modelsFolder();
  settings.fetch = [root](const MLXModel& model, const LocalEngineSettings::Progress&, const CancellationToken&) {
    return modelFolder(root, model.configuration);
  };
  MLXCleanupEngine engine(MLXModel::small(), settings);
  engine.load(nullptr);

  const PromptMessages letter = letterMessages();
  const int cleanupTokens = static_cast<int>(text::words(bench::kDictatedLetter).size()) * 3 + 64;
  const PromptBuilder templates = Prompts::load();
  const std::string note = "<note>" + longNote() + "</note>\nReply:";
  engine.warm({letter, {templates.summaryTemplate, "", ""}});
  engine.waitUntilIdle();

  auto cleanUp = [&] { return engine.generate(letter.system, letter.userPrefix, letter.user, cleanupTokens); };

  // Each figure is printed as soon as it is measured.
  std::printf("threads %d, clean-up limit %d tokens, summary limit %d tokens, %d rounds\n", threads(), cleanupTokens,
              kSummaryTokens, rounds());
  std::fflush(stdout);
  std::vector<double> idle, summaryAlone;
  for (int i = 0; i < rounds(); ++i) {
    auto t0 = Clock::now();
    cleanUp();
    idle.push_back(secondsSince(t0));
  }
  const double base = median(idle);
  std::printf("clean-up, idle engine:                      %8.1f ms\n", 1000 * base);
  std::fflush(stdout);
  for (int i = 0; i < std::min(3, rounds()); ++i) {
    auto t0 = Clock::now();
    engine.generateInBackground(templates.summaryTemplate, "", note, kSummaryTokens, {});
    summaryAlone.push_back(secondsSince(t0));
  }
  const double summarySeconds = median(summaryAlone);
  std::printf("summary alone:                              %8.1f ms\n", 1000 * summarySeconds);
  std::fflush(stdout);

  // The clean-up asked a quarter of the way into a running summary.
  auto during = [&](bool background, const char* name) {
    std::vector<double> cleanup, summary;
    for (int i = 0; i < rounds(); ++i) {
      const auto s0 = Clock::now();
      auto running = std::async(std::launch::async, [&] {
        if (background) engine.generateInBackground(templates.summaryTemplate, "", note, kSummaryTokens, {});
        else engine.generate(templates.summaryTemplate, "", note, kSummaryTokens);
        return secondsSince(s0);
      });
      std::this_thread::sleep_for(std::chrono::duration<double>(summarySeconds / 4));
      auto t0 = Clock::now();
      cleanUp();
      cleanup.push_back(secondsSince(t0));
      summary.push_back(running.get());
    }
    std::printf("clean-up %-34s %8.1f ms (%.2fx idle); the summary, start to end: %.1f ms\n", name,
                1000 * median(cleanup), median(cleanup) / base, 1000 * median(summary));
    std::fflush(stdout);
  };
  during(true, "during a summary that gives way:");
  during(false, "queued behind a summary:");
  return 0;
}
