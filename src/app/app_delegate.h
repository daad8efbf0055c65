#pragma once
// The application delegate: it creates the one AppState when it is created,
// runs the ordinary launch in its fixed order and restores the system output
// when the program ends.
#include <QStringList>
#include <memory>

#include "core/base/settings_file.h"
#include "core/permissions/permission_helpers.h"
#include "core/state/app_state.h"

namespace talvenor {

// The parts of the state as this build has them: the real recorder on
// PulseAudio and the real speech engine on whisper.cpp, stand-ins for the
// subsystems not built yet.
class ProgramParts final : public AppState::Factory {
 public:
  ProgramParts(SettingsFile& settings, MainQueue& queue, const WallClock& wallClock)
      : settings_(settings), queue_(queue), wallClock_(wallClock) {}
  std::unique_ptr<PersonalizationStore> makeStore() override;
  std::unique_ptr<HistoryStore> makeHistory() override { return nullptr; }
  std::unique_ptr<RecorderControl> makeRecorder() override;
  std::unique_ptr<SoundEffects> makeSounds() override;
  std::unique_ptr<AudioDeviceMonitor> makeDeviceMonitor() override;
  std::unique_ptr<HotkeyMonitor> makeHotkeyMonitor() override;
  std::unique_ptr<CorrectionObserver> makeCorrections() override { return nullptr; }
  std::unique_ptr<SystemAudioMuter> makeMuter() override;
  std::unique_ptr<SpeechEngineControl> makeTranscriber() override;
  std::unique_ptr<CleanupEngineControl> makeLocalCleaner() override;
  std::unique_ptr<CleanupEngineControl> makeSystemCleaner() override;
  std::unique_ptr<NetworkPathMonitor> makeNetworkMonitor() override;
  std::unique_ptr<RecordingIndicator> makeIndicator(AppState& state) override;

 private:
  SettingsFile& settings_;
  MainQueue& queue_;
  const WallClock& wallClock_;
};

class AppDelegate {
 public:
  struct Services {
    MainQueue* queue;
    MonotonicClock* clock;
    WallClock* wallClock;
    PermissionProbe* probe;
    DesktopServices* desktop;
    CodeIdentity* identity;
    LoginItemService* loginItem;
    ThermalMonitor* thermal;
    FrontmostFacility* frontmost = nullptr;
    TextInserterControl* inserter = nullptr;
  };

  explicit AppDelegate(Services services, AppState::Factory* parts = nullptr);

  AppState& state() { return *state_; }
  PermissionHelpers& permissions() { return permissions_; }

  // The ordinary launch: the launch and permission lines, the state's start
  // sequence, and the accessibility request when it is missing.
  void applicationDidFinishLaunching(const QStringList& arguments);
  void applicationWillTerminate();

 private:
  Services services_;
  SettingsFile settings_;
  PermissionHelpers permissions_;
  std::unique_ptr<ProgramParts> programParts_;
  std::unique_ptr<AppState> state_;
};

}  // namespace talvenor
