#pragma once
// The one state of the running program: it owns the stores, engines and
// monitors, receives their callbacks on the main thread and runs the
// dictation state machine. Windows and pages read it and are told of changes.
//
// Every timer is a task on the main queue held as a cancellable handle; each
// re-checks that the state still exists and that the phase still fits after
// its wait, so a stale timer never acts on a newer recording or banner.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/base/main_queue.h"
#include "core/base/serial_worker.h"
#include "state/permission_helpers.h"
#include "core/settings/personalization_store.h"
#include "state/app_context.h"
#include "state/dictation_records.h"
#include "services/phase.h"
#include "services/services.h"
#include "pipeline/dictation/dictation_pipeline.h"
#include "pipeline/section_table.h"

namespace talvenor {

class AppState;

// The recording indicator; created last and told of every phase change
// through the state's observers.
class RecordingIndicator {
 public:
  virtual ~RecordingIndicator() = default;
};

// The observable properties.
enum class StateField {
  phase,
  isCommandMode,
  speechModel,
  cleanupModel,
  hotkeyActive,
  keyConflicts,
  lastTriggerPress,
  conflictNotice,
  remainingSeconds,
  signatureChanged,
  lastRecording,
  pauseReminded,
  dictatingIntoNote,
  storageNotice,
  lastResult,
  lastDictation,
  settingsNotice,
};

// A finished recording handed to processing.
struct RecordingToProcess {
  std::vector<float> samples;
  double duration = 0;
  bool wasHandsFree = false;
  AppContext context;
  MonoTime stopInstant{0};
  // The section-wise recognition of a long dictation, when the poll made one.
  std::shared_ptr<SectionDictation> chunked;
};

// The background copy of a browser selection that processing waits for.
// Main thread.
class SelectionCopyTask {
 public:
  void cancel() { cancelled_ = true; }
  bool isCancelled() const { return cancelled_; }
  bool isFinished() const { return finished_; }
  // Runs `next` once the copy has ended (at once when it has).
  void whenFinished(std::function<void()> next);
  void finish();

 private:
  bool cancelled_ = false;
  bool finished_ = false;
  std::vector<std::function<void()>> waiting_;
};

// The inputs of one dictation run, taken on the main thread before it starts.
struct DictationRun {
  bool intoNote = false;
  std::optional<std::string> selection;  // present exactly for a command
  std::shared_ptr<const DictationPipeline> pipeline;
  std::vector<float> samples;
  PipelineOptions options;
  double duration = 0;
  bool wasStoppedAtLimit = false;
  AppContext context;
  MonoTime startInstant{0};
  bool wasHandsFree = false;
  // A long dictation: its sections are joined instead of a new recognition.
  std::shared_ptr<SectionDictation> chunked;
  // The note dictation was on when the run began: whatever the run ends in,
  // the note dictation ends with it.
  bool endsNoteDictation = false;
  // Its record was already made (at quit, before it was inserted after all).
  bool recorded = false;
};

class AppState {
 public:
  // Makes what the state owns, called in this order by the constructor.
  class Factory {
   public:
    virtual ~Factory() = default;
    virtual std::unique_ptr<PersonalizationStore> makeStore() = 0;
    virtual std::unique_ptr<HistoryControl> makeHistory() = 0;  // none until the history exists
    virtual std::unique_ptr<RecorderControl> makeRecorder() = 0;
    virtual std::unique_ptr<SoundEffects> makeSounds() = 0;
    virtual std::unique_ptr<AudioDeviceMonitor> makeDeviceMonitor() = 0;
    virtual std::unique_ptr<HotkeyMonitor> makeHotkeyMonitor() = 0;
    virtual std::unique_ptr<CorrectionObserver> makeCorrections() = 0;  // may be none
    virtual std::unique_ptr<SystemAudioMuter> makeMuter() = 0;
    virtual std::unique_ptr<SpeechEngineControl> makeTranscriber() = 0;
    virtual std::unique_ptr<CleanupEngineControl> makeLocalCleaner() = 0;
    virtual std::unique_ptr<CleanupEngineControl> makeSystemCleaner() = 0;
    virtual std::unique_ptr<NetworkPathMonitor> makeNetworkMonitor() = 0;
    virtual std::unique_ptr<RecordingIndicator> makeIndicator(AppState& state) = 0;
  };

