// The options of one dictation: the category of the application, the coding
// situation, the pipeline options built from the settings, the packs and the
// catalogue, and the warm-up of the clean-up model for the coming request.
#include <algorithm>

#include "cleanup/prompt_builder.h"
#include "core/base/localization.h"
#include "state/app_state.h"
#include "text/text.h"

namespace talvenor {
namespace {

constexpr const char* kPackages[] = {"coding", "medical", "legal"};
constexpr const char* kRulePackages[] = {"medical", "legal"};

// The key of a language code in the per-language tables.
std::string languageKey(const std::optional<std::string>& code) {
  if (!code) return "de";
  if (*code == "de" || *code == "en") return *code;
  return "*";
}

}  // namespace

std::vector<std::string> StyleCatalogView::visibleCategories(const std::set<std::string>& installedPackages) const {
  std::vector<std::string> visible;
  for (const char* category : {"email", "chat", "code", "document", "medical", "legal", "other"}) {
    const std::string key = category;
    // "code", "medical" and "legal" come with their packages.
    if ((key == "code" && !installedPackages.contains("coding")) ||
        ((key == "medical" || key == "legal") && !installedPackages.contains(key)))
      continue;
    visible.push_back(key);
  }
  return visible;
}

std::set<std::string> AppState::installedPackages() const {
  std::set<std::string> on;
  if (!env_.packs) return on;
  for (const char* package : kPackages)
    if (env_.packs->isPackageOn(package)) on.insert(package);
  return on;
}

std::set<std::string> AppState::rulePackages(const std::string& category) const {
  std::set<std::string> rules;
  if (!env_.packs || category == "code") return rules;
  for (const char* package : kRulePackages)
    if (env_.packs->packageRulesApply(package)) rules.insert(package);
  return rules;
}

EnglishVariant AppState::englishVariant() const {
  return env_.packs ? env_.packs->englishVariant() : EnglishVariant::us;
}

std::string AppState::dictationCategory(const std::optional<std::string>& bundleId,
                                        const std::string& catalogCategory) const {
  return styleCatalog().resolvedCategory(bundleId, catalogCategory, store_->appCategories(), installedPackages());
}

std::optional<CodingSituation> AppState::detectCodingSituation(const std::optional<std::string>& bundleId) {
  if (!env_.packs || !env_.packs->isPackageOn("coding") || !bundleId) return std::nullopt;
  auto tool = styleCatalog().codingTool(bundleId);
  if (!tool) return std::nullopt;
  auto app = contextProvider_.frontmostApplication();
  std::optional<std::string> title = app ? contextProvider_.windowTitle(*app) : std::nullopt;
  CodingSituation situation;
  situation.bundleId = bundleId;
  situation.tool = *tool;
  situation.agent = *tool == StyleCatalogView::CodingTool::terminal && styleCatalog().isAgentWindow(title);
  if (env_.projects && app) {
    if (auto project = env_.projects->detectCurrentProject(*app, title)) {
      situation.projectID = project->projectID;
      situation.vocabulary = project->vocabulary;
      situation.dictionary = project->dictionary;
      situation.snippets = project->snippets;
    }
  }
  return situation;
}

PipelineOptions AppState::pipelineOptions(const std::optional<std::string>& bundleId,
                                          const std::string& category) const {
  // A coding situation taken for another application (the user switched
  // between start and processing) does not apply.
  const CodingSituation* coding = coding_ && coding_->bundleId == bundleId ? &*coding_ : nullptr;
  const auto& allOptions = store_->categoryOptions();
  const auto found = allOptions.find(category);
  const CategoryOptions* options = found == allOptions.end() ? nullptr : &found->second;

  PipelineOptions o;
  o.language = store_->language();
  o.useLLM = cleanupModel_.isReady() && (!options || options->useCleanupModel.value_or(true));
  if (coding) o.dictionary = coding->dictionary;
  o.dictionary.insert(o.dictionary.end(), store_->dictionary().begin(), store_->dictionary().end());
  o.snippets = mergedSnippets(coding ? coding->snippets : std::vector<Snippet>{}, store_->snippets());
  o.appName = styleCatalog().englishLabel(category);
  o.styleInstruction = styleInstruction(category);
  o.emailLayout = store_->emailLayout() && styleCatalog().hasLayout(category);
  o.customStyle = customStyle(category);
  o.outputLanguage = coding && usesEnglishPrompts(category) ? std::optional<std::string>("en") : outputLanguage(category);
  o.byLanguage = languageSetups(category);
  const auto code = currentLanguageCode();
  if (auto setup = o.byLanguage.find(languageKey(code)); setup != o.byLanguage.end()) {
    o.packs = setup->second.packs;
    o.specialty = setup->second.specialty;
    o.headings = setup->second.headings;
    o.headingsNotAfter = setup->second.headingsNotAfter;
  }
  o.rules = rulePackages(category);
  o.project = coding ? coding->vocabulary : nullptr;
  o.casing = env_.packs && env_.packs->isPackageOn("coding");
  o.shell = coding && coding->tool == StyleCatalogView::CodingTool::terminal && !coding->agent &&
            store_->terminalMode();
  o.keepIdentifiers = coding && usesEnglishPrompts(category);
  o.rulesLanguage = code.value_or("de");
  o.englishVariant = englishVariant();
  o.languageResolved = false;
  o.ignoreBackgroundVoices = store_->ignoreBackgroundVoices();
  return o;
}

std::string AppState::styleInstruction(const std::string& category, std::optional<StyleLevel> level) const {
  const bool layout = store_->emailLayout() && styleCatalog().hasLayout(category);
  return styleCatalog().instruction(category, level.value_or(store_->styleLevel(category)), layout);
}

std::optional<std::string> AppState::customStyle(const std::string& category) const {
  const auto& all = store_->categoryOptions();
  const auto found = all.find(category);
  return found == all.end() ? std::nullopt : Prompts::sanitizeCustomStyle(found->second.customStyle);
}

std::optional<std::string> AppState::outputLanguage(const std::string& category) const {
  const auto& all = store_->categoryOptions();
  const auto found = all.find(category);
  return found == all.end() ? std::nullopt : found->second.outputLanguage;
}

bool AppState::usesEnglishPrompts(const std::string& category) const {
  if (category != "code" || !coding_) return false;
  const char* tool = coding_->tool == StyleCatalogView::CodingTool::terminal ? "terminal" : "editor";
  return store_->englishPrompts().contains(tool);
}

std::optional<std::string> AppState::specialty(const std::string& category,
                                               const std::optional<std::string>& code) const {
  if (category == "code") return std::nullopt;
  return specialtyText(rulePackages(category), specialtyNotes_, languageKey(code), englishVariant());
}

std::map<std::string, LanguageSetup> AppState::languageSetups(const std::string& category) const {
  return ::talvenor::languageSetups(env_.packs ? env_.packs->lexicons() : std::map<std::string, PackLexiconRef>{},
                                    rulePackages(category), specialtyNotes_, sectionNames_, englishVariant());
}

std::optional<std::string> AppState::preferredLanguageCode() const {
  switch (store_->language()) {
    case RecognitionLanguage::de: return "de";
    case RecognitionLanguage::en: return "en";
    case RecognitionLanguage::automatic: break;
  }
  if (lastLanguageCode_) return lastLanguageCode_;
  return history_ ? history_->newestLanguageCode() : std::nullopt;
}

std::optional<std::string> AppState::currentLanguageCode() const {
  if (auto preferred = preferredLanguageCode()) return preferred;
  return systemLanguageCode();
}

std::vector<Snippet> AppState::mergedSnippets(const std::vector<Snippet>& project,
                                              const std::vector<Snippet>& personal) {
  std::vector<Snippet> merged = project;
  std::set<std::string> taken;
  for (const auto& s : project) taken.insert(text::lowercased(s.trigger));
  for (const auto& s : personal)
    if (!taken.contains(text::lowercased(s.trigger))) merged.push_back(s);
  return merged;
}

CleanupRequest AppState::expectedCleanupRequest(const std::string& category, const std::string& appLabel) const {
  CleanupRequest request;
  request.appName = appLabel;
  request.styleInstruction = styleInstruction(category);
  request.dictionary = store_->dictionaryTerms();
  request.languageCode = currentLanguageCode();
  request.customStyle = customStyle(category);
  request.outputLanguageCode = usesEnglishPrompts(category) ? std::optional<std::string>("en") : outputLanguage(category);
  bool projectTerms = false;
  if (category == "code" && coding_ && coding_->vocabulary && env_.passes && env_.passes->lexiconTermCount)
    projectTerms = env_.passes->lexiconTermCount(*coding_->vocabulary) > 0;
  if ((env_.packs && env_.packs->hasTerms()) || projectTerms) request.terms = std::vector<std::string>{};
  request.specialty = specialty(category, currentLanguageCode());
  request.misheardEnglish = false;
  return request;
}

void AppState::prewarmPrompt(bool command, const std::string& category) {
  if (!cleanupModel_.isReady()) return;
  CleanupEngineControl* engine = cleanupEngine();
  std::shared_ptr<CleanupEngine> generator = engine ? engine->generator() : nullptr;
  if (!generator) return;
  PromptMessages messages;
  if (command) {
    // The real command request shares this system text and prefix.
    messages = PromptMessages{prompts_.commandTemplate, "<instruction>",
                              "</instruction>\n<selected_text></selected_text>\nReply:"};
  } else {
    if (!env_.passes || !env_.passes->cleanupMessages) return;
    messages = env_.passes->cleanupMessages(expectedCleanupRequest(category, styleCatalog().englishLabel(category)),
                                            prompts_.cleanupTemplate);
  }
  soon([generator, messages] { generator->warm({messages}); });
}

}  // namespace talvenor
