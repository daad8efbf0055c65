#include "eval/run_context.h"

namespace talvenor::eval {

DictationPipeline RunContext::pipeline(std::shared_ptr<CleanupEngine> cleanupEngine) const {
  return DictationPipeline(speech, std::move(cleanupEngine), templates, services->passes,
                           std::shared_ptr<const MonotonicClock>(&services->platform->clock(),
                                                                 [](const MonotonicClock*) {}));
}

bool hasLayout(const StyleCatalog& styles, const std::string& category) {
  const auto it = styles.categories().find(category);
  return it != styles.categories().end() && it->second.layout.has_value();
}

PipelineOptions caseOptions(const RunContext& run, const std::string& category, bool british, bool packages,
                            const std::vector<DictionaryEntry>& dictionary) {
  const StyleCatalog& styles = *run.styles;
  const EnglishVariant variant = british ? EnglishVariant::uk : EnglishVariant::us;
  const std::set<std::string> rules = packages && category != "code" ? run.rules : std::set<std::string>{};
  PipelineOptions o;
  o.language = RecognitionLanguage::automatic;
  o.useLLM = true;
  o.dictionary = dictionary;
  o.appName = styles.englishLabel(category);
  o.styleInstruction = styles.instruction(category, styles.defaultLevel(category), true);
  o.emailLayout = hasLayout(styles, category);
  if (packages) o.packs = run.packsLexicon;
  o.rules = rules;
  if (!rules.empty()) {
    o.specialty = run.specialty;
    o.headings = run.headings;
  }
  o.headingsNotAfter = run.headingsNotAfter;
  std::map<std::string, PackLexiconRef> lexicons;
  if (run.services->packs.lexicons) {
    lexicons = run.services->packs.lexicons(packages ? run.packs : std::vector<WordPack>{}, british);
  }
  o.byLanguage = languageSetups(lexicons, rules, run.specialtyNotes, run.sectionTable, variant);
  o.rulesLanguage = "de";
  o.englishVariant = variant;
  return o;
}

PipelineOptions vocabularyOptions(const RunContext& run, PackLexiconRef project,
                                  const std::optional<std::string>& outputLanguage) {
  const StyleCatalog& styles = *run.styles;
  PipelineOptions o;
  o.useLLM = true;
  o.appName = styles.englishLabel("code");
  o.styleInstruction = styles.instruction("code", styles.defaultLevel("code"), false);
  o.outputLanguage = outputLanguage;
  o.packs = run.packsLexicon;
  o.project = std::move(project);
  o.casing = true;
  o.keepIdentifiers = outputLanguage.has_value();
  o.rulesLanguage = "de";
  return o;
}

PipelineOptions textModeOptions(const RunContext& run, const std::string& category) {
  const StyleCatalog& styles = *run.styles;
  PipelineOptions o;
  o.useLLM = true;
  o.dictionary = run.dictionary;
  o.appName = styles.englishLabel(category);
  o.styleInstruction = styles.instruction(category, styles.defaultLevel(category), true);
  o.emailLayout = hasLayout(styles, category);
  if (run.services->prompts.sanitizeCustomStyle) {
    o.customStyle = run.services->prompts.sanitizeCustomStyle(run.env->value("TALVENOR_EVAL_STYLE"));
  }
  o.outputLanguage = run.env->value("TALVENOR_EVAL_OUTPUT_LANGUAGE");
  o.packs = run.packsLexicon;
  o.rules = run.rules;
  o.specialty = run.specialty;
  o.headings = run.headings;
  o.headingsNotAfter = run.headingsNotAfter;
  o.rulesLanguage = "de";
  return o;
}

PipelineOptions commandModeOptions(const RunContext& run) {
  PipelineOptions o;
  o.useLLM = true;
  o.dictionary = run.dictionary;
  for (const char* term : kCommandModeTerms) {
    DictionaryEntry entry;
    entry.term = term;
    o.dictionary.push_back(std::move(entry));
  }
  o.emailLayout = run.env->value("TALVENOR_EVAL_CATEGORY") == std::optional<std::string>("email");
  o.rulesLanguage = "de";
  return o;
}

}  // namespace talvenor::eval
