// One dictation through the whole rule road with the program's passes (the
// language check on CLD2, addresses, quotes, lists, the writing rules), no
// model: what a dictation costs when the clean-up model is off.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "pipeline/dictation/dictation_pipeline.h"
#include "state/program_rule_passes.h"
#include "platform/language/cld2_language_recognizer.h"

namespace {

talvenor::DictationPipeline programPipeline() {
  return talvenor::DictationPipeline(
      std::make_shared<talvenor::SilentTranscriber>(), nullptr, {},
      talvenor::programRulePasses(std::make_shared<talvenor::Cld2LanguageRecognizer>()));
}

std::string repeated(const std::string& sentence, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += sentence;
  return out;
}

void BM_GermanMedicalDictation(benchmark::State& state) {
  const auto pipeline = programPipeline();
  talvenor::PipelineOptions options;
  options.rules = {"medical"};
  const std::string text = repeated(
      "Der Patient bekommt ab dem fünften Mai Ibuprofen vierhundert Milligramm eins null eins, RR hundertzwanzig "
      "zu achtzig, Rückfragen an anna punkt schmidt at klinik punkt de. ",
      static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(pipeline.process(text, 0, options, std::string("de"), true));
}
BENCHMARK(BM_GermanMedicalDictation)->Arg(1)->Arg(10);

void BM_EnglishLegalDictation(benchmark::State& state) {
  const auto pipeline = programPipeline();
  talvenor::PipelineOptions options;
  options.rules = {"legal"};
  options.englishVariant = talvenor::EnglishVariant::uk;
  const std::string text = repeated(
      "The hearing was held on the twenty-first of March and the court awarded twelve hundred pounds, he said "
      "quote we will appeal unquote. ",
      static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(pipeline.process(text, 0, options, std::string("en"), true));
}
BENCHMARK(BM_EnglishLegalDictation)->Arg(1)->Arg(10);

}  // namespace
