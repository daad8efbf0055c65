// The guide's library: loading every chapter, tour and context text of one
// language from the shipped resources, and a cached read.
#include <benchmark/benchmark.h>

#include "help/help_library.h"

namespace talvenor {
namespace {

const std::filesystem::path kRoot = TALVENOR_HELP_ROOT;

void BM_LoadLanguage(benchmark::State& state) {
  const auto language = state.range(0) ? HelpLibrary::Language::en : HelpLibrary::Language::de;
  const auto values = HelpLibrary::placeholderValues(state.range(0) != 0, TriggerKey::rightOption);
  std::size_t chapters = 0;
  for (auto _ : state) {
    auto library = HelpLibrary::load(language, kRoot, values);
    chapters = library.chapters.size();
    benchmark::DoNotOptimize(library);
  }
  state.counters["chapters"] = static_cast<double>(chapters);
}
BENCHMARK(BM_LoadLanguage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CachedRead(benchmark::State& state) {
  HelpLibraryCache cache(kRoot);
  for (auto _ : state) {
    // What a help button pays per drawing: the values map, compared with the entry's.
    auto library = cache.get(HelpLibrary::Language::en, HelpLibrary::placeholderValues(true, TriggerKey::fn));
    benchmark::DoNotOptimize(library);
  }
}
BENCHMARK(BM_CachedRead)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace talvenor