  // What the state reaches but does not own: the main queue and clocks, and
  // process-wide services (each may be absent where it does not exist yet).
  struct Environment {
    MainQueue* queue = nullptr;
    MonotonicClock* clock = nullptr;
    WallClock* wallClock = nullptr;
    PermissionHelpers* permissions = nullptr;
    ThermalMonitor* thermal = nullptr;
    KeyConflictDetector* conflicts = nullptr;
    ShortcutCenter* shortcuts = nullptr;
    PackControl* packs = nullptr;
    FrontmostFacility* frontmost = nullptr;
    StyleCatalogView* styles = nullptr;      // an empty catalogue when absent
    TextInserterControl* inserter = nullptr;
    ProjectStoreView* projects = nullptr;
    // The rule passes every dictation pipeline gets; the pipeline's own
    // defaults when absent.
    std::shared_ptr<const RulePasses> passes;
    // The folder of the program's resources ("prompts/sections.json" and the
    // prompt templates); the program's own when empty.
    std::filesystem::path resources;
    // Replacing the local clean-up engine when another local model is
    // chosen, and removing retired models; the factory's engine stays when absent.
    LocalModelCatalog* localModels = nullptr;
    // Makes the section-wise recognition of a long dictation; long
    // dictations are recognised in one piece when absent.
    std::function<std::shared_ptr<SectionDictation>(const DictationPipeline&, const PipelineOptions&)> makeChunked;
  };

  // The one-time tips after an insertion: show-once names and suffix.
  static constexpr const char* kRemoteTipName = "tip.remote";
  static constexpr const char* kHeadingsTipName = "tip.headings";
  static constexpr const char* kTipSuffix = "first";
  static constexpr std::size_t kHeadingsTipWords = 40;

  // Timings of the dictation road, in seconds.
  static constexpr double kHoldThreshold = 0.3;
  static constexpr double kSecondTapWindow = 0.4;
  static constexpr double kShortestSecondTapWait = 0.05;
  static constexpr double kAutoStopGuard = 1.5;
  static constexpr double kBannerSeconds = 2.5;
  static constexpr double kTipSeconds = 6;
  static constexpr double kLetGoSeconds = 6;
  // The clipboard did not take a dictated text: nothing was pasted.
  static constexpr std::string_view kNotPlacedNotice = "The text could not be placed: the clipboard did not take it.";
  // Added to the notice of a dictation that reached neither the application
  // nor the clipboard: where it is.
  static constexpr std::string_view kKeptInHistoryNotice = "It is kept in the history.";
  static constexpr std::string_view kOnlyLastDictationNotice =
      "The history does not keep it; \u201CPaste last dictation again\u201D inserts it.";
  // Shown while an insertion waits for keys that are still held.
  static constexpr std::string_view kLetGoNotice =
      "Let go of the keys: the text is inserted once they are up. Escape cancels.";
  static constexpr double kPauseReminderSeconds = 600;
  static constexpr double kPermissionWatchSeconds = 2.0;
  static constexpr double kConflictNoticeSeconds = 4.0;
  static constexpr double kWatchdogSeconds = 1.5;
  static constexpr double kLengthTickSeconds = 0.25;
  static constexpr double kLengthLimitSeconds = 900;
  static constexpr double kCountdownFromSeconds = 870;
  static constexpr double kChunkTickSeconds = 1.0;
  static constexpr double kInsertAgainDelay = 0.15;
  static constexpr std::size_t kShortestProcessedSamples = 4001;

  AppState(Factory& factory, Environment environment);
  ~AppState();
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // ---- Observation ----
  using Observer = std::function<void(StateField)>;
  int addObserver(Observer observer);
  void removeObserver(int id);

