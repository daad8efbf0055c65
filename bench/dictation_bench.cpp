// The rule road of one dictation: e-mail layout and the whole pipeline
// without a model, on a dictation of ordinary length.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "pipeline/dictation/dictation_pipeline.h"
#include "pipeline/dictation/email_layout.h"

namespace {

std::string longEmail() {
  std::string body = "Hallo Frau Meier, vielen Dank für Ihre Nachricht vom Montag. ";
  for (int i = 0; i < 30; ++i) body += "Wir haben die Unterlagen geprüft und melden uns in Kürze mit den Details. ";
  body += "Ich freue mich auf Ihre Antwort. Viele Grüße, Anna Schmidt";
  return body;
}

void BM_EmailLayoutFormat(benchmark::State& state) {
  const std::string text = longEmail();
  for (auto _ : state) benchmark::DoNotOptimize(talvenor::EmailLayout::format(text, std::string("de")));
}
BENCHMARK(BM_EmailLayoutFormat);

void BM_PipelineRulesRoad(benchmark::State& state) {
  const talvenor::DictationPipeline pipeline(std::make_shared<talvenor::SilentTranscriber>(), nullptr, {});
  talvenor::PipelineOptions options;
  options.emailLayout = true;
  options.casing = true;
  talvenor::DictionaryEntry meyer;
  meyer.term = "Meyer";
  meyer.aliases = {"Meier"};
  options.dictionary = {meyer};
  const std::string text = "Betreff Unterlagen Punkt " + longEmail();
  for (auto _ : state) benchmark::DoNotOptimize(pipeline.process(text, 0, options, std::string("de"), true));
}
BENCHMARK(BM_PipelineRulesRoad);

}  // namespace
