// The history at its cap of 20,000 dictations: what one addition costs the
// main thread, what the whole write costs the writer thread, and how long
// reading the file at start takes.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/base/json_io.h"
#include "core/base/settings_file.h"
#include "records/history_store.h"

namespace talvenor {
namespace {

// A dictation of realistic size: about 40 words, raw and final text.
HistoryItem sampleItem(TimePoint date, int n) {
  HistoryItem item;
  item.id = Uuid::random();
  item.date = item.modifiedAt = date;
  item.rawText = "sehr geehrte frau doktor müller vielen dank für ihre nachricht vom dritten märz ich schicke ihnen "
                 "die unterlagen bis freitag und melde mich dann wegen des termins nummer " + std::to_string(n);
  item.finalText = "Sehr geehrte Frau Dr. Müller, vielen Dank für Ihre Nachricht vom 3. März. Ich schicke Ihnen die "
                   "Unterlagen bis Freitag und melde mich dann wegen des Termins Nr. " + std::to_string(n) + ".";
  item.appName = "Thunderbird";
  item.bundleID = "org.mozilla.Thunderbird";
  item.category = "email";
  item.audioSeconds = 9.4;
  item.transcribeMs = 420;
  item.cleanupMs = 910;
  item.usedLLM = true;
  item.backend = "mlx";
  item.languageCode = "de";
  item.aiChangedWords = 6;
  item.deviceID = "6F1C2B7E-52A4-4C0B-9E3A-2D7C1F0A9B11";
  return item;
}

struct Fixture {
  std::filesystem::path dir;
  std::unique_ptr<SettingsFile> settings;
  SystemWallClock clock;

  Fixture() {
    char tmpl[] = "/tmp/talvenor-bench-XXXXXX";
    dir = ::mkdtemp(tmpl);
    settings = std::make_unique<SettingsFile>(dir / "settings.json");
    std::vector<HistoryItem> items;
    items.reserve(HistoryStore::kMaximumItems);
    const TimePoint now = clock.now();
    for (size_t i = 0; i < HistoryStore::kMaximumItems; ++i)
      items.push_back(sampleItem(now - std::chrono::minutes(10 * static_cast<long>(i)), static_cast<int>(i)));
    writeFileAtomically(dir / HistoryStore::kFileName, encodeHistoryFile(items));
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  std::uintmax_t fileSize() const { return std::filesystem::file_size(dir / HistoryStore::kFileName); }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The main thread's share of one dictation's record: the store encodes the
// item and hands the file to its writer.
void BM_HistoryAddMainThread(benchmark::State& state) {
  Fixture& f = fixture();
  HistoryStore store(*f.settings, f.dir, f.clock);
  int n = 0;
  for (auto _ : state) {
    store.add(sampleItem(f.clock.now(), ++n));
    state.PauseTiming();
    store.waitForWrites();  // each measured add starts with an idle writer
    state.ResumeTiming();
  }
  state.counters["items"] = static_cast<double>(store.items().size());
}
BENCHMARK(BM_HistoryAddMainThread)->Unit(benchmark::kMillisecond)->Iterations(50);

// One addition until the file is on disk: encoding, joining, writing, fsync.
void BM_HistoryAddUntilWritten(benchmark::State& state) {
  Fixture& f = fixture();
  HistoryStore store(*f.settings, f.dir, f.clock);
  int n = 0;
  for (auto _ : state) {
    store.add(sampleItem(f.clock.now(), ++n));
    store.waitForWrites();
  }
  state.counters["file_MB"] = static_cast<double>(f.fileSize()) / 1e6;
}
BENCHMARK(BM_HistoryAddUntilWritten)->Unit(benchmark::kMillisecond)->Iterations(20);

// Reading and decoding the full history at start.
void BM_HistoryLoad(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) {
    HistoryStore store(*f.settings, f.dir, f.clock);
    benchmark::DoNotOptimize(store.items().data());
    if (store.items().size() != HistoryStore::kMaximumItems) state.SkipWithError("history not fully read");
  }
  state.counters["file_MB"] = static_cast<double>(f.fileSize()) / 1e6;
}
BENCHMARK(BM_HistoryLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace talvenor