  // ---- Observable properties ----
  const Phase& phase() const { return phase_; }
  bool isCommandMode() const { return isCommandMode_; }
  const ModelState& speechModel() const { return speechModel_; }
  const ModelState& cleanupModel() const { return cleanupModel_; }
  bool hotkeyActive() const { return hotkeyActive_; }
  const std::vector<KeyConflict>& keyConflicts() const { return keyConflicts_; }
  std::optional<std::chrono::system_clock::time_point> lastTriggerPress() const { return lastTriggerPress_; }
  const std::optional<std::string>& conflictNotice() const { return conflictNotice_; }
  // Why changes of the settings last only until the program ends (the
  // settings folder cannot be written); none while they are saved.
  const std::optional<std::string>& settingsNotice() const { return settingsNotice_; }
  // Tells the user that `folder` cannot be written; the settings stay in memory.
  void settingsFolderUnwritable(const std::filesystem::path& folder);
  // What the program could not save to disk and why, one sentence per store
  // ("history", "notes", "login"), joined by line breaks; none while all is saved.
  const std::optional<std::string>& storageNotice() const { return storageNotice_; }
  // Sets or (with none) clears the sentence of one store.
  void setStorageProblem(const std::string& store, std::optional<std::string> sentence);
  std::optional<int> remainingSeconds() const { return remainingSeconds_; }
  bool signatureChanged() const { return signatureChanged_; }
  const std::optional<LastRecording>& lastRecording() const { return lastRecording_; }
  bool pauseReminded() const { return pauseReminded_; }
  bool dictatingIntoNote() const { return dictatingIntoNote_; }
  const std::optional<DictationResult>& lastResult() const { return lastResult_; }
  const std::optional<DictationEvent>& lastDictation() const { return lastDictation_; }

  // ---- Plain state read by other parts and tests ----
  bool commandRequested() const { return commandRequested_; }
  bool ignoreNextRelease() const { return ignoreNextRelease_; }
  bool releasedWhileStarting() const { return releasedWhileStarting_; }
  bool stoppedAtLimit() const { return stoppedAtLimit_; }
  int routeChangesInRecording() const { return routeChangesInRecording_; }
  bool lastLoadFailedOffline() const { return lastLoadFailedOffline_; }
  const std::optional<std::string>& selectedText() const { return selectedText_; }
  const std::optional<AppContext>& context() const { return context_; }
  const std::optional<CodingSituation>& coding() const { return coding_; }
  const std::optional<std::string>& lastLanguageCode() const { return lastLanguageCode_; }
  const SectionTable& sectionNames() const { return sectionNames_; }
  const std::map<std::string, std::string>& specialtyNotes() const { return specialtyNotes_; }
  const PromptBuilder& prompts() const { return prompts_; }
  static constexpr double commandModifierWindow = 1.0;
  static constexpr double chunkingStart = 8.0;

  // ---- Owned objects ----
  PersonalizationStore& store() { return *store_; }
  HistoryControl* history() { return history_.get(); }
  RecorderControl& recorder() { return *recorder_; }
  SoundEffects& sounds() { return *sounds_; }
  AudioDeviceMonitor& audioDevices() { return *audioDevices_; }
  HotkeyMonitor& hotkey() { return *hotkey_; }
  SystemAudioMuter& muter() { return *muter_; }
  SpeechEngineControl& transcriber() { return *transcriber_; }
  CleanupEngineControl* cleanupEngine();  // the engine the settings choose, none for "off"
  RecordingIndicator* indicator() { return indicator_.get(); }
  AppContextProvider& contextProvider() { return contextProvider_; }
  const StyleCatalogView& styleCatalog() const;
  // The thread dictations are recognised and processed on.
  SerialWorker& dictationWorker() { return *dictationWorker_; }

