#pragma once
// What the program runs with where a subsystem is not part of this build
// yet. Each says so rather than pretending: the clean-up engines fail to
// load with a reason, the key monitor cannot start a tap, the device list
// is empty.
#include <string>

#include "core/state/services.h"

namespace talvenor {

class SilentSounds final : public SoundEffects {
 public:
  void setOutputDevice(std::optional<std::string>) override {}
  void prepare(StartSound) override {}
  void playStart(StartSound, bool) override {}
  void playStop() override {}
};

class EmptyDeviceMonitor final : public AudioDeviceMonitor {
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

class InactiveHotkeyMonitor final : public HotkeyMonitor {
 public:
  void setBindings(std::map<TriggerKey, KeyRole> bindings) override { bindings_ = std::move(bindings); }
  std::map<TriggerKey, KeyRole> bindings() const override { return bindings_; }
  void setOnEvent(std::function<void(const HotkeyEvent&)>) override {}
  void setConsumesEscape(std::function<bool()>) override {}
  double now() const override { return 0; }
  double releasedAt() const override { return 0; }
  double lastHold() const override { return 0; }
  bool canSwallow() const override { return false; }
  bool start(bool) override { return false; }
  void stop() override {}

 private:
  std::map<TriggerKey, KeyRole> bindings_{{TriggerKey::fn, KeyRole::dictation}};
};

class UntouchedOutput final : public SystemAudioMuter {
 public:
  void lowerOutput() override {}
  void restoreOutput() override {}
  void restoreAfterUnfinishedRecording() override {}
  bool isLowered() const override { return false; }
};

// Until the text inserter is part of the program: the text goes on the
// clipboard and the state tells the user to paste it. No keystrokes are
// sent, so a selection is never copied.
class ClipboardOnlyInserter final : public TextInserterControl {
 public:
  void insert(const InsertionText& text, bool restoreClipboard, InsertionMethod method,
              std::function<void()> handedOver, std::function<void(InsertionOutcome)> done) override;
  void copy(const InsertionText& text) override;
  void captureClipboard(std::function<void(std::shared_ptr<ClipboardSnapshot>)> done) override { done(nullptr); }
  void restoreClipboard(const ClipboardSnapshot&) override {}
  std::uint64_t clipboardChangeCount() override { return 0; }
  std::optional<std::string> clipboardText() override { return std::nullopt; }
  void sendCopyKeystroke() override {}
};

class UnavailableEngine final : public CleanupEngineControl {
 public:
  UnavailableEngine(std::string name, std::string reason) : name_(std::move(name)), reason_(std::move(reason)) {}
  std::string displayName() const override { return name_; }
  void load(LoadProgress, LoadDone done) override;
  std::shared_ptr<CleanupEngine> generator() const override { return nullptr; }

 private:
  std::string name_;
  std::string reason_;
};

}  // namespace talvenor
