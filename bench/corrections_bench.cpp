// What one reading of a watched field and the end of a watch cost at their
// limits: locating the dictated stretch in a field of 200,000 characters,
// and the word diff at the largest alignment table.
#include <benchmark/benchmark.h>

#include <string>

#include "corrections/correction_diff.h"
#include "corrections/correction_observer.h"

namespace talvenor {
namespace {

// A long document of ordinary prose with umlauts, and a dictated paragraph
// near its end.
std::string document(std::size_t characters) {
  const std::string sentence = "Die Patientin berichtet über Schwindel seit drei Tagen, ohne Übelkeit. ";
  std::string text;
  while (text.size() < characters) text += sentence;
  return text;
}

const std::string kDictated = "we met at the sea shore and talked about the weather for a while";

void BM_LocateInsertedInALongField(benchmark::State& state) {
  const std::string field = document(static_cast<std::size_t>(state.range(0))) + kDictated + " Ende.";
  for (auto _ : state) benchmark::DoNotOptimize(FieldCorrectionObserver::locateInserted(kDictated, field));
  state.SetLabel(std::to_string(field.size()) + " bytes");
}
BENCHMARK(BM_LocateInsertedInALongField)->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

void BM_LocateRegionInALongField(benchmark::State& state) {
  const std::string field = document(static_cast<std::size_t>(state.range(0))) + "Mit freundlichen Grüßen, " +
                            kDictated + ". Bis bald";
  for (auto _ : state)
    benchmark::DoNotOptimize(FieldCorrectionObserver::locateRegion(field, "Mit freundlichen Grüßen, ", ". Bis bald"));
}
BENCHMARK(BM_LocateRegionInALongField)->Arg(20'000)->Arg(200'000)->Unit(benchmark::kMillisecond);

void BM_DiffAtTheLargestTable(benchmark::State& state) {
  std::string inserted, edited;
  for (int i = 0; i < 1000; ++i) {
    inserted += "wort" + std::to_string(i % 97) + " ";
    edited += (i % 50 == 0 ? "Wort" : "wort") + std::to_string(i % 97) + (i % 10 == 0 ? "x " : " ");
  }
  for (auto _ : state) benchmark::DoNotOptimize(diffInsertedText(inserted, edited));
}
BENCHMARK(BM_DiffAtTheLargestTable)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talvenor
