#pragma once
// The objects the application state owns or calls, as far as the state uses
// them. Each subsystem implements its own; the tests drive fakes.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/settings/model_recommendation.h"
#include "core/types/secrecy_policy.h"
#include "core/types/settings_types.h"
#include "core/types/uuid.h"
#include "core/types/vocabulary.h"
#include "pipeline/engines.h"
#include "pipeline/dictation_result.h"
#include "pipeline/english_variant.h"
#include "pipeline/insertion_text.h"
#include "pipeline/pipeline_options.h"
#include "platform/frontmost/frontmost.h"

namespace talvenor {

// ---- Audio (devices, recorder, sounds, output) ----

struct AudioDevice {
  std::uint32_t id = 0;  // device index of the sound server
  std::string uid;       // persistent name
  std::string name;      // for display
  bool isBluetooth = false;

  friend bool operator==(const AudioDevice&, const AudioDevice&) = default;
};

class AudioDeviceMonitor {
 public:
  virtual ~AudioDeviceMonitor() = default;
  // Refreshes the lists; registers its listeners once. Changes call onChange.
  virtual void start() = 0;
  virtual void setOnChange(std::function<void()> onChange) = 0;
  virtual std::optional<AudioDevice> defaultInput() const = 0;
  virtual std::optional<AudioDevice> defaultOutput() const = 0;
  // The first of the uids, in order, that is among the current inputs.
  virtual std::optional<AudioDevice> firstAvailableInput(const std::vector<std::string>& uids) const = 0;
  // The current output with that uid; none for no uid or no match.
  virtual std::optional<AudioDevice> output(const std::optional<std::string>& uid) const = 0;
};

// The outcome of an engine operation run through the recorder's busy guard.
struct EngineOutcome {
  enum class Kind { done, skipped, failed };
  Kind kind = Kind::done;
  std::string error;  // localized description, for `failed`

  static EngineOutcome done() { return {}; }
  static EngineOutcome skipped() { return {Kind::skipped, {}}; }
  static EngineOutcome failed(std::string e) { return {Kind::failed, std::move(e)}; }
};

// The recorder as the state drives it. The recorder itself belongs to the
// audio subsystem; the program adapts it to this view. Each engine operation
// runs through the recorder's busy guard and reports its outcome as a value.
class RecorderControl {
 public:
  // Called at most once per start or restart, possibly on the audio thread.
  using FirstAudio = std::function<void()>;

  virtual ~RecorderControl() = default;
  virtual bool isRecording() const = 0;
  // An engine operation (a start or a restart) is running.
  virtual bool isBusy() const = 0;
  // None records from the default input. A different value rebuilds the
  // engine at once while idle, else marks a rebuild.
  virtual void setInputDevice(std::optional<std::uint32_t> id) = 0;
  virtual void markNeedsRebuild() = 0;
  virtual void rebuildEngine() = 0;
  // The audio configuration changed while recording; delivered on the main thread.
  virtual void setOnInterrupted(std::function<void()> handler) = 0;

  // The engine operation "start": starts afresh with one retry. `skipped`
  // means nothing ran: the microphone is not recording.
  virtual EngineOutcome start(FirstAudio onFirstAudio) = 0;
  // The engine operation "restart" (no-audio watchdog).
  virtual EngineOutcome restart(FirstAudio onFirstAudio) = 0;
  // The engine operation "continue after route change": keeps the samples.
  virtual EngineOutcome continueAfterRouteChange() = 0;
  // Stops, returns every sample (16 kHz mono) and empties the buffer.
  virtual std::vector<float> stop() = 0;
  virtual void pause() = 0;
  // Ends a pause and appends 0.3 s of silence.
  virtual void resume() = 0;
  // Recorded seconds, pauses left out.
  virtual double duration() const = 0;
  // The live input level, 0 at silence to 1; read by the recording indicator.
  virtual float level() const = 0;
  // The first audio of the current start was reported.
  virtual bool firstAudioDelivered() const = 0;
  // A copy of every sample recorded so far (16 kHz mono); the recording goes on.
  virtual std::vector<float> samplesSoFar() const = 0;
};

class SoundEffects {
 public:
  virtual ~SoundEffects() = default;
  // None plays on the default output.
  virtual void setOutputDevice(std::optional<std::string> uid) = 0;
  virtual void prepare(StartSound sound) = 0;
  virtual void playStart(StartSound sound, bool louder) = 0;
  virtual void playStop() = 0;
};

class SystemAudioMuter {
 public:
  virtual ~SystemAudioMuter() = default;
  virtual void lowerOutput() = 0;
  virtual void restoreOutput() = 0;
  virtual void restoreAfterUnfinishedRecording() = 0;
  // The program holds a lowered or muted output.
  virtual bool isLowered() const = 0;
};

// ---- Keys ----

struct HotkeyEvent;

class HotkeyMonitor {
 public:
  virtual ~HotkeyMonitor() = default;
  virtual void setBindings(std::map<TriggerKey, KeyRole> bindings) = 0;
  virtual std::map<TriggerKey, KeyRole> bindings() const = 0;
  virtual void setOnEvent(std::function<void(const HotkeyEvent&)> onEvent) = 0;
  // Escape is swallowed while this answers true.
  virtual void setConsumesEscape(std::function<bool()> test) = 0;
  // The monitor's clock (seconds of uptime), the time of the last release on
  // it, and how long the key was held for that release.
  virtual double now() const = 0;
  virtual double releasedAt() const = 0;
  virtual double lastHold() const = 0;
  // The running tap can swallow keys.
  virtual bool canSwallow() const = 0;
  // `filtering` asks for a tap that may swallow keys. False when no tap could be made.
  virtual bool start(bool filtering) = 0;
  virtual void stop() = 0;
  // Runs `then` on the main thread once no key is held down: soon when none
  // is, at the latest after a few seconds (a release may have gone unseen).
  virtual void whenKeysReleased(std::function<void()> then) = 0;
  // A key is down as far as the monitor saw; false without a running tap.
  virtual bool anyKeyHeld() const = 0;
};

struct KeyConflict {
  enum class Severity { warning, hint };
  std::string id;
  std::string title;
  std::string detail;
  Severity severity = Severity::hint;
  std::optional<std::string> notice;