  // ---- Start and system reactions ----
  void start();
  void applyAudioDevices();
  std::optional<AudioDevice> preferredInputDevice() const;
  void applyHotkeySettings();
  // With the probe's last answer; before the first, once it comes.
  void startHotkeyTap();
  // With the rights as the probe found them.
  void startHotkeyTap(const PermissionSnapshot& rights);
  void refreshKeyConflicts();
  void audioDevicesChanged();
  void thermalStateChanged();
  void handleRecorderInterruption();
  void applySecrecyPolicy();

  // ---- Models ----
  void loadSpeechModel();
  void loadCleanupModel();
  void retryFailedModels();
  void networkPathChanged(bool satisfied);
  // The prompts warmed after a clean-up load and when the word packs change:
  // every visible category's clean-up prompt, then the command prompt.
  std::vector<PromptMessages> warmupPrompts() const;
  void rewarmPrompts();
  // The identifier of the model the local engine was made for; none when
  // no catalogue tells it.
  const std::optional<std::string>& localModelID() const { return localModelID_; }
  // Removals of retired models run here, off the main thread.
  SerialWorker& utilityWorker() { return *utilityWorker_; }
  // The running long dictation's section recognition; none before 8 s.
  const std::shared_ptr<SectionDictation>& chunked() const { return chunked_; }
  // Feeds of the chunking poll run here.
  SerialWorker& chunkWorker() { return *chunkWorker_; }

  // ---- The dictation road ----
  void handleHotkeyEvent(const HotkeyEvent& event);
  void startDictation(bool command);
  void enterCommandMode();
  // Ends the command request and a pending browser copy of a start that did not record.
  void dropCommandRequest();
  void stopRecording();
  void pauseHandsFree();
  void resumeHandsFree();
  void cancelRecording();
  void showMessage(const std::string& text, bool warning, double seconds);
  std::string pausedText() const;
  void resetPauseReminder();
  bool tapStartsHandsFreeApplies() const;
  void toggleNoteDictation();
  void performShortcut(ShortcutAction action);
  // Right after a dictation went into another application: follows the
  // field for the user's corrections while learning from them is on, in
  // code ("code" category) only when that is on too. Nothing for a note.
  void watchForCorrections(const std::string& insertedText, const std::optional<Uuid>& historyID,
                           const std::string& appName, const std::optional<std::string>& category, bool intoNote);

  // ---- Repeat actions ----
  void reprocessLastRecording();
  // Inserts the text unchanged into the application in front now; `done`
  // runs when the insertion is over.
  void insertPlainText(const std::string& text, std::function<void()> done = {});
  // With the method given: the quick-history panel always pastes, whatever is in front.
  void insertPlainText(const std::string& text, InsertionMethod method, std::function<void()> done = {});
  // The same after a short wait, so the menu that asked has closed.
  void insertAgain(const std::string& text);
  // A history item's raw text through the rules and the clean-up model again.
  struct CleanUpAgainItem {
    std::string rawText;
    std::int64_t transcribeMs = 0;
    std::optional<std::string> languageCode;
    std::optional<std::string> category;
    bool isCommand = false;
  };
  struct CleanUpAgainOutcome {
    std::string finalText;
    bool usedLLM = false;
    std::int64_t cleanupMs = 0;
    std::optional<std::string> backend;  // set exactly when the rewrite was used
    std::int64_t aiChangedWords = 0;
  };
  // `done` gets none when there is nothing to clean up (a command, no ready
  // model, no engine, an empty result); on the main thread.
  void cleanUpAgain(const CleanUpAgainItem& item, std::optional<StyleLevel> level,
                    std::function<void(std::optional<CleanUpAgainOutcome>)> done);
  PipelineOptions cleanUpAgainOptions(const std::string& category, std::optional<StyleLevel> level) const;

  // ---- One-time tips ----
  // The tip due after an insertion, once per user; none when no tip is due.
  std::optional<std::string> oneTimeTip(const DictationResult& result, const std::string& category,
                                        InsertionMethod method);
  void applyLateSelection(const std::string& text);
  void startSelectionCopy(const std::optional<std::string>& bundleId);
  void copySelectionWhenKeysUp(std::shared_ptr<SelectionCopyTask> task);

