#include "eval/eval_runner.h"

#include "eval/audio_eval.h"
#include "eval/boost_setup.h"
#include "eval/eval_errors.h"
#include "eval/eval_settings.h"
#include "eval/run_context.h"
#include "eval/text_compare.h"
#include "eval/text_eval.h"
#include "pipeline/headings/section_headings.h"

namespace talvenor::eval {

std::vector<PromptMessages> warmPrompts(const StyleCatalog& styles, const PromptBuilder& templates,
                                        const std::vector<DictionaryEntry>& dictionary,
                                        const PromptServices& prompts) {
  std::vector<PromptMessages> messages;
  if (!prompts.cleanupMessages) return messages;
  std::vector<std::string> terms;
  for (const auto& entry : dictionary) terms.push_back(entry.term);
  for (const std::string& key : StyleCatalog::orderedKeys(styles.categories())) {
    for (const char* language : {"de", "en"}) {
      CleanupRequest request;
      request.appName = styles.englishLabel(key);
      request.styleInstruction = styles.instruction(key, styles.defaultLevel(key), true);
      request.dictionary = terms;
      request.languageCode = language;
      messages.push_back(prompts.cleanupMessages(request, templates));
    }
  }
  return messages;
}

int runEvaluation(const std::filesystem::path& folder, const Environment& env, EvalServices& services,
                  ReportOutput& out) {
  EvalPlatform& platform = *services.platform;
  const MonotonicClock& clock = platform.clock();
  RunContext run;
  run.env = &env;
  run.services = &services;
  run.out = &out;
  run.folder = folder;
  run.expectedFolder = folder / "expected";

  const std::filesystem::path audioFolder = folder / "audio";
  run.audioFiles = audioFilesIn(audioFolder);
  if (run.audioFiles.empty()) {
    out.print("Keine Audiodateien in " + audioFolder.string());
    return 1;
  }

  run.speech = platform.makeSpeechEngine("Parakeet TDT v3");
  run.systemModel = env.value("TALVENOR_EVAL_ENGINE") == std::optional<std::string>("apple");
  run.localEngine = platform.makeLocalEngine(localModelChoice(env.value("TALVENOR_EVAL_MODEL")));
  run.cleaner = run.systemModel ? platform.makeSystemEngine("Apple Intelligence") : run.localEngine;
  run.dictionary = evalDictionary(env);

  MonoTime start = clock.now();
  try {
    run.speech->load();
  } catch (...) {
    out.print("Modelle konnten nicht geladen werden: " + errorText(std::current_exception()));
    return 1;
  }
  out.print("Parakeet geladen in " + std::to_string(wholeMilliseconds(start, clock.now())) + " ms");

  if (env.isOn("TALVENOR_EVAL_TRANSCRIBE")) return runTranscriptionOnly(run);

  auto loadTemplates = [&] {
    if (!services.prompts.loadTemplate) return;
    run.templates.cleanupTemplate = services.prompts.loadTemplate("cleanup");
    run.templates.commandTemplate = services.prompts.loadTemplate("command");
    run.templates.summaryTemplate = services.prompts.loadTemplate("summary");
  };
  start = clock.now();
  if (!env.isSet("TALVENOR_EVAL_EXPORT")) {
    try {
      run.cleaner->load([](double) {});
    } catch (...) {
      out.print("Modelle konnten nicht geladen werden: " + errorText(std::current_exception()));
      return 1;
    }
    loadTemplates();
    const auto styles = services.loadStyles();
    const auto warmUp = warmPrompts(*styles, run.templates, run.dictionary, services.prompts);
    // Every category in both languages is more than the cache's usual room:
    // the run keeps them all, and the command prompt the text cases warm.
    if (run.cleaner == run.localEngine) run.localEngine->holdPrefixes(warmUp.size() + 1);
    run.cleaner->warm(warmUp);
    // The warm-up belongs to the load: otherwise the first case would pay for it.
    if (run.cleaner == run.localEngine) run.localEngine->waitUntilWarmed();
    out.print(run.cleaner->displayName() + " geladen in " + std::to_string(wholeMilliseconds(start, clock.now())) +
              " ms");
    out.print("");
  } else {
    // The recording pipeline builds its prompts from the same templates.
    loadTemplates();
  }

  if (env.isOn("TALVENOR_BENCH_FORWARD")) return runForwardBenchmark(run);

  run.packs = loadPacks(env.value("TALVENOR_EVAL_PACKS"));
  if (services.packs.lexicon) run.packsLexicon = services.packs.lexicon(run.packs);
  if (run.packsLexicon && services.packs.termCount) run.packTermCount = services.packs.termCount(*run.packsLexicon);
  run.rules = writingRules(env);
  setUpBoosting(run);
  if (services.prompts.loadSpecialties) run.specialtyNotes = services.prompts.loadSpecialties();
  run.specialty = specialtyFor(run.rules, run.specialtyNotes);
  if (services.loadSectionTable) run.sectionTable = services.loadSectionTable();
  run.headings = SectionHeadings::headingWords(run.rules, run.sectionTable, "de", false);
  run.headingsNotAfter = SectionHeadings::notAfterWords(run.sectionTable, "de", false);
  if (run.packTermCount != 0) out.print("Pakete: " + std::to_string(run.packTermCount) + " Begriffe");
  run.styles = services.loadStyles();

  if (env.isSet("TALVENOR_EVAL_CASES")) return runTextCases(run);
  if (env.isSet("TALVENOR_EVAL_TEXT")) return runTexts(run);
  if (env.isSet("TALVENOR_EVAL_COMMAND")) return runCommands(run);
  return runAudioEvaluation(run);
}

}  // namespace talvenor::eval