  friend bool operator==(const KeyConflict&, const KeyConflict&) = default;
};

class KeyConflictDetector {
 public:
  virtual ~KeyConflictDetector() = default;
  virtual std::vector<KeyConflict> detect() = 0;
};

class ShortcutCenter {
 public:
  virtual ~ShortcutCenter() = default;
  virtual void setOnAction(std::function<void(ShortcutAction)> onAction) = 0;
  virtual void apply(const std::map<ShortcutAction, KeyShortcut>& shortcuts) = 0;
};

// ---- Stores and watchers of other subsystems ----

// Follows the text field that received a dictation and reports the words
// the user corrected there. Main thread.
class CorrectionObserver {
 public:
  // The user's word changes in a watched text: how many words, and each
  // inserted word with what the user wrote instead.
  struct Finding {
    std::int64_t changedWords = 0;
    std::vector<std::pair<std::string, std::string>> replacements;  // (old, new)

    friend bool operator==(const Finding&, const Finding&) = default;
  };
  using OnFinding = std::function<void(const Finding& finding, const std::optional<Uuid>& historyID,
                                       const std::string& appName)>;

  virtual ~CorrectionObserver() = default;
  // Called on the main thread when a watch ends with at least one changed word.
  virtual void setOnFinding(OnFinding onFinding) = 0;
  // Right after an insertion into another application: ends a running watch
  // first, then follows the focused field that received the text. Returns at
  // once. `mayEnableAccessibility` lets it ask that application to expose its
  // fields when the focused one cannot be read.
  virtual void watch(const std::string& insertedText, const std::optional<Uuid>& historyID,
                     const std::string& appName, bool mayEnableAccessibility) = 0;
  // Ends the running watch, if any, and delivers its finding.
  virtual void finish(const std::string& reason) = 0;
};

// The history as far as the state uses it: the secrecy policy. The history
// store itself belongs to the records subsystem; the program adapts it.
class HistoryControl {
 public:
  virtual ~HistoryControl() = default;
  virtual std::optional<SecrecyPolicy> secrecy() const = 0;
  // Prunes at once.
  virtual void setSecrecy(std::optional<SecrecyPolicy> policy) = 0;
  // The language code of the newest item that has one.
  virtual std::optional<std::string> newestLanguageCode() const = 0;
  // Raises the item's count of user corrections and stores it; an unknown id
  // changes nothing.
  virtual void addUserCorrections(const Uuid& id, int count) = 0;
};

// The word packs as far as the state uses them. The pack manager itself
// belongs to the word-pack subsystem; the program adapts it.
class PackControl {
 public:
  virtual ~PackControl() = default;
  virtual std::optional<SecrecyPolicy> secrecyPolicy() const = 0;
  virtual bool hasTrustedKeys() const = 0;
  virtual void refreshIfDue() = 0;
  // Calls `changed` once after the next change of the lexicons, packages,
  // English variant or secrecy settings.
  virtual void watchOnce(std::function<void()> changed) = 0;