  // ---- Processing, result and insertion ----
  // The program is about to end: a dictation still being written (or
  // inserted) is finished first, and the text of one still being written is
  // kept in the history or, where the history does not keep it, on the
  // clipboard, instead of being inserted. `proceed` then runs once (at once
  // when nothing is under way); no new recording starts meanwhile.
  // The wait has a bound: after kQuitWaitSeconds the program ends without
  // the text (a recogniser that never returns must not keep it alive).
  void finishBeforeQuit(std::function<void()> proceed);
  // Asked to end again (a second signal): the wait ends now.
  void endQuitWaitNow();
  // Whether the program ended its wait with a dictation still under way.
  bool quitLeftWorkRunning() const { return quitLeftWorkRunning_; }
  static constexpr double kQuitWaitSeconds = 30;
  bool isQuitting() const { return quitting_; }
  // Professional secrecy is on (a pack asks for it).
  bool professionalSecrecyOn() const;
  void processRecording(std::shared_ptr<SelectionCopyTask> selectionTask, RecordingToProcess recording);
  void runDictation(DictationRun run);
  void deliverResult(DictationResult result, DictationRun run);
  InsertionMethod insertionMethod(const std::optional<std::string>& bundleId) const;
  OutputFormat outputFormat(const std::string& category) const;
  // At most one banner after an insertion or a note: the failed translation,
  // else the length limit, else (insertions only) a tip.
  void noticeAfterInsertion(bool wasStoppedAtLimit, const std::function<std::optional<std::string>()>& tipSource);
  void noticeAfterNote(bool wasStoppedAtLimit);
  void logLatency(MonoTime startInstant, const DictationResult& result, double duration);

  // ---- The options of one dictation ----
  std::string dictationCategory(const std::optional<std::string>& bundleId, const std::string& catalogCategory) const;
  std::optional<CodingSituation> detectCodingSituation(const std::optional<std::string>& bundleId);
  PipelineOptions pipelineOptions(const std::optional<std::string>& bundleId, const std::string& category) const;
  std::string styleInstruction(const std::string& category, std::optional<StyleLevel> level = std::nullopt) const;
  std::optional<std::string> customStyle(const std::string& category) const;
  std::optional<std::string> outputLanguage(const std::string& category) const;
  bool usesEnglishPrompts(const std::string& category) const;
  std::optional<std::string> specialty(const std::string& category, const std::optional<std::string>& code) const;
  std::map<std::string, LanguageSetup> languageSetups(const std::string& category) const;
  std::optional<std::string> preferredLanguageCode() const;
  std::optional<std::string> currentLanguageCode() const;
  static std::vector<Snippet> mergedSnippets(const std::vector<Snippet>& project, const std::vector<Snippet>& personal);
  CleanupRequest expectedCleanupRequest(const std::string& category, const std::string& appLabel) const;
  void prewarmPrompt(bool command, const std::string& category);

  // True while recording (any mode) or processing: the update controller's busy test.
  bool isBusy() const;
  // Escape is swallowed while a recording runs, a paused one included.
  bool consumesEscape() const;

  // Hooks for the parts built elsewhere: the quick panels (opening the
  // history panel or closing the open panel; the quick-add panel with a
  // term); the text the paste-last shortcut inserts, given the last result's
  // final text (the history's newest item where it keeps one); the history
  // item and statistics event of a dictation (returns the history id;
  // without it nothing is recorded).
  std::function<void()> toggleQuickHistory;
  std::function<void(const std::string&)> showQuickAdd;
  std::function<std::optional<std::string>(const std::optional<std::string>& fallback)> lastDictatedText;
  std::function<std::optional<Uuid>(const DictationRecordRequest&)> recordDictation;
  // Replaces the one-time tip after an insertion.
  std::function<std::optional<std::string>(const DictationResult&, const std::string& category, InsertionMethod)>
      tipOverride;
  // Replaces processing: a stopped recording is handed here instead.
  std::function<void(RecordingToProcess)> processingOverride;
  // Receives the text of a note dictation; false when the note is gone and
  // the text was not taken.
  std::function<bool(const std::string&)> noteTextHandler;

