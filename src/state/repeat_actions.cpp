// Repeating parts of a dictation (processing the last recording again,
// inserting a text again, cleaning a history item up again) and the one-time
// tips after an insertion.
#include <algorithm>

#include "core/base/localization.h"
#include "core/base/log.h"
#include "core/base/show_once.h"
#include "state/app_state.h"
#include "pipeline/text_transforms.h"
#include "text/text.h"

namespace talvenor {

// ---- Processing the last recording again ----

void AppState::reprocessLastRecording() {
  if (!lastRecording_) {
    showMessage(localized("No recording to process again"), false, kBannerSeconds);
    return;
  }
  // Without a model, or while a recording or processing runs, nothing is said.
  if (!speechModel_.isReady()) return;
  if (!phase_.isIdle() && !phase_.isMessage()) return;
  messageTask_.cancel();
  setPhase(Phase::processing());

  // For the application in front now, not the one first dictated into.
  AppContext context = contextProvider_.currentAppContext(styleCatalog());
  context.category = dictationCategory(context.bundleId, context.category);
  const LastRecording& recording = *lastRecording_;

  DictationRun run;
  run.startInstant = env_.clock->now();
  run.options = pipelineOptions(context.bundleId, context.category);
  CleanupEngineControl* engine = cleanupModel_.isReady() ? cleanupEngine() : nullptr;
  run.pipeline = std::make_shared<const DictationPipeline>(transcriber_->recognizer(),
                                                           engine ? engine->generator() : nullptr, prompts_,
                                                           env_.passes);
  run.wasStoppedAtLimit = stoppedAtLimit_;
  stoppedAtLimit_ = false;
  run.intoNote = dictatingIntoNote_ && !recording.selectedText;
  run.endsNoteDictation = dictatingIntoNote_;
  // A repeated command applies its instruction to the selection it had.
  run.selection = recording.selectedText;
  run.samples = recording.samples;
  run.duration = recording.duration;
  run.context = std::move(context);
  run.wasHandsFree = recording.wasHandsFree;
  soon([this, run = std::move(run)]() mutable { runDictation(std::move(run)); });
}

// ---- Inserting a text again ----

void AppState::insertPlainText(const std::string& text, std::function<void()> done) {
  std::optional<std::string> bundleId;
  if (auto app = contextProvider_.frontmostApplication()) bundleId = app->appId;
  insertPlainText(text, insertionMethod(bundleId), std::move(done));
}

void AppState::insertPlainText(const std::string& text, InsertionMethod method, std::function<void()> done) {
  const bool restore = store_->restoreClipboard();
  if (!env_.inserter) {
    if (done) done();
    return;
  }
  // As it stands: no trailing space, no quotation marks replaced, no format.
  InsertionText plain;
  plain.plain = text;
  std::weak_ptr<char> life = life_;
  env_.inserter->insert(plain, restore, method, [] {}, [this, life, done = std::move(done)](InsertionOutcome outcome) {
    if (!life.lock()) return;
    // Where the text went when it did not arrive.
    if (!outcome.delivered && outcome.notice) showWhenRoadFree(*outcome.notice, false, kBannerSeconds);
    if (done) done();
  });
}

void AppState::insertAgain(const std::string& text) {
  after(kInsertAgainDelay, [this, text] { insertPlainText(text); });
}

// ---- Cleaning a history item up again ----

PipelineOptions AppState::cleanUpAgainOptions(const std::string& category, std::optional<StyleLevel> level) const {
  PipelineOptions o;
  o.language = store_->language();
  o.useLLM = true;
  o.dictionary = store_->dictionary();
  o.snippets = store_->snippets();
  o.appName = styleCatalog().englishLabel(category);
  o.styleInstruction = styleInstruction(category, level);
  o.emailLayout = store_->emailLayout() && styleCatalog().hasLayout(category);
  o.customStyle = customStyle(category);
  o.outputLanguage = outputLanguage(category);
  // The pack lexicon, specialty and headings come from byLanguage once the
  // pipeline has settled the language; never the coding project.
  o.rules = rulePackages(category);
  o.byLanguage = languageSetups(category);
  o.rulesLanguage = "de";
  o.englishVariant = englishVariant();
  return o;
}

void AppState::cleanUpAgain(const CleanUpAgainItem& item, std::optional<StyleLevel> level,
                            std::function<void(std::optional<CleanUpAgainOutcome>)> done) {
  CleanupEngineControl* engine = cleanupEngine();
  std::shared_ptr<CleanupEngine> generator = engine ? engine->generator() : nullptr;
  if (item.isCommand || !cleanupModel_.isReady() || !generator) {
    done(std::nullopt);
    return;
  }
  const std::string category = item.category.value_or("other");
  auto pipeline = std::make_shared<const DictationPipeline>(transcriber_->recognizer(), generator, prompts_,
                                                            env_.passes);
  PipelineOptions options = cleanUpAgainOptions(category, level);
  // The back end is named as it is set now, when the rewrite was used.
  const std::string backend(toString(store_->cleanupBackend()));
  std::weak_ptr<char> life = life_;
  MainQueue* queue = env_.queue;
  dictationWorker_->submit([life, queue, pipeline, options = std::move(options), item, backend,
                            done = std::move(done)]() mutable {
    std::optional<CleanUpAgainOutcome> outcome;
    try {
      DictationResult result = pipeline->process(item.rawText, item.transcribeMs, options, item.languageCode, true);
      if (!result.finalText.empty()) {
        CleanUpAgainOutcome o;
        o.finalText = result.finalText;
        o.usedLLM = result.usedLLM;
        o.cleanupMs = result.cleanupMs;
        if (result.usedLLM) {
          o.backend = backend;
          o.aiChangedWords = TextTransforms::changedWordCount(item.rawText, result.finalText);
        }
        outcome = std::move(o);
      }
    } catch (...) {
      // The pipeline falls back to the rules itself; anything else leaves the item as it is.
    }
    queue->post([life, done = std::move(done), outcome = std::move(outcome)] {
      if (life.lock()) done(outcome);
    });
  });
}

// ---- One-time tips ----

std::optional<std::string> AppState::oneTimeTip(const DictationResult& result, const std::string& category,
                                                InsertionMethod method) {
  // Only for the professional packages with their writing rules.
  std::set<std::string> rules;
  if (env_.packs)
    for (const char* package : {"medical", "legal"})
      if (env_.packs->packageRulesApply(package)) rules.insert(package);
  if (rules.empty() || category == "code") return std::nullopt;

  SettingsFile& defaults = store_->defaults();
  if (method == InsertionMethod::remoteTyping) {
    if (!showOnce(kRemoteTipName, kTipSuffix, defaults)) return std::nullopt;
    return localized("Talvenor types the text into the session. You can change this under Packages.");
  }
  // A dictation that already used headings needs no tip about them.
  if (result.document) return std::nullopt;
  if (text::words(result.finalText).size() < kHeadingsTipWords) return std::nullopt;
  static const std::set<std::string> kHeadingCategories{"document", "email", "medical", "legal"};
  if (!kHeadingCategories.contains(category)) return std::nullopt;
  // Asked last, so the tip is used up only when it is shown.
  if (!showOnce(kHeadingsTipName, kTipSuffix, defaults)) return std::nullopt;
  const bool english = result.languageCode == std::optional<std::string>("en");
  const bool medical = rules.contains("medical");
  if (english)
    return localized(medical ? "Tip: say \u201Csection assessment\u201D to start a section with a heading."
                             : "Tip: say \u201Csection facts\u201D to start a section with a heading.");
  return localized(medical ? "Tip: say \u201CAbschnitt Befund\u201D to start a section with a heading."
                           : "Tip: say \u201CAbschnitt Sachverhalt\u201D to start a section with a heading.");
}

}  // namespace talvenor
