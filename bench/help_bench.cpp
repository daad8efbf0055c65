// The guide's library: loading every chapter, tour and context text of one
// language from the shipped resources, and a cached read. Then one paragraph
// of 100 KB full of markers that never close, which must read in time
// proportional to its length.
#include <benchmark/benchmark.h>

#include "help/help_document.h"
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

// Kinds of marker: 0 "*", 1 "**", 2 "`", 3 "[", 4 "<", 5 "[x](" without ")".
void BM_UnclosedMarkers(benchmark::State& state) {
  const char* pieces[] = {"*a ", "**a ", "`a ", "[a ", "<a ", "[x](a "};
  std::string paragraph;
  while (paragraph.size() < 100 * 1024) paragraph += pieces[state.range(0)];
  for (auto _ : state) {
    auto styled = HelpDocument::inlineMarkdown(paragraph);
    benchmark::DoNotOptimize(styled);
  }
}
BENCHMARK(BM_UnclosedMarkers)->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talvenor
