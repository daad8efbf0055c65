// The English writing rules and the number facts of a rewrite over a
// dictation of 100 and of 1,000 words.
#include <benchmark/benchmark.h>

#include <string>

#include "pipeline/english/english_rules.h"
#include "pipeline/english/number_facts.h"

namespace {

// About 100 words of a medical and legal dictation, spoken forms included.
const char* const kDictation =
    "Patient seen on the twenty-first of March with BP one forty over ninety and HR seventy two. "
    "Started on five hundred milligrams of amoxicillin t i d and a hundred micrograms of levothyroxine, "
    "paracetamol one gram p r n. Weight seventy kilograms, fluids twenty millilitres per hour. "
    "Review on June the 3rd. The claim under forty two USC section nineteen eighty three and "
    "rule twelve b six asks for twelve hundred fifty dollars, or twelve hundred pounds, plus "
    "fifty percent; see twenty twenty three UKSC forty five. Call oh seven double five or "
    "null sieben eins eins, sorry, three four.";

const char* const kRewrite =
    "Patient seen on March 21 with BP 140/90 mmHg and HR 72. Started on 500 mg of amoxicillin TID "
    "and 100 mcg of levothyroxine, paracetamol 1 g PRN. Weight 70 kg, fluids 20 mL per hour. "
    "Review on June 3. The claim under 42 U.S.C. § 1983 and rule 12(b)(6) asks for $1,250, or "
    "twelve hundred pounds, plus 50%; see twenty twenty three UKSC forty five. Call 0755 or 0711 34.";

// About 100 words of ordinary dictation with a few numbers and no rule words.
const char* const kPlain =
    "Thanks for your note about the project review. I read the draft twice and I think the second "
    "section needs a clearer summary before we send it to the team. Could you move the timeline to "
    "the start and cut the list of open questions to the five that matter most? I will be out of the "
    "office on Friday, so let us talk on Monday morning at nine. If that does not work, send me two "
    "or three other times and I will fit one in. Best wishes to everyone, and thank you again.";

std::string repeated(const char* text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += std::string(text) + "\n";
  return out;
}

void BM_EnglishRules(benchmark::State& state) {
  const std::string text = repeated(kDictation, static_cast<int>(state.range(0)));
  const auto variant = state.range(1) ? talvenor::EnglishVariant::uk : talvenor::EnglishVariant::us;
  for (auto _ : state) {
    benchmark::DoNotOptimize(talvenor::applyEnglishRules(text, {"medical", "legal"}, variant));
  }
  state.SetLabel(std::to_string(state.range(0) * 100) + " words, " + (state.range(1) ? "uk" : "us"));
}
BENCHMARK(BM_EnglishRules)->Args({1, 0})->Args({1, 1})->Args({10, 0})->Args({10, 1})->Unit(benchmark::kMicrosecond);

void BM_EnglishRulesPlain(benchmark::State& state) {
  const std::string text = repeated(kPlain, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(talvenor::applyEnglishRules(text, {"medical", "legal"}, talvenor::EnglishVariant::us));
  }
  state.SetLabel(std::to_string(state.range(0) * 100) + " words");
}
BENCHMARK(BM_EnglishRulesPlain)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

void BM_NumberFacts(benchmark::State& state) {
  const std::string reference = repeated(kDictation, static_cast<int>(state.range(0)));
  const std::string rewrite = repeated(kRewrite, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(talvenor::SpokenDigits::detailChanges(rewrite, reference, "en"));
  }
  state.SetLabel(std::to_string(state.range(0) * 100) + " words");
}
BENCHMARK(BM_NumberFacts)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

}  // namespace
