// A coding project at the scanner's limits: a folder of 20,000 files (a
// tenth of them sources with declarations) scanned by walking it, and the
// term table of the 5,000 entries a scan keeps, as the store builds it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include "packs/project_store.h"
#include "packs/repo_scanner.h"

namespace {

namespace fs = std::filesystem;
using talvenor::ProjectStore;
using talvenor::RepoScanner;

const char* kWords[] = {"patient", "record", "dose", "chart", "order", "invoice", "billing", "ward", "user",
                        "profile", "report", "monthly", "schedule", "visit", "lab", "result", "note", "summary"};

std::string camel(std::mt19937& random, int words) {
  std::uniform_int_distribution<std::size_t> pick(0, std::size(kWords) - 1);
  std::string out;
  for (int i = 0; i < words; ++i) {
    std::string w = kWords[pick(random)];
    if (i > 0) w[0] = static_cast<char>(w[0] - 32);
    out += w;
  }
  return out;
}

// Removed again when the benchmark ends.
struct Folder {
  fs::path path;
  ~Folder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
};

const fs::path& bigFolder() {
  static const Folder folder{[] {
    fs::path root = fs::temp_directory_path() / ("talvenor-bench-project-" + std::to_string(::getpid()));
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
      const fs::path dir = root / ("module_" + std::to_string(i / 200)) / ("part_" + std::to_string(i / 20 % 10));
      fs::create_directories(dir);
      const bool source = i % 10 == 0;
      std::ofstream file(dir / (camel(random, 2) + std::to_string(i) + (source ? ".ts" : ".json")));
      if (!source) continue;
      for (int d = 0; d < 40; ++d) file << "export function " << camel(random, 3) << "() {}\nconst " << camel(random, 2) << " = 1\n";
    }
    return root;
  }()};
  return folder.path;
}

void BM_ScanWalk20000Files(benchmark::State& state) {
  const auto& root = bigFolder();
  std::int64_t entries = 0;
  for (auto _ : state) {
    auto result = RepoScanner::scan(root, std::nullopt, {});
    entries = static_cast<std::int64_t>(result.entries.size());
    benchmark::DoNotOptimize(result);
  }
  state.counters["entries"] = static_cast<double>(entries);
}
BENCHMARK(BM_ScanWalk20000Files)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ProjectTermTable5000(benchmark::State& state) {
  const auto result = RepoScanner::scan(bigFolder(), std::nullopt, {});
  for (auto _ : state) {
    talvenor::PackLexicon lexicon({ProjectStore::projectPack(result.entries)});
    benchmark::DoNotOptimize(lexicon);
  }
}
BENCHMARK(BM_ProjectTermTable5000)->Unit(benchmark::kMillisecond);

void BM_IdentifierWords(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(RepoScanner::identifierWords("parseJSONResponseForUserProfile2Page"));
}
BENCHMARK(BM_IdentifierWords);

}  // namespace