  virtual bool isPackageOn(const std::string& package) const = 0;
  // Switched on, with its writing rules not switched off.
  virtual bool packageRulesApply(const std::string& package) const = 0;
  virtual EnglishVariant englishVariant() const = 0;
  // The built lexicons by language key "de", "en" and "*".
  virtual std::map<std::string, PackLexiconRef> lexicons() const = 0;
  // Some built lexicon holds a term.
  virtual bool hasTerms() const = 0;
  // The remote-desktop clients the user wants pasted into instead of typed.
  virtual std::set<std::string> remotePaste() const = 0;
};

// The coding project the frontmost editor or terminal works in, with what
// the project store keeps for it.
struct ProjectVocabulary {
  std::string projectID;  // the project's folder identifier
  PackLexiconRef vocabulary;
  std::vector<DictionaryEntry> dictionary;
  std::vector<Snippet> snippets;
};

class ProjectStoreView {
 public:
  virtual ~ProjectStoreView() = default;
  // Detects the project of the application's window and registers it when
  // it is new; none when no project is found.
  virtual std::optional<ProjectVocabulary> detectCurrentProject(const FrontmostApplication& app,
                                                                const std::optional<std::string>& windowTitle) = 0;
};

// ---- Style catalogue ----

// The catalogue of application categories, as the dictation core reads it.
class StyleCatalogView {
 public:
  enum class CodingTool { editor, terminal };

  virtual ~StyleCatalogView() = default;
  // For a browser the category whose title patterns the window title holds,
  // else the category that lists the application; "other" by default.
  virtual std::string category(const std::optional<std::string>& appId,
                               const std::optional<std::string>& windowTitle) const = 0;
  virtual bool isBrowser(const std::optional<std::string>& appId) const = 0;
  virtual std::set<std::string> allBrowserBundleIds() const = 0;
  virtual std::vector<std::string> remoteClients() const = 0;
  virtual std::optional<CodingTool> codingTool(const std::optional<std::string>& appId) const = 0;
  virtual bool isAgentWindow(const std::optional<std::string>& windowTitle) const = 0;
  // `plain` when the category names no format or one that is not known.
  virtual OutputFormat outputFormat(const std::string& category) const = 0;
  // The category's English label, else its key.
  virtual std::string englishLabel(const std::string& category) const = 0;
  // The user's choice when it is a visible category; else, for a remote
  // client while exactly one of "medical" and "legal" is installed, that
  // one; else the catalogue's category.
  virtual std::string resolvedCategory(const std::optional<std::string>& appId, const std::string& catalogCategory,
                                       const std::map<std::string, std::string>& userCategories,
                                       const std::set<std::string>& installedPackages) const = 0;
  virtual std::string instruction(const std::string& category, StyleLevel level, bool layout) const = 0;
  // The category has an e-mail layout text.
  virtual bool hasLayout(const std::string& category) const = 0;
  // The categories the pages show, in display order ("email", "chat",
  // "code", "document", "medical", "legal", "other", then the others
  // sorted), leaving out those whose package is not installed. Without a
  // catalogue of its own: the seven built-in categories.
  virtual std::vector<std::string> visibleCategories(const std::set<std::string>& installedPackages) const;
};

// ---- Text insertion ----

// How a text reaches the application, in this order.
enum class InsertionMethod { paste, remotePaste, remoteTyping, layoutTyping };
std::string_view toString(InsertionMethod method);

struct InsertionOutcome {
  bool delivered = true;  // the text reached the application
  // When it did not: what the user is told.
  std::optional<std::string> notice;
  // When it did not: the text waits on the clipboard. Otherwise it is only
  // where the caller keeps it, and the notice does not say where that is.
  bool onClipboard = true;
};

// The text inserter as the state drives it; the inserter itself belongs to
// the input subsystem and the program adapts it to this view. Main thread.
class TextInserterControl {
 public:
  // A copy of everything the clipboard offered, as the inserter keeps it.
  class ClipboardSnapshot {
   public:
    virtual ~ClipboardSnapshot() = default;
  };

  virtual ~TextInserterControl() = default;
  // Inserts the text, restoring the clipboard afterwards when asked.
  // `handedOver` runs once the text reached the application (after the paste
  // keystroke, or when the typing ended) and before the restore wait; `done`
  // runs when everything is over. Both on the main thread.
  virtual void insert(const InsertionText& text, bool restoreClipboard, InsertionMethod method,
                      std::function<void()> handedOver, std::function<void(InsertionOutcome)> done) = 0;
  // The user's keys were still down when the wait for them ended: the
  // insertion waits on, and `tell` runs once so the user lets go.
  virtual void setWhileKeysHeld(std::function<void()> tell) { (void)tell; }
  // Ends an insertion that waits on for held keys; it ends not delivered.
  // False when none was waiting so.
  virtual bool cancelWaitingForKeys() { return false; }
  // Puts the text (with its HTML and RTF forms) on the clipboard; false
  // when the clipboard did not take it. `secret` marks it for clipboard
  // histories to leave out.
  virtual bool copy(const InsertionText& text, bool secret) = 0;
  // False when a text left on the clipboard would end with the program
  // (no clipboard manager keeps it).
  virtual bool clipboardKeptAfterProgram() { return true; }
  // Runs a job that uses the clipboard in turn with the insertions: after
  // a running one has put the user's clipboard back, and before the next.
  // The job calls `finished` when it is done.
  virtual void exclusive(std::function<void(std::function<void()> finished)> job) = 0;

