// Store files are encoded whole on every change: keep that cheap for a
// history of a few thousand dictations.
#include <benchmark/benchmark.h>

#include "core/base/json_io.h"
#include "core/base/log.h"

namespace {

talvenor::OrderedJson makeHistory(int entries) {
  talvenor::OrderedJson list = talvenor::OrderedJson::array();
  for (int i = 0; i < entries; ++i) {
    list.push_back({{"id", "6F1C2A7E-0B7D-4E4B-9C55-" + std::to_string(100000000000 + i)},
                    {"date", 787654321.125 + i},
                    {"text", "Sehr geehrte Frau Müller, vielen Dank für Ihre Nachricht vom 3. März."},
                    {"appName", "Mail"},
                    {"wordCount", 12}});
  }
  return list;
}

void BM_EncodeHistoryPretty(benchmark::State& state) {
  auto history = makeHistory(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::string s = talvenor::encodeJson(history, {.prettyPrinted = true, .sortedKeys = true});
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_EncodeHistoryPretty)->Arg(1000)->Arg(5000);

void BM_FormatLogMessage(benchmark::State& state) {
  for (auto _ : state) {
    auto s = talvenor::formatLogMessage("dictation done words=%{public}ld ms=%{public}ld app=%{public}s",
                                        {std::int64_t{42}, std::int64_t{318}, std::string("Mail")});
    benchmark::DoNotOptimize(s);
  }
}
BENCHMARK(BM_FormatLogMessage);

}  // namespace
