// The rewrite checks run once per model rewrite on the dictation path, the
// spoken-address pass on every dictation: both must stay well below the time
// the user waits for the text.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "pipeline/checks/invented_terms.h"
#include "pipeline/checks/language_check.h"
#include "pipeline/spoken/email_addresses.h"
#include "platform/language/fake_language_recognizer.h"

namespace {

std::string repeated(const std::string& sentence, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += sentence + " ";
  return out;
}

// About 200 words of medical German with numbers, units and abbreviations.
const std::string kSpoken = repeated(
    "Der Patient erhielt zwölf mg Ibuprofen und 3,5 ml Lösung, die DSGVO Einwilligung liegt als PDF vor, "
    "Kontrolle in zwei Wochen beim Hausarzt in der Praxis am Markt.", 8);
const std::string kRewrite = repeated(
    "Der Patient erhielt 12 mg Ibuprofen und 3,5 ml Lösung; die DSGVO-Einwilligung liegt als PDF-Datei vor. "
    "Kontrolle in 2 Wochen beim Hausarzt in der Praxis am Markt.", 8);

void BM_AddedWords(benchmark::State& state) {
  const std::vector<std::string> terms = {"Ibuprofen", "DSGVO", "Hausarztpraxis"};
  for (auto _ : state) {
    benchmark::DoNotOptimize(talvenor::InventedTerms::addedWords(kRewrite, kSpoken, terms, nullptr, "de"));
  }
}
BENCHMARK(BM_AddedWords);

void BM_ChangedAbbreviations(benchmark::State& state) {
  const std::vector<std::string> terms = {"Ibuprofen", "DSGVO"};
  for (auto _ : state) {
    benchmark::DoNotOptimize(talvenor::InventedTerms::changedAbbreviations(kRewrite, kSpoken, terms, nullptr, "de"));
  }
}
BENCHMARK(BM_ChangedAbbreviations);

void BM_SpokenEmailAddresses(benchmark::State& state) {
  const std::string text =
      repeated("Bitte schreib an anna punkt schmidt at firma punkt de und an max at beispiel com.", 10);
  for (auto _ : state) benchmark::DoNotOptimize(talvenor::TextTransforms::spokenEmailAddresses(text));
}
BENCHMARK(BM_SpokenEmailAddresses);

void BM_EnglishPassages(benchmark::State& state) {
  talvenor::FakeLanguageRecognizer recognizer;
  recognizer.answerOtherwise(talvenor::LanguageHypothesis{"de", 0.9});
  const std::string text = repeated("Er sagte we should do this right now my friend, und dann ging er.", 10);
  for (auto _ : state) benchmark::DoNotOptimize(talvenor::LanguageCheck::englishPassages(text, recognizer));
}
BENCHMARK(BM_EnglishPassages);

}  // namespace
