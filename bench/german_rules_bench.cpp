// The German writing rules run on every German dictation with the medical or
// legal rule on, and again on the fallback text: they must stay far below
// the time a user notices, even for a long letter.
#include <benchmark/benchmark.h>

#include <set>
#include <sstream>
#include <string>

#include "pipeline/german/german_rules.h"
#include "pipeline/headings/section_headings.h"
#include "text/text.h"

namespace {

using namespace talvenor;

// About 100 spoken words of a doctor's letter, with the forms the rules rewrite.
constexpr const char* kLetterBlock =
    "Anamnese Doppelpunkt Die Patientin stellte sich am dritten März mit seit dem ersten bestehenden Kopfschmerzen "
    "vor. Zustand nach Appendektomie, Verdacht auf Migräne. Im CT eine Raumforderung ausgeschlossen, GCS fünfzehn, "
    "NYHA zwei. Blutdruck hundertvierzig zu neunzig, Puls regelmäßig. Befund Doppelpunkt Neurologisch unauffällig, "
    "keine Paresen, Pupillen isokor. Therapie Doppelpunkt Ibuprofen vierhundert Milligramm eins null eins, ASS "
    "Tabletten 100 mg täglich, Metamizol zwanzig Tropfen eins minus eins minus eins minus null, Pantoprazol "
    "zwanzig Milligramm morgens. Wiedervorstellung vom ersten bis zum dritten April oder am zehnten, danach nach "
    "Bedarf. Mit freundlichen Grüßen ";

// About 100 spoken words of a legal brief.
constexpr const char* kBriefBlock =
    "Sachverhalt Doppelpunkt Die Klägerin verlangt Schadensersatz nach Paragraph achthundertdreiundzwanzig Absatz "
    "eins BGB sowie Paragraphen 280 folgende BGB. Der Beklagte beruft sich auf Artikel zwei Absatz eins Grundgesetz "
    "und 242 StBG. Aktenzeichen drei o hundertdreiundzwanzig Strich vierundzwanzig, Randnummer zwölf. Begründung "
    "Doppelpunkt Der Schaden beträgt tausendfünfhundert Euro zuzüglich Zinsen von fünf Prozent über dem Basiszins "
    "seit dem ersten Mai. Hilfsweise werden zwölf komma fünf Prozent verlangt, mindestens aber 1500,50 Euro. "
    "Aktenzeichen 1 BvR 210022 ist einschlägig, ebenso Paragraph 1 des Bürgerlichen Gesetzbuchs und Paragraph "
    "fünf Absatz zwei. Antrag Doppelpunkt Die Klage wird erweitert. ";

// About 100 words of an ordinary German dictation without any form the rules rewrite.
constexpr const char* kPlainBlock =
    "Vielen Dank für Ihre Nachricht von gestern. Wir haben die Unterlagen geprüft und melden uns in der nächsten "
    "Woche mit einer ausführlichen Antwort. Bis dahin bitten wir Sie, die offenen Fragen mit Ihrer Abteilung zu "
    "klären und uns eine kurze Rückmeldung zu geben, ob der vorgeschlagene Termin weiterhin passt. Falls sich "
    "etwas ändert, schreiben Sie uns bitte rechtzeitig, damit wir die Planung anpassen können. Die Kollegen aus "
    "dem Vertrieb sind informiert und unterstützen gern. Wir freuen uns auf die weitere Zusammenarbeit und "
    "wünschen Ihnen bis dahin eine erfolgreiche Woche. Mit freundlichen Grüßen aus dem Büro ";

std::string repeated(const char* block, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += block;
  return out;
}

void report(benchmark::State& state, const std::string& text) {
  state.counters["words"] = static_cast<double>(text::words(text).size());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_GermanMedicalLetter(benchmark::State& state) {
  const std::string letter = repeated(kLetterBlock, static_cast<int>(state.range(0)));
  const std::set<std::string> rules = {"medical"};
  for (auto _ : state) benchmark::DoNotOptimize(SpokenDigits::applyGermanRules(letter, rules));
  report(state, letter);
}
BENCHMARK(BM_GermanMedicalLetter)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

void BM_GermanLegalBrief(benchmark::State& state) {
  const std::string brief = repeated(kBriefBlock, static_cast<int>(state.range(0)));
  const std::set<std::string> rules = {"legal"};
  for (auto _ : state) benchmark::DoNotOptimize(SpokenDigits::applyGermanRules(brief, rules));
  report(state, brief);
}
BENCHMARK(BM_GermanLegalBrief)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

// Both rules on, as for a user with the medical and the legal package.
void BM_GermanBothRulesLetter(benchmark::State& state) {
  const std::string letter = repeated(kLetterBlock, 10);
  const std::set<std::string> rules = {"medical", "legal"};
  for (auto _ : state) benchmark::DoNotOptimize(SpokenDigits::applyGermanRules(letter, rules));
  report(state, letter);
}
BENCHMARK(BM_GermanBothRulesLetter)->Unit(benchmark::kMicrosecond);

// The common case: both rules on, a dictation that holds none of their forms.
void BM_GermanBothRulesPlain(benchmark::State& state) {
  const std::string plain = repeated(kPlainBlock, static_cast<int>(state.range(0)));
  const std::set<std::string> rules = {"medical", "legal"};
  for (auto _ : state) benchmark::DoNotOptimize(SpokenDigits::applyGermanRules(plain, rules));
  report(state, plain);
}
BENCHMARK(BM_GermanBothRulesPlain)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

void BM_SectionSplitLetter(benchmark::State& state) {
  const std::string letter = repeated(kLetterBlock, 10);
  const auto table = SectionHeadings::loadTable();
  const auto words = SectionHeadings::headingWords({"medical", "legal", "email"}, table, "de", false);
  const auto notAfter = SectionHeadings::notAfterWords(table, "de", false);
  for (auto _ : state) benchmark::DoNotOptimize(SectionHeadings::split(letter, words, notAfter, "de"));
  report(state, letter);
}
BENCHMARK(BM_SectionSplitLetter)->Unit(benchmark::kMicrosecond);

}  // namespace
