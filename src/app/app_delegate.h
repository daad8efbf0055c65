#pragma once
// The application delegate: it creates the one AppState when it is created,
// runs the ordinary launch in its fixed order and restores the system output
// when the program ends.
#include <QStringList>
#include <memory>

#include "app/preview_mode.h"
#include "app/program_inserter.h"
#include "app/program_projects.h"
#include "app/program_support.h"
#include "app/program_sync.h"
#include "app/record_stores.h"
#include "app/store_saves.h"
#include "core/base/settings_file.h"
#include "state/permission_helpers.h"
#include "core/qt/qt_fd_watch.h"
#include "state/app_state.h"
#include "corrections/suggestion_store.h"
#include "input/hotkey_monitor.h"
#include "input/key_conflicts.h"
#include "input/shortcut_center.h"
#include "packs/pack_manager.h"
#include "platform/audio_devices/pulse_audio_system.h"
#include "ui/kit/clipboard.h"
#include "ui/kit/file_panels.h"
#include "ui/onboarding/welcome_window.h"
#include "ui/window/main_window_controller.h"

namespace talvenor {

// The parts of the state as this build has them: the real recorder on
// PulseAudio, the real speech engine on whisper.cpp, the real trigger-key
// monitor and the local clean-up engine on llama.cpp, stand-ins for the
// subsystems not built yet.
class ProgramParts final : public AppState::Factory {
 public:
  ProgramParts(SettingsFile& settings, MainQueue& queue, const WallClock& wallClock)
      : settings_(settings), queue_(queue), wallClock_(wallClock) {}
  ~ProgramParts() override;
  std::unique_ptr<PersonalizationStore> makeStore() override;
  // Opens the history, note and statistics stores; the state gets the history's secrecy control.
  std::unique_ptr<HistoryControl> makeHistory() override;
  std::unique_ptr<RecorderControl> makeRecorder() override;
  std::unique_ptr<SoundEffects> makeSounds() override;
  std::unique_ptr<AudioDeviceMonitor> makeDeviceMonitor() override;
  std::unique_ptr<HotkeyMonitor> makeHotkeyMonitor() override;
  // The correction watch on the accessibility bus, feeding the statistics
  // and the dictionary suggestions.
  std::unique_ptr<CorrectionObserver> makeCorrections() override;
  std::unique_ptr<SystemAudioMuter> makeMuter() override;
  std::unique_ptr<SpeechEngineControl> makeTranscriber() override;
  std::unique_ptr<CleanupEngineControl> makeLocalCleaner() override;
  std::unique_ptr<CleanupEngineControl> makeSystemCleaner() override;
  std::unique_ptr<NetworkPathMonitor> makeNetworkMonitor() override;
  std::unique_ptr<RecordingIndicator> makeIndicator(AppState& state) override;

  // The monitor made by makeHotkeyMonitor, owned by the state.
  KeyboardHotkeyMonitor* keyboardMonitor() const { return keyboardMonitor_; }
  // Empty until the state made its history.
  RecordStores& records() { return records_; }
  // Made with the history, after the other stores; none before.
  SuggestionStore* suggestions() { return suggestions_.get(); }

 private:
  // The device lists, output lowering and sounds share one connection to
  // the sound server; it outlives the state that uses it.
  PulseAudioSystem& audioSystem();

  std::unique_ptr<PulseAudioSystem> audioSystem_;
  SettingsFile& settings_;
  MainQueue& queue_;
  const WallClock& wallClock_;
  SystemMonotonicClock monotonicClock_;
  QtFdWatcher watcher_;
  KeyboardHotkeyMonitor* keyboardMonitor_ = nullptr;
  PersonalizationStore* store_ = nullptr;  // owned by the state
  RecordStores records_;
  std::unique_ptr<SuggestionStore> suggestions_;
};

class AppDelegate {
 public:
  struct Services {
    MainQueue* queue;
    MonotonicClock* clock;
    WallClock* wallClock;
    // Shared: a question may outlive the program's end on the probe's thread.
    std::shared_ptr<PermissionProbe> probe;
    DesktopServices* desktop;
    CodeIdentity* identity;
    LoginItemService* loginItem;
    ThermalMonitor* thermal;
    FrontmostFacility* frontmost = nullptr;
    TextInserterControl* inserter = nullptr;
  };

