#pragma once
// The one state of the running program: it owns the stores, engines and
// monitors, receives their callbacks on the main thread and runs the
// dictation state machine. Windows and pages read it and are told of changes.
//
// Every timer is a task on the main queue held as a cancellable handle; each
// re-checks that the state still exists and that the phase still fits after
// its wait, so a stale timer never acts on a newer recording or banner.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/clock.h"
#include "core/base/main_queue.h"
#include "core/permissions/permission_helpers.h"
#include "core/settings/personalization_store.h"
#include "core/state/phase.h"
#include "core/state/services.h"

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
};

// A finished recording handed to processing.
struct RecordingToProcess {
  std::vector<float> samples;
  double duration = 0;
  bool wasHandsFree = false;
  MonoTime stopInstant{0};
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
  };

  // Timings of the dictation road, in seconds.
  static constexpr double kHoldThreshold = 0.3;
  static constexpr double kSecondTapWindow = 0.4;
  static constexpr double kShortestSecondTapWait = 0.05;
  static constexpr double kAutoStopGuard = 1.5;
  static constexpr double kBannerSeconds = 2.5;
  static constexpr double kPauseReminderSeconds = 600;
  static constexpr double kPermissionWatchSeconds = 2.0;
  static constexpr double kConflictNoticeSeconds = 4.0;
  static constexpr double kWatchdogSeconds = 1.5;
  static constexpr double kLengthTickSeconds = 0.25;
  static constexpr double kLengthLimitSeconds = 900;
  static constexpr double kCountdownFromSeconds = 870;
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
  std::optional<int> remainingSeconds() const { return remainingSeconds_; }
  bool signatureChanged() const { return signatureChanged_; }
  const std::optional<LastRecording>& lastRecording() const { return lastRecording_; }
  bool pauseReminded() const { return pauseReminded_; }
  bool dictatingIntoNote() const { return dictatingIntoNote_; }

  // ---- Plain state read by other parts and tests ----
  bool commandRequested() const { return commandRequested_; }
  bool ignoreNextRelease() const { return ignoreNextRelease_; }
  bool releasedWhileStarting() const { return releasedWhileStarting_; }
  bool stoppedAtLimit() const { return stoppedAtLimit_; }
  int routeChangesInRecording() const { return routeChangesInRecording_; }
  bool lastLoadFailedOffline() const { return lastLoadFailedOffline_; }
  const std::optional<std::string>& selectedText() const { return selectedText_; }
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

  // ---- Start and system reactions ----
  void start();
  void applyAudioDevices();
  std::optional<AudioDevice> preferredInputDevice() const;
  void applyHotkeySettings();
  void startHotkeyTap();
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

  // ---- The dictation road ----
  void handleHotkeyEvent(const HotkeyEvent& event);
  void startDictation(bool command);
  void enterCommandMode();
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

  // True while recording (any mode) or processing: the update controller's busy test.
  bool isBusy() const;
  // Escape is swallowed while a recording runs, a paused one included.
  bool consumesEscape() const;

  // Hooks for the parts built elsewhere: processing a stopped recording
  // (without one, the recording is dropped and the phase returns to idle) and
  // the shortcut actions other than the hands-free toggle.
  std::function<void(RecordingToProcess)> processRecording;
  std::function<void(ShortcutAction)> otherShortcut;
  // Receives the text of a note dictation.
  std::function<void(const std::string&)> noteTextHandler;

  void setPhase(Phase phase);
  void setSpeechModel(ModelState state);
  void setCleanupModel(ModelState state);
  void setLastRecording(std::optional<LastRecording> recording);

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
  void announceKeyConflict();
  void handleFirstAudio(std::optional<StartSound> sound);
  RecorderControl::FirstAudio firstAudioHandler(std::optional<StartSound> sound);
  void permissionWatchTick(bool previous);
  void watchPacks();
  ModelState modelFailed(const ModelLoadError& error, std::string_view model);
  bool guardedStartRefused() const;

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
  std::vector<KeyConflict> keyConflicts_;
  std::optional<std::chrono::system_clock::time_point> lastTriggerPress_;
  std::optional<std::string> conflictNotice_;
  std::optional<int> remainingSeconds_;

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

  std::optional<std::string> selectedText_;
  bool commandRequested_ = false;
  std::optional<LastRecording> lastRecording_;
  bool ignoreNextRelease_ = false;
  TaskHandle secondTapTask_;
  TaskHandle pauseTask_;
  bool pauseReminded_ = false;
  TaskHandle messageTask_;
  TaskHandle noticeTask_;
  std::set<std::string> announcedConflicts_;
  TaskHandle cleanupLoadTask_;
  std::unique_ptr<NetworkPathMonitor> network_;
  bool lastLoadFailedOffline_ = false;
  bool dictatingIntoNote_ = false;
  TaskHandle permissionTask_;

  std::unique_ptr<RecordingIndicator> indicator_;
};

// The name of a thermal state: "nominal", "fair", "serious", "critical", else "unknown".
std::string thermalStateName(int state);

}  // namespace talvenor
