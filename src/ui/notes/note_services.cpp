#include "ui/notes/note_services.h"

#include "core/base/errors.h"
#include "core/base/localization.h"
#include "state/app_state.h"
#include "records/note_summaries.h"

namespace talvenor {

bool AppStateNoteDictation::isRecording() const { return state_.phase().isRecording(); }
bool AppStateNoteDictation::isProcessing() const { return state_.phase().isProcessing(); }
bool AppStateNoteDictation::speechModelReady() const { return state_.speechModel().isReady(); }
bool AppStateNoteDictation::dictatingIntoNote() const { return state_.dictatingIntoNote(); }
void AppStateNoteDictation::setNoteTextHandler(std::function<bool(const std::string&)> handler) {
  state_.noteTextHandler = std::move(handler);
}
void AppStateNoteDictation::toggleNoteDictation() { state_.toggleNoteDictation(); }
int AppStateNoteDictation::observe(std::function<void()> changed) {
  return state_.addObserver([changed = std::move(changed)](StateField field) {
    if (field == StateField::phase || field == StateField::speechModel || field == StateField::dictatingIntoNote)
      changed();
  });
}
void AppStateNoteDictation::unobserve(int id) { state_.removeObserver(id); }

CleanupModelSummarizer::CleanupModelSummarizer(AppState& state, MainQueue& queue, SettingsFile* defaults,
                                               const WallClock* clock)
    : state_(state), queue_(queue), defaults_(defaults), clock_(clock) {}

CleanupModelSummarizer::~CleanupModelSummarizer() = default;

std::optional<std::string> CleanupModelSummarizer::unavailableReason() const {
  if (state_.store().cleanupBackend() == CleanupBackend::appleIntelligence) return systemModelUnavailableMessage();
  CleanupEngineControl* engine = state_.cleanupEngine();
  // Rules alone cannot summarise: the summary is written by a model.
  if (!engine) return localized("Summaries are written by an AI cleanup model. Choose one in AI to summarize notes.");
  const ModelState& model = state_.cleanupModel();
  if (model.isFailed()) return localized("The AI cleanup model could not be loaded, so notes cannot be summarized.");
  if (!model.isReady() || !engine->generator())
    return localized("The AI cleanup model is still loading. Try again in a moment.");
  return std::nullopt;
}

std::string CleanupModelSummarizer::modelName() const {
  CleanupEngineControl* engine = state_.cleanupEngine();
  return engine ? engine->displayName() : std::string();
}

void CleanupModelSummarizer::summarize(const std::string& text, std::function<void(Outcome)> done) {
  CleanupEngineControl* engine = state_.cleanupEngine();
  std::shared_ptr<CleanupEngine> generator = engine ? engine->generator() : nullptr;
  if (!generator) {
    done({std::nullopt, unavailableReason().value_or(localized("The summary did not work. Try again."))});
    return;
  }
  SummaryRunOptions options;
  options.defaults = defaults_;
  options.clock = clock_;
  auto pipeline = std::make_shared<DictationPipeline>(summaryPipeline(std::move(generator)));
  std::weak_ptr<char> life = life_;
  MainQueue& queue = queue_;
  state_.utilityWorker().submit([pipeline, text, options, life, &queue, done = std::move(done)]() mutable {
    Outcome outcome;
    try {
      outcome.summary = summarizeNoteWith(*pipeline, text, options);
    } catch (const LocalizedError& error) {
      outcome.error = error.localizedDescription();
    } catch (const std::exception& error) {
      outcome.error = summaryErrorMessage(error.what());
    }
    queue.post([life, done = std::move(done), outcome = std::move(outcome)]() mutable {
      if (life.lock()) done(std::move(outcome));
    });
  });
}

}  // namespace talvenor