  explicit AppDelegate(Services services, AppState::Factory* parts = nullptr);

  AppState& state() { return *state_; }
  MainQueue& queue() { return *services_.queue; }
  // The program's own parts; none when the delegate was given others.
  ProgramParts* programParts() { return programParts_.get(); }
  PermissionHelpers& permissions() { return permissions_; }
  // Device sync; none until launch, and none when the delegate was given other parts.
  ProgramSync* sync() { return sync_.get(); }
  // The word packs of the process, made when the delegate is.
  PackManager& packs() { return *packs_; }
  GlobalShortcutCenter& shortcuts() { return *shortcuts_; }
  // Feedback, the diagnostic report and updates ("Send Feedback …",
  // "Check for Updates …").
  ProgramSupport& support() { return *support_; }
  // Opens the feedback window (the main window's button, the tray menu).
  void showFeedbackWindow();
  // Opens the welcome window at a page (the one window, shown again as it was left).
  void showOnboarding(int step);
  WelcomeWindowController& welcome() { return *welcome_; }
  // The main window's controller; the window is built on its first show.
  MainWindowController& mainWindow() { return *mainWindow_; }
  // The windows the preview can open besides the main window.
  PreviewWindows& previewWindows() { return previewWindows_; }
  // Opens the guide at a topic (none: its start); set by the guide. Until
  // then "--show-help" opens nothing.
  std::function<void(const std::optional<std::string>& topic)> showHelp;

  // The ordinary launch: the launch line, "--show-help" and
  // "--show-settings", the state's start sequence; once the probe's threads
  // answer, the permission line, the welcome window when it is due and the
  // accessibility request when it is missing (asked, not switched unasked).
  // Returns without waiting for the session.
  void applicationDidFinishLaunching(const QStringList& arguments);
  // "--preview NAME": the one window, nothing else; `quit` ends the program
  // after a snapshot.
  void runPreview(const std::string& name, const PreviewEnvironment& environment, std::function<void(int)> quit);
  void applicationWillTerminate();

 private:
  // The rest of the launch, with the rights the probe's threads found.
  void rightsFound(const PermissionSnapshot& rights, bool firstLaunch);
  // Sync switched on, one pass (and the recovery code), then the line on standard output.
  void runSyncDemonstration(const std::optional<std::string>& recoveryCode);
  // The engine attached to the state's stores; made once.
  void attachSyncEngine();

  Services services_;
  SettingsFile settings_;
  PermissionHelpers permissions_;
  QtFdWatcher watcher_;
  LinuxKeyConflictDetector conflicts_;
  std::unique_ptr<GlobalShortcutCenter> shortcuts_;
  std::unique_ptr<PackManager> packs_;
  std::unique_ptr<PackControl> packControl_;
  std::unique_ptr<CodingProjects> projects_;
  std::unique_ptr<ProgramProjects> projectsView_;
  std::unique_ptr<ProgramParts> programParts_;
  // The application categories, the insertion methods and the terminals.
  StyleCatalogAdapter styles_{std::make_shared<const StyleCatalog>(StyleCatalog::load())};
  std::unique_ptr<AppState> state_;
  // After the state: the engine goes before the stores it reads.
  std::unique_ptr<ProgramSync> sync_;
  // Stores that could not write: told and tried again.
  std::unique_ptr<StoreSaveWatch> saves_;
  // Reads the state and sync: goes first.
  std::unique_ptr<ProgramSupport> support_;
  QtFilePanels filePanels_;
  QtClipboard clipboard_;
  PreviewWindows previewWindows_;
  // Last: its pages read everything above.
  std::unique_ptr<MainWindowController> mainWindow_;
  std::unique_ptr<WelcomeWindowController> welcome_;
};

}  // namespace talvenor