  // The clipboard as the copy of a selection uses it: the inserter's own
  // snapshot and restore, its change counter, its plain text, and the copy
  // keystroke sent to the application in front. The text is read off the
  // main thread under a time limit; `done` runs on the main thread, with none
  // when there was no text or it could not be read in time.
  virtual void captureClipboard(std::function<void(std::shared_ptr<ClipboardSnapshot>)> done) = 0;
  virtual void restoreClipboard(const ClipboardSnapshot& snapshot) = 0;
  virtual std::uint64_t clipboardChangeCount() = 0;
  virtual void clipboardText(std::function<void(std::optional<std::string>)> done) = 0;
  virtual void sendCopyKeystroke() = 0;
};

// ---- Models ----

struct ModelLoadError {
  enum class Kind { offline, server, diskFull, other };
  Kind kind = Kind::other;
  std::string description;  // the error's own localized description
  std::string message;      // what the user is shown
  std::string help = {};    // which files to fetch by hand and where they go; may be empty
};
std::string toString(ModelLoadError::Kind kind);

using LoadProgress = std::function<void(double fraction)>;
using LoadDone = std::function<void(std::optional<ModelLoadError> error)>;

// The speech engine as far as the state loads it; recognition itself goes
// through the pipeline's TranscriptionEngine, which the program adapts to
// this view. Progress and completion may arrive on any thread; the state
// moves them to the main thread.
class SpeechEngineControl {
 public:
  virtual ~SpeechEngineControl() = default;
  virtual std::string displayName() const = 0;
  // Loads the models unless loaded.
  virtual void load(LoadProgress progress, LoadDone done) = 0;
  // The engine the dictation pipeline recognises with.
  virtual std::shared_ptr<TranscriptionEngine> recognizer() const = 0;
};

// A clean-up engine as far as the state loads it (the pipeline's
// CleanupEngine behind it).
// A long dictation recognised section by section while it is spoken; the
// chunked dictation of the audio subsystem behind it. `feed` and `finish`
// block and run on workers, never on the main thread.
class SectionDictation {
 public:
  virtual ~SectionDictation() = default;
  // The whole recording so far; may cut one section.
  virtual void feed(const std::vector<float>& samples) = 0;
  // The complete recording; recognises the rest and joins every section.
  virtual DictationResult finish(const std::vector<float>& samples) = 0;
  // Takes no further samples, and no section result is ever used.
  virtual void close() = 0;
};

class CleanupEngineControl;

// The local clean-up models the settings can choose between.
class LocalModelCatalog {
 public:
  virtual ~LocalModelCatalog() = default;
  // The configuration identifier of the model a back end runs.
  virtual std::string modelID(const LocalModelChoice& choice) const = 0;
  // A new engine for that model, not loaded.
  virtual std::unique_ptr<CleanupEngineControl> makeEngine(const LocalModelChoice& choice) = 0;
  virtual bool isRetired(const std::string& modelID) const = 0;
  // Deletes the folders of the retired models; the ids whose folder went.
  // Blocks on the disk: never on the main thread.
  virtual std::vector<std::string> removeRetiredModels() = 0;
};

class CleanupEngineControl {
 public:
  virtual ~CleanupEngineControl() = default;
  virtual std::string displayName() const = 0;
  virtual void load(LoadProgress progress, LoadDone done) = 0;
  // The engine the dictation pipeline cleans up with; none when it has none.
  virtual std::shared_ptr<CleanupEngine> generator() const = 0;
};

// ---- System ----

// 0 nominal, 1 fair, 2 serious, 3 critical.
class ThermalMonitor {
 public:
  virtual ~ThermalMonitor() = default;
  virtual int state() const = 0;
  // Called on the main thread when the state changed. Replaces an earlier observer.
  virtual void observe(std::function<void()> changed) = 0;
};

class NetworkPathMonitor {
 public:
  virtual ~NetworkPathMonitor() = default;
  // Reports every path change on the main thread: true when satisfied.
  virtual void start(std::function<void(bool satisfied)> update) = 0;
};

}  // namespace talvenor