  void setPhase(Phase phase);
  void setSpeechModel(ModelState state);
  void setCleanupModel(ModelState state);
  void setLastRecording(std::optional<LastRecording> recording);
  void setLastResult(std::optional<DictationResult> result);

 private:
  template <class T>
  void assign(StateField field, T& slot, T value);
  void notify(StateField field);

  template <class F>
  TaskHandle after(double seconds, F body);
  template <class F>
  void soon(F body);

  void startSecondTapWindow();
  void secondTapTimeout();
  void startNoAudioWatchdog(RecorderControl::FirstAudio onFirstAudio, int attempt);
  void startLengthLimit();
  void lengthTick();
  void startChunking();
  void chunkTick();
  void discardChunked(std::shared_ptr<SectionDictation> chunked);
  void finishCleanupLoad(CleanupEngineControl* engine, const TaskHandle& token);
  void announceKeyConflict();
  void handleFirstAudio(std::optional<StartSound> sound);
  RecorderControl::FirstAudio firstAudioHandler(std::optional<StartSound> sound);
  void permissionWatchTick(bool previous);
  void watchPacks();
  ModelState modelFailed(const ModelLoadError& error, std::string_view model);
  bool guardedStartRefused() const;
  std::set<std::string> installedPackages() const;
  std::set<std::string> rulePackages(const std::string& category) const;
  EnglishVariant englishVariant() const;
  void continueProcessing(RecordingToProcess recording);
  void insertResult(const DictationResult& result, const DictationRun& run);
  // The records, the correction watch and the banners after an insertion;
  // `undeliveredNotice` tells the user where a text went that did not arrive.
  // `onlyInRecords`: the text reached neither the application nor the
  // clipboard, and the notice gets where it is kept.
  void finishDelivery(const DictationResult& result, const DictationRun& run, const std::string& insertedText,
                      std::optional<std::string> undeliveredNotice, bool onlyInRecords = false);
  // A banner that comes after a wait (an insertion): a recording or its
  // processing that began meanwhile keeps its phase, and the banner follows
  // once that road is free again.
  void showWhenRoadFree(const std::string& text, bool warning, double seconds);
  bool roadBusy() const { return phase_.isRecording() || phase_.isProcessing(); }
  void endNoteDictation(const DictationRun& run);

  Environment env_;
  std::shared_ptr<char> life_ = std::make_shared<char>(0);
  int nextObserverId_ = 1;
  std::vector<std::pair<int, Observer>> observers_;

  // Observable.
  Phase phase_;
  bool isCommandMode_ = false;
  ModelState speechModel_;
  ModelState cleanupModel_;
  bool hotkeyActive_ = false;
  std::string lastHotkeyTapOutcome_;  // what the last "hotkey tap started" line said
  bool hotkeyTapWaiting_ = false;     // for the first answer of the probe
  std::vector<KeyConflict> keyConflicts_;
  std::optional<std::chrono::system_clock::time_point> lastTriggerPress_;
  std::optional<std::string> conflictNotice_;
  std::optional<std::string> settingsNotice_;
  std::map<std::string, std::string> storageProblems_;
  std::optional<std::string> storageNotice_;
  bool quitting_ = false;
  std::function<void()> quitProceed_;
  bool quitLeftWorkRunning_ = false;
  void endQuitWait(const char* why);
  int runsInFlight_ = 0;       // dictation runs on the worker, results not yet taken
  int insertionsRunning_ = 0;  // insertions whose outcome has not arrived
  void keepAtQuit(const std::optional<DictationResult>& result, const DictationRun& run);
  // A text that cannot go where it was meant to: into the history, else onto
  // the clipboard.
  // inserted: at quit without a clipboard manager, the text lands as usual.
  enum class KeptAt { history, clipboard, inserted, nowhere };
  KeptAt keepElsewhere(const DictationResult& result, const DictationRun& run, bool atQuit);
  void keepForDeletedNote(const DictationResult& result, const DictationRun& run);
  void proceedWithQuitWhenDone();
  std::optional<int> remainingSeconds_;
  std::optional<DictationResult> lastResult_;
  std::optional<DictationEvent> lastDictation_;

