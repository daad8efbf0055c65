// What the main thread pays for the import plan on a large dictionary, for
// a CSV import, and for writing and reading a backup that holds a full
// history of 20,000 dictations.
#include <benchmark/benchmark.h>

#include <string>

#include "corrections/backup_file.h"
#include "corrections/import_plan.h"
#include "corrections/transfer_files.h"

namespace talvenor {
namespace {

// Times the planning of a dictionary import, the reading of a CSV file, and the encoding and
// decoding of backups. The inputs are made before each timing loop, and the files to be read
// mostly come from the matching export or encode call. Dictionary entries are numbered, so the
// offset decides how far two lists overlap. Loops that read or plan also report items or bytes,
// from which the library works out a rate.
std::vector<DictionaryEntry> dictionary(int n, int offset) {
  std::vector<DictionaryEntry> out;
  // Ids are random on each call: the same number in two lists means the same term and aliases, but
  // different ids. With n = 3 and offset = 1 the numbers are 1 to 3.
  for (int i = 0; i < n; ++i)
    out.push_back({Uuid::random(), "Fachbegriff Nummer " + std::to_string(i + offset),
                   {"fach begriff " + std::to_string(i + offset), "Fachbegriff Nr " + std::to_string(i + offset)}});
  return out;
}

// Half of the incoming entries are known, half are new.
void BM_PlanDictionaryImport(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const auto existing = dictionary(n, 0);
  // For n = 1000 the existing list has numbers 0 to 999 and the incoming one 500 to 1499, so 500
  // to 999 are in both.
  const auto incoming = dictionary(n, n / 2);
  for (auto _ : state) benchmark::DoNotOptimize(TransferFormats::planDictionaryImport(existing, incoming, false));
  // The rate counts incoming entries only, not both lists together.
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PlanDictionaryImport)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ImportDictionaryCsv(benchmark::State& state) {
  // Exported once, outside the loop, so the time is that of the import alone.
  const std::string csv =
      TransferFormats::exportDictionary(dictionary(static_cast<int>(state.range(0)), 0), TransferFormats::FileFormat::csv);
  for (auto _ : state) benchmark::DoNotOptimize(TransferFormats::importDictionary(csv));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(csv.size()));
}
BENCHMARK(BM_ImportDictionaryCsv)->Arg(10000)->Unit(benchmark::kMillisecond);

BackupFile fullBackup() {
  BackupFile backup = BackupFile::empty(std::chrono::system_clock::now());
  backup.dictionary = dictionary(500, 0);
  // Snippets and notes are set to empty lists, which leaves the history to make up nearly all of
  // the backup.
  backup.snippets = std::vector<Snippet>{};
  backup.notes = std::vector<Note>{};
  std::vector<HistoryItem> items;
  // 20,000 items at 20-minute steps span about 278 days, so a start 300 days back keeps all dates
  // in the past. More items or a wider step would need an earlier start.
  const TimePoint start = std::chrono::system_clock::now() - std::chrono::hours(24 * 300);
  for (int i = 0; i < 20000; ++i) {
    HistoryItem item;
    item.id = Uuid::random();
    item.date = item.modifiedAt = start + std::chrono::minutes(20 * i);
    // The number at the end keeps the texts of any two items different.
    item.rawText = "sehr geehrte frau doktor müller vielen dank für ihre nachricht vom dritten märz ich schicke "
                   "ihnen die unterlagen bis freitag und melde mich dann wegen des termins nummer " + std::to_string(i);
    item.finalText = "Sehr geehrte Frau Dr. Müller, vielen Dank für Ihre Nachricht vom 3. März. Ich schicke Ihnen "
                     "die Unterlagen bis Freitag und melde mich dann wegen des Termins Nr. " + std::to_string(i) + ".";
    item.appName = "Thunderbird";
    item.bundleID = "org.mozilla.Thunderbird";
    item.audioSeconds = 9.4;
    item.deviceID = "6F1C2B7E-52A4-4C0B-9E3A-2D7C1F0A9B11";
    items.push_back(std::move(item));
  }
  backup.history = std::move(items);
  return backup;
}

void BM_EncodeBackup(benchmark::State& state) {
  const BackupFile backup = fullBackup();
  size_t bytes = 0;
  // The size is read after the loop, so the encoding has a use; the counter shows the last size in
  // units of 1,000,000 bytes.
  for (auto _ : state) bytes = backup.encoded().size();
  state.counters["MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_EncodeBackup)->Unit(benchmark::kMillisecond);

void BM_DecodeBackup(benchmark::State& state) {
  // The backup itself is a temporary and gone after this line; only its encoded bytes stay in
  // memory while decoding is timed.
  const std::string bytes = fullBackup().encoded();
  for (auto _ : state) benchmark::DoNotOptimize(BackupFile::decode(bytes));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_DecodeBackup)->Unit(benchmark::kMillisecond);

// 30 MB of notes without text, the smallest records a backup holds; the
// memory this takes is counted by backup_memory_tests.
void BM_DecodeBackupOf30MBOfEmptyNotes(benchmark::State& state) {
  // Written by hand rather than encoded, so that the notes can consist of an id and nothing else.
  std::string bytes = R"({"format":"talvenor.backup","version":1,"exportedAt":"2026-03-05T14:07:09Z","notes":[)";
  const std::string note = R"({"id":"6F1C2A8E-5B7D-4C3E-9A1F-2B3C4D5E6F70"})";
  // A note takes 45 bytes and its comma one more, so about 652,000 notes fit, all with the same
  // id. The size is checked before each append, so the text passes the limit by less than one
  // note. `first` leaves out the comma before the first note, which JSON does not allow.
  for (bool first = true; bytes.size() < 30'000'000; first = false) bytes += (first ? "" : ",") + note;
  bytes += "]}";
  for (auto _ : state) benchmark::DoNotOptimize(BackupFile::decode(bytes));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_DecodeBackupOf30MBOfEmptyNotes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talvenor
