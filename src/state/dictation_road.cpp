// The dictation road after the key is released: a late selection, the wait
// for it, the run on the dictation worker, and the result with its insertion
// and records.
#include <algorithm>
#include <cstdio>

#include "core/base/errors.h"
#include "core/base/localization.h"
#include "core/base/log.h"
#include "state/app_state.h"
#include "text/text.h"

namespace talvenor {
namespace {

// Viewers that pass key positions through and take every key of the layout,
// dead keys included: typed into, never pasted. The one listed is never in
// front on Linux; the row keeps the method table whole.
const std::set<std::string>& layoutTypingApps() {
  static const std::set<std::string> apps{"com.apple.ScreenSharing"};
  return apps;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::string_view toString(InsertionMethod method) {
  switch (method) {
    case InsertionMethod::paste: return "paste";
    case InsertionMethod::remotePaste: return "remotePaste";
    case InsertionMethod::remoteTyping: return "remoteTyping";
    case InsertionMethod::layoutTyping: return "layoutTyping";
  }
  return "paste";
}

void SelectionCopyTask::whenFinished(std::function<void()> next) {
  if (finished_) {
    next();
    return;
  }
  waiting_.push_back(std::move(next));
}

void SelectionCopyTask::finish() {
  if (finished_) return;
  finished_ = true;
  auto waiting = std::move(waiting_);
  waiting_.clear();
  for (auto& next : waiting) next();
}

const StyleCatalogView& AppState::styleCatalog() const {
  if (env_.styles) return *env_.styles;
  return emptyCatalog_;
}

// ---- A selection found after the start ----

void AppState::applyLateSelection(const std::string& text) {
  selectedText_ = text;
  assign(StateField::isCommandMode, isCommandMode_, true);
  if (context_) prewarmPrompt(true, context_->category);
}

void AppState::startSelectionCopy(const std::optional<std::string>& bundleId) {
  if (!bundleId || !env_.inserter || !styleCatalog().allBrowserBundleIds().contains(*bundleId)) return;
  auto task = std::make_shared<SelectionCopyTask>();
  selectionTask_ = task;
  copySelectionWhenKeysUp(task);
}

void AppState::copySelectionWhenKeysUp(std::shared_ptr<SelectionCopyTask> task) {
  std::weak_ptr<char> life = life_;
  // The user's trigger and command keys are down at the start: with them the
  // program's Ctrl+C reaches the browser as another combination and copies
  // nothing. The wait has a limit; a recording still held waits on, since its
  // key is plainly down, and after that the copy goes out whatever the keys.
  hotkey_->whenKeysReleased([this, life, task] {
    if (!life.lock()) return;
    if (task->isCancelled()) {
      task->finish();
      return;
    }
    if (hotkey_->anyKeyHeld() && phase_.isRecording(RecordingMode::holding)) {
      copySelectionWhenKeysUp(task);
      return;
    }
    contextProvider_.copySelection(*env_.inserter, [this, life, task](std::optional<std::string> text) {
      // A newer dictation or a cancel since then keeps what it has.
      if (life.lock() && !task->isCancelled() && commandRequested_ && !selectedText_ && text)
        applyLateSelection(*text);
      task->finish();
    });
  });
}


// ---- Processing ----

void AppState::processRecording(std::shared_ptr<SelectionCopyTask> selectionTask, RecordingToProcess recording) {
  // The copy of a browser selection may still fill the selection.
  if (selectionTask && !selectionTask->isFinished()) {
    std::weak_ptr<char> life = life_;
    selectionTask->whenFinished([this, life, recording = std::move(recording)]() mutable {
      if (life.lock()) continueProcessing(std::move(recording));
    });
    return;
  }
  continueProcessing(std::move(recording));
}

void AppState::continueProcessing(RecordingToProcess recording) {
  std::optional<std::string> selection = isCommandMode_ ? selectedText_ : std::nullopt;
  if (commandRequested_ && !selection) {
    appLog().notice("command mode without a selection, nothing inserted");
    // Neither the length-limit flag nor a note dictation outlives the refusal:
    // left set, they would act on the next dictation.
    stoppedAtLimit_ = false;
    assign(StateField::dictatingIntoNote, dictatingIntoNote_, false);
    discardChunked(std::move(recording.chunked));
    showMessage(localized("No selected text found. Nothing was inserted."), true, kBannerSeconds);
    return;
  }
  setLastRecording(LastRecording{recording.samples, recording.duration, selection, recording.wasHandsFree});

  DictationRun run;
  run.options = pipelineOptions(recording.context.bundleId, recording.context.category);
  CleanupEngineControl* engine = cleanupModel_.isReady() ? cleanupEngine() : nullptr;
  run.pipeline = std::make_shared<const DictationPipeline>(transcriber_->recognizer(),
                                                           engine ? engine->generator() : nullptr, prompts_,
                                                           env_.passes);
  run.wasStoppedAtLimit = stoppedAtLimit_;
  stoppedAtLimit_ = false;
  run.intoNote = dictatingIntoNote_ && !selection;
  run.endsNoteDictation = dictatingIntoNote_;
  run.selection = std::move(selection);
  run.samples = std::move(recording.samples);
  run.duration = recording.duration;
  run.context = std::move(recording.context);
  run.startInstant = recording.stopInstant;
  run.wasHandsFree = recording.wasHandsFree;
  // A command is never chunked; should one have sections, they go unused.
  if (run.selection)
    discardChunked(std::move(recording.chunked));
  else
    run.chunked = std::move(recording.chunked);
  soon([this, run = std::move(run)]() mutable { runDictation(std::move(run)); });
}

void AppState::finishBeforeQuit(std::function<void()> proceed) {
  if (quitting_) return;  // already waiting; that first request ends the program
  quitting_ = true;
  quitProceed_ = std::move(proceed);
  if (phase_.isProcessing() || runsInFlight_ > 0 || insertionsRunning_ > 0) {
    appLog().notice("quit waits for the dictation being written");
    after(kQuitWaitSeconds, [this] { endQuitWait("quit: the dictation being written did not finish in time"); });
  }
  proceedWithQuitWhenDone();
}

void AppState::endQuitWaitNow() { endQuitWait("quit asked again: ending without waiting for the dictation"); }

void AppState::endQuitWait(const char* why) {
  if (!quitProceed_) return;
  appLog().notice("%{public}s", std::string(why));
  quitLeftWorkRunning_ = true;
  soon([proceed = std::move(quitProceed_)] { proceed(); });
  quitProceed_ = nullptr;
}

void AppState::proceedWithQuitWhenDone() {
  if (!quitProceed_ || phase_.isProcessing() || runsInFlight_ > 0 || insertionsRunning_ > 0) return;
  // Never from inside a state change: its observers run first.
  soon([proceed = std::move(quitProceed_)] { proceed(); });
  quitProceed_ = nullptr;
}

void AppState::keepAtQuit(const std::optional<DictationResult>& result, const DictationRun& run) {
  if (!result || result->finalText.empty() || result->commandUnchanged) {
    appLog().notice("quit: the dictation being written has no text to keep");
    return;
  }
  setLastResult(*result);
  // The note store outlives the windows: a note dictation goes into its note
  // as it would without the quit, not onto a clipboard that may end with us.
  if (run.intoNote && noteTextHandler && noteTextHandler(result->finalText)) {
    if (recordDictation)
      recordDictation(DictationRecordRequest{run.duration, *result, run.context,
                                             run.wasHandsFree ? DictationRecordRequest::Kind::handsFree
                                                              : DictationRecordRequest::Kind::dictation,
                                             true});
    appLog().notice("quit: the dictation being written is added to its note (%{public}ld characters)",
                    static_cast<long>(text::graphemeCount(result->finalText)));
    return;
  }
  // A note that is gone: into the history, else where the text can be kept.
  switch (keepElsewhere(*result, run, true)) {
    case KeptAt::inserted: break;
    case KeptAt::history: appLog().notice("quit: the dictation being written is kept in the history"); break;
    case KeptAt::clipboard: appLog().notice("quit: the dictation being written is left on the clipboard"); break;
    case KeptAt::nowhere: appLog().error("quit: the dictation being written could not be kept"); break;
  }
}

AppState::KeptAt AppState::keepElsewhere(const DictationResult& result, const DictationRun& run, bool atQuit) {
  std::optional<Uuid> kept;
  if (recordDictation) {
    const auto kind = run.selection      ? DictationRecordRequest::Kind::command
                      : run.wasHandsFree ? DictationRecordRequest::Kind::handsFree
                                         : DictationRecordRequest::Kind::dictation;
    kept = recordDictation(DictationRecordRequest{run.duration, result, run.context, kind, false});
  }
  if (kept) return KeptAt::history;
  // Under professional secrecy the text goes on the clipboard marked secret,
  // which clipboard managers do not keep.
  const bool secret = professionalSecrecyOn();
  // Left on a clipboard that ends with the program, the text would be gone:
  // it lands where it was dictated, as without the quit, and the quit waits.
  if (atQuit && env_.inserter && (secret || !env_.inserter->clipboardKeptAfterProgram()) && !run.intoNote) {
    if (secret)
      appLog().notice("quit: a clipboard manager keeps no text marked secret, the dictation being written is "
                      "inserted as usual");
    else
      appLog().notice("quit: no clipboard manager would keep the dictation being written, it is inserted as usual");
    DictationRun recorded = run;
    recorded.recorded = recordDictation != nullptr;
    insertResult(result, recorded);
    return KeptAt::inserted;
  }
  const InsertionText text =
      InsertionText::make(result, outputFormat(run.context.category), false, run.context.bundleId);
  // Unmarked otherwise: at quit the clipboard manager is what keeps it.
  if (env_.inserter && env_.inserter->copy(text, secret)) return KeptAt::clipboard;
  return KeptAt::nowhere;
}

void AppState::keepForDeletedNote(const DictationResult& result, const DictationRun& run) {
  switch (keepElsewhere(result, run, false)) {
    case KeptAt::inserted: break;
    case KeptAt::history:
      appLog().notice("dictation into a deleted note: kept in the history");
      showMessage(localized("The note was deleted. The dictation is kept in the history."), false, kBannerSeconds);
      break;
    case KeptAt::clipboard:
      appLog().notice("dictation into a deleted note: left on the clipboard");
      showMessage(localized("The note was deleted. The dictation is on the clipboard (Ctrl+V)."), false,
                  kBannerSeconds);
      break;
    case KeptAt::nowhere:
      appLog().error("dictation into a deleted note: could not be kept");
      showMessage(localized("The note was deleted, and the dictation could not be kept."), true, kBannerSeconds);
      break;
  }
}

void AppState::runDictation(DictationRun run) {
  // The hint is read before the recognition starts.
  std::optional<std::string> hint = run.selection ? std::nullopt : preferredLanguageCode();
  auto shared = std::make_shared<DictationRun>(std::move(run));
  std::weak_ptr<char> life = life_;
  MainQueue* queue = env_.queue;
  ++runsInFlight_;
  dictationWorker_->submit([this, life, queue, shared, hint] {
    std::optional<DictationResult> result;
    std::string failure;
    try {
      const DictationPipeline& pipeline = *shared->pipeline;
      if (!pipeline.transcriber()) throw CleanupError::unavailable(localized("The speech recognition model is not loaded yet."));
      if (shared->selection) {
        // A command is never gated for background voices.
        auto spoken = pipeline.transcribe(shared->samples, shared->options.language, false);
        result = pipeline.runCommand(spoken.text, *shared->selection, spoken.milliseconds, shared->options);
      } else if (shared->chunked) {
        // The sections are recognised already: only the rest after the last cut is.
        result = shared->chunked->finish(shared->samples);
      } else {
        auto spoken =
            pipeline.transcribe(shared->samples, shared->options.language, shared->options.ignoreBackgroundVoices);
        result = pipeline.process(spoken.text, spoken.milliseconds, shared->options, hint, true);
      }
    } catch (...) {
      failure = describeError(std::current_exception());
    }
    // The state keeps the samples in its last recording; the run needs them no more.
    std::vector<float>().swap(shared->samples);
    queue->post([this, life, shared, result = std::move(result), failure]() mutable {
      if (!life.lock()) return;
      --runsInFlight_;
      if (quitting_) {
        // The program is ending: the text is kept, not typed into a window.
        if (!result) appLog().notice("quit: the dictation being written failed: %{public}s", failure);
        keepAtQuit(result, *shared);
        endNoteDictation(*shared);
        if (phase_.isProcessing()) setPhase(Phase::idle());
        proceedWithQuitWhenDone();
        return;
      }
      if (!result) {
        showMessage(failure, false, kBannerSeconds);
        endNoteDictation(*shared);
        return;
      }
      deliverResult(std::move(*result), std::move(*shared));
    });
  });
}

// ---- Result and insertion ----

void AppState::endNoteDictation(const DictationRun& run) {
  if (run.intoNote || run.endsNoteDictation) assign(StateField::dictatingIntoNote, dictatingIntoNote_, false);
}

void AppState::deliverResult(DictationResult result, DictationRun run) {
  setLastResult(result);
  if (result.languageCode) lastLanguageCode_ = result.languageCode;
  if (result.finalText.empty()) {
    showMessage(localized("Nothing recognized"), false, kBannerSeconds);
    endNoteDictation(run);
    return;
  }
  if (result.translationFailed) appLog().notice("translation to the output language failed, text as spoken");
  if (result.commandUnchanged) {
    showMessage(localized("Text unchanged. Try a different instruction."), false, kBannerSeconds);
    endNoteDictation(run);
    return;
  }
  // The indicator goes before the text arrives.
  setPhase(Phase::idle());

  if (run.intoNote && noteTextHandler) {
    if (!noteTextHandler(result.finalText)) {
      // The note went while the text was being written.
      keepForDeletedNote(result, run);
      endNoteDictation(run);
      return;
    }
    if (recordDictation) {
      recordDictation(DictationRecordRequest{run.duration, result, run.context,
                                             run.wasHandsFree ? DictationRecordRequest::Kind::handsFree
                                                              : DictationRecordRequest::Kind::dictation,
                                             true});
    }
    noticeAfterNote(run.wasStoppedAtLimit);
    appLog().notice("dictation into a note: %{public}ld characters",
                    static_cast<long>(text::graphemeCount(result.finalText)));
    endNoteDictation(run);
    return;
  }
  insertResult(result, run);
}

InsertionMethod AppState::insertionMethod(const std::optional<std::string>& bundleId) const {
  if (!bundleId) return InsertionMethod::paste;
  if (layoutTypingApps().contains(*bundleId)) return InsertionMethod::layoutTyping;
  const auto remotes = styleCatalog().remoteClients();
  if (std::find(remotes.begin(), remotes.end(), *bundleId) == remotes.end()) return InsertionMethod::paste;
  // Remote paste belongs to the professional packages: without them a
  // listed application is typed into like any other remote desktop.
  if (env_.packs && (env_.packs->isPackageOn("medical") || env_.packs->isPackageOn("legal")) &&
      env_.packs->remotePaste().contains(*bundleId))
    return InsertionMethod::remotePaste;
  return InsertionMethod::remoteTyping;
}

OutputFormat AppState::outputFormat(const std::string& category) const {
  const auto& all = store_->categoryOptions();
  if (auto found = all.find(category); found != all.end() && found->second.outputFormat)
    return *found->second.outputFormat;
  return styleCatalog().outputFormat(category);
}

void AppState::insertResult(const DictationResult& result, const DictationRun& run) {
  const auto& bundleId = run.context.bundleId;
  const std::string& category = run.context.category;
  const auto remotes = styleCatalog().remoteClients();
  const bool isRemoteClient = bundleId && std::find(remotes.begin(), remotes.end(), *bundleId) != remotes.end();
  const InsertionMethod method = insertionMethod(bundleId);
  const bool plainOnly =
      method == InsertionMethod::remoteTyping || method == InsertionMethod::layoutTyping || isRemoteClient;
  InsertionText text = InsertionText::make(result, outputFormat(category), plainOnly, bundleId);
  if (isRemoteClient) {
    // Remote sessions type German quotation marks wrongly; plain ones arrive.
    for (const char* mark : {"\u201E", "\u201C", "\u201D"}) replaceAll(text.plain, mark, "\"");
  }
  const bool terminal = styleCatalog().codingTool(bundleId) == StyleCatalogView::CodingTool::terminal;
  if (!run.selection && !terminal && !text.html && endsSentence(text.plain)) text.plain += ' ';

  if (store_->clipboardWithoutTextField() && !isRemoteClient && method != InsertionMethod::remotePaste &&
      method != InsertionMethod::layoutTyping && contextProvider_.focusedTextFieldCheck() == std::optional<bool>(false)) {
    if (!env_.inserter || !env_.inserter->copy(text, professionalSecrecyOn())) {
      appLog().notice("no text field focused, and the clipboard did not take the text");
      finishDelivery(result, run, text.plain, localized(kNotPlacedNotice), true);
      return;
    }
    showMessage(localized("No text field: the text is on the clipboard (Ctrl+V)"), false, kBannerSeconds);
    appLog().notice("no text field focused, text left on the clipboard");
    finishDelivery(result, run, text.plain, std::nullopt);
    return;
  }

  const std::string fallbackNotice = localized("The text could not be inserted. It is on the clipboard (Ctrl+V).");
  if (!env_.inserter) {
    finishDelivery(result, run, text.plain, fallbackNotice);
    return;
  }
  std::weak_ptr<char> life = life_;
  const MonoTime startInstant = run.startInstant;
  const double duration = run.duration;
  ++insertionsRunning_;
  env_.inserter->insert(
      text, store_->restoreClipboard(), method,
      [this, life, startInstant, result, duration] {
        if (life.lock()) logLatency(startInstant, result, duration);
      },
      [this, life, result, run, plain = text.plain, fallbackNotice](InsertionOutcome outcome) {
        if (!life.lock()) return;
        std::optional<std::string> notice;
        if (!outcome.delivered) notice = outcome.notice.value_or(fallbackNotice);
        finishDelivery(result, run, plain, std::move(notice), !outcome.delivered && !outcome.onClipboard);
        --insertionsRunning_;
        if (quitting_) proceedWithQuitWhenDone();
      });
}

void AppState::finishDelivery(const DictationResult& result, const DictationRun& run, const std::string& insertedText,
                              std::optional<std::string> undeliveredNotice, bool onlyInRecords) {
  const bool command = run.selection.has_value();
  const std::string& category = run.context.category;
  assign(StateField::lastDictation, lastDictation_,
         std::optional<DictationEvent>(DictationEvent{Uuid::random(), env_.wallClock->now(), result.rawText,
                                                      result.finalText, run.wasHandsFree, command}));
  std::optional<Uuid> historyID;
  if (recordDictation && !run.recorded) {
    auto kind = command ? DictationRecordRequest::Kind::command
                : run.wasHandsFree ? DictationRecordRequest::Kind::handsFree
                                   : DictationRecordRequest::Kind::dictation;
    historyID = recordDictation(DictationRecordRequest{run.duration, result, run.context, kind, false});
  }
  if (!command) watchForCorrections(insertedText, historyID, run.context.appName, category, false);

  // Where the text is, as it is: the history keeps none while it is off or
  // while secrecy forbids it, and then only the last dictation holds it.
  if (undeliveredNotice && onlyInRecords)
    *undeliveredNotice += " " + localized(historyID ? kKeptInHistoryNotice : kOnlyLastDictationNotice);
  if (undeliveredNotice) {
    // Where the text went matters more than any tip: this banner stays,
    // also when a new recording began during the insertion.
    showWhenRoadFree(*undeliveredNotice, false, kBannerSeconds);
  } else if (roadBusy()) {
    // A recording began while the text was inserted: its indicator stays,
    // and a tip or notice of the dictation before is left out.
    appLog().notice("no banner after the insertion: a new recording runs");
  } else {
    const InsertionMethod method = insertionMethod(run.context.bundleId);
    noticeAfterInsertion(run.wasStoppedAtLimit, [&]() -> std::optional<std::string> {
      if (command) return std::nullopt;
      if (tipOverride) return tipOverride(result, category, method);
      return oneTimeTip(result, category, method);
    });
  }
  endNoteDictation(run);
}

void AppState::noticeAfterInsertion(bool wasStoppedAtLimit,
                                    const std::function<std::optional<std::string>()>& tipSource) {
  if (lastResult_ && lastResult_->translationFailed) {
    showMessage(localized("Translation not possible; the text was inserted as spoken."), true, kBannerSeconds);
  } else if (wasStoppedAtLimit) {
    showMessage(localized("15 minutes reached. The text was inserted."), false, kBannerSeconds);
  } else if (auto tip = tipSource ? tipSource() : std::nullopt) {
    showMessage(*tip, false, kTipSeconds);
  }
}

void AppState::noticeAfterNote(bool wasStoppedAtLimit) { noticeAfterInsertion(wasStoppedAtLimit, nullptr); }

void AppState::logLatency(MonoTime startInstant, const DictationResult& result, double duration) {
  char audio[32];
  std::snprintf(audio, sizeof audio, "%.1f", duration);
  appLog().notice(
      "dictation latency total=%{public}ldms stt=%{public}ldms llm=%{public}ldms llmUsed=%{bool,public}d "
      "audio=%{public}ss thermal=%{public}s",
      static_cast<long>(wholeMilliseconds(startInstant, env_.clock->now())), static_cast<long>(result.transcribeMs),
      static_cast<long>(result.cleanupMs), result.usedLLM, std::string(audio),
      thermalStateName(env_.thermal ? env_.thermal->state() : 0));
}

}  // namespace talvenor