  // Owned, in the order of creation.
  std::unique_ptr<PersonalizationStore> store_;
  std::unique_ptr<HistoryControl> history_;
  std::unique_ptr<RecorderControl> recorder_;
  std::unique_ptr<SoundEffects> sounds_;
  std::unique_ptr<AudioDeviceMonitor> audioDevices_;

  bool signatureChanged_ = false;
  TaskHandle watchdogTask_;
  TaskHandle lengthTask_;
  bool stoppedAtLimit_ = false;
  std::optional<std::chrono::system_clock::time_point> autoStoppedAt_;
  int routeChangesInRecording_ = 0;
  bool releasedWhileStarting_ = false;

  std::unique_ptr<HotkeyMonitor> hotkey_;
  std::unique_ptr<CorrectionObserver> corrections_;
  std::unique_ptr<SystemAudioMuter> muter_;
  std::unique_ptr<SpeechEngineControl> transcriber_;
  std::unique_ptr<CleanupEngineControl> localCleaner_;
  std::unique_ptr<CleanupEngineControl> systemCleaner_;
  PromptBuilder prompts_;
  std::map<std::string, std::string> specialtyNotes_;
  SectionTable sectionNames_;

  std::optional<AppContext> context_;
  std::optional<CodingSituation> coding_;
  std::optional<std::string> selectedText_;
  bool commandRequested_ = false;
  std::shared_ptr<SelectionCopyTask> selectionTask_;
  std::optional<std::string> lastLanguageCode_;
  std::optional<LastRecording> lastRecording_;
  bool ignoreNextRelease_ = false;
  TaskHandle secondTapTask_;
  TaskHandle pauseTask_;
  bool pauseReminded_ = false;
  TaskHandle messageTask_;
  struct HeldBanner {
    std::string text;
    bool warning = false;
    double seconds = 0;
  };
  std::optional<HeldBanner> heldBanner_;
  TaskHandle noticeTask_;
  std::set<std::string> announcedConflicts_;
  TaskHandle cleanupLoadTask_;
  TaskHandle chunkTask_;
  std::shared_ptr<SectionDictation> chunked_;
  std::optional<std::string> localModelID_;
  std::unique_ptr<NetworkPathMonitor> network_;
  bool lastLoadFailedOffline_ = false;
  bool dictatingIntoNote_ = false;
  TaskHandle permissionTask_;

  EmptyStyleCatalog emptyCatalog_;
  AppContextProvider contextProvider_;
  std::unique_ptr<RecordingIndicator> indicator_;
  // Last, so that it is stopped first: its jobs hand their results back
  // through the queue, never to the state directly.
  std::unique_ptr<SerialWorker> dictationWorker_;
  std::unique_ptr<SerialWorker> chunkWorker_;
  std::unique_ptr<SerialWorker> utilityWorker_;
};

template <class T>
void AppState::assign(StateField field, T& slot, T value) {
  if (slot == value) return;
  slot = std::move(value);
  notify(field);
}

template <class F>
TaskHandle AppState::after(double seconds, F body) {
  std::weak_ptr<char> life = life_;
  return env_.queue->postAfter(Seconds(seconds), [life, body = std::move(body)]() mutable {
    if (life.lock()) body();
  });
}

template <class F>
void AppState::soon(F body) {
  std::weak_ptr<char> life = life_;
  env_.queue->post([life, body = std::move(body)]() mutable {
    if (life.lock()) body();
  });
}

// The name of a thermal state: "nominal", "fair", "serious", "critical", else "unknown".
std::string thermalStateName(int state);

// Why a dictation cannot start without a ready speech model, short enough
// for the recording indicator: none loaded yet, loading with its progress,
// or failed with where to try again.
std::string speechUnavailableNotice(const ModelState& model);

}  // namespace talvenor
