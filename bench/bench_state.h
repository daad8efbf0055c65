#pragma once
// The state's parts for benchmarks that drive a real AppState without
// devices: no sounds, no audio devices, no output lowering, no network, a
// key monitor that never starts, and the caller's recorder and speech engine.
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/stand_ins.h"
#include "core/base/settings_file.h"
#include "state/app_state.h"

namespace talvenor::bench {

// Hands the prepared speech over at the stop.
class ReplayRecorder final : public RecorderControl {
 public:
  explicit ReplayRecorder(const std::vector<float>& speech) : speech_(speech) {}
  bool isRecording() const override { return recording_; }
  bool isBusy() const override { return false; }
  float level() const override { return 0.0f; }
  void setInputDevice(std::optional<std::uint32_t>) override {}
  void markNeedsRebuild() override {}
  void rebuildEngine() override {}
  void setOnInterrupted(std::function<void()>) override {}
  EngineOutcome start(FirstAudio) override {
    recording_ = true;
    return EngineOutcome::done();
  }
  EngineOutcome restart(FirstAudio) override { return EngineOutcome::done(); }
  EngineOutcome continueAfterRouteChange() override { return EngineOutcome::done(); }
  std::vector<float> stop() override {
    if (!recording_) return {};
    recording_ = false;
    return speech_;
  }
  void pause() override {}
  void resume() override {}
  double duration() const override { return recording_ ? static_cast<double>(speech_.size()) / 16000 : 0; }
  bool firstAudioDelivered() const override { return true; }
  std::vector<float> samplesSoFar() const override { return recording_ ? speech_ : std::vector<float>{}; }

 private:
  const std::vector<float>& speech_;
  bool recording_ = false;
};

class BenchHotkey final : public HotkeyMonitor {
 public:
  void setBindings(std::map<TriggerKey, KeyRole>) override {}
  std::map<TriggerKey, KeyRole> bindings() const override { return {{TriggerKey::fn, KeyRole::dictation}}; }
  void setOnEvent(std::function<void(const HotkeyEvent&)>) override {}
  void setConsumesEscape(std::function<bool()>) override {}
  double now() const override { return 0; }
  double releasedAt() const override { return 0; }
  double lastHold() const override { return 10; }
  bool canSwallow() const override { return false; }
  bool start(bool) override { return false; }
  void stop() override {}
  void whenKeysReleased(std::function<void()> then) override { then(); }
  bool anyKeyHeld() const override { return false; }
};

class NoSounds final : public SoundEffects {
 public:
  void setOutputDevice(std::optional<std::string>) override {}
  void prepare(StartSound) override {}
  void playStart(StartSound, bool) override {}
  void playStop() override {}
};

class NoDevices final : public AudioDeviceMonitor {
 public:
  void start() override {}
  void setOnChange(std::function<void()>) override {}
  std::optional<AudioDevice> defaultInput() const override { return std::nullopt; }
  std::optional<AudioDevice> defaultOutput() const override { return std::nullopt; }
  std::optional<AudioDevice> firstAvailableInput(const std::vector<std::string>&) const override {
    return std::nullopt;
  }
  std::optional<AudioDevice> output(const std::optional<std::string>&) const override { return std::nullopt; }
};

class UnloweredOutput final : public SystemAudioMuter {
 public:
  void lowerOutput() override {}
  void restoreOutput() override {}
  void restoreAfterUnfinishedRecording() override {}
  bool isLowered() const override { return false; }
};

class NoNetwork final : public NetworkPathMonitor {
 public:
  void start(std::function<void(bool)>) override {}
};

struct Parts final : AppState::Factory {
  Parts(SettingsFile& settings, std::function<std::unique_ptr<RecorderControl>()> recorder,
        std::function<std::unique_ptr<SpeechEngineControl>()> transcriber)
      : settings_(settings), recorder_(std::move(recorder)), transcriber_(std::move(transcriber)) {}
  std::unique_ptr<PersonalizationStore> makeStore() override {
    return std::make_unique<PersonalizationStore>(settings_, std::filesystem::temp_directory_path());
  }
  std::unique_ptr<HistoryControl> makeHistory() override { return nullptr; }
  std::unique_ptr<RecorderControl> makeRecorder() override { return recorder_(); }
  std::unique_ptr<SoundEffects> makeSounds() override { return std::make_unique<NoSounds>(); }
  std::unique_ptr<AudioDeviceMonitor> makeDeviceMonitor() override { return std::make_unique<NoDevices>(); }
  std::unique_ptr<HotkeyMonitor> makeHotkeyMonitor() override { return std::make_unique<BenchHotkey>(); }
  std::unique_ptr<CorrectionObserver> makeCorrections() override { return nullptr; }
  std::unique_ptr<SystemAudioMuter> makeMuter() override { return std::make_unique<UnloweredOutput>(); }
  std::unique_ptr<SpeechEngineControl> makeTranscriber() override { return transcriber_(); }
  std::unique_ptr<CleanupEngineControl> makeLocalCleaner() override {
    return std::make_unique<UnavailableEngine>("local", "none in the benchmark");
  }
  std::unique_ptr<CleanupEngineControl> makeSystemCleaner() override {
    return std::make_unique<UnavailableEngine>("system", "none in the benchmark");
  }
  std::unique_ptr<NetworkPathMonitor> makeNetworkMonitor() override { return std::make_unique<NoNetwork>(); }
  std::unique_ptr<RecordingIndicator> makeIndicator(AppState&) override { return nullptr; }

  SettingsFile& settings_;
  std::function<std::unique_ptr<RecorderControl>()> recorder_;
  std::function<std::unique_ptr<SpeechEngineControl>()> transcriber_;
};

}  // namespace talvenor::bench
