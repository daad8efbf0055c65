#pragma once
// The Audio page: microphone with fallback microphones, sound output, what
// happens while recording, and the start sound with a preview.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "services/services.h"
#include "ui/kit/settings_page.h"
#include "ui/kit/ui_context.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace talvenor {

class PersonalizationStore;

// What the sound server reports now.
struct AudioDeviceLists {
  std::vector<AudioDevice> inputs;
  std::vector<AudioDevice> outputs;
  std::optional<AudioDevice> defaultInput;
  std::optional<AudioDevice> defaultOutput;
};

// One device picker: "System default (…)", the connected devices, and a
// chosen device that is not connected, with a warning naming the device used
// instead.
struct DevicePickerState {
  struct Option {
    std::string text;
    std::optional<std::string> uid;  // none: the system default
  };
  std::vector<Option> options;
  int selected = 0;
  bool missing = false;
  std::string warning;  // empty unless missing
};
DevicePickerState devicePicker(const std::vector<AudioDevice>& devices, const std::optional<AudioDevice>& systemDefault,
                               const std::optional<std::string>& uid, const std::optional<std::string>& name,
                               const std::optional<AudioDevice>& inUse, bool output = false);

// The microphones the "Add" menu offers: connected, not the chosen one, not
// yet in the list.
std::vector<AudioDevice> fallbackCandidates(const std::vector<AudioDevice>& inputs,
                                            const std::optional<std::string>& chosenUID,
                                            const std::vector<PreferredDevice>& fallbacks);

// The tip for Bluetooth headsets: the chosen microphone while it is
// connected, else the system's default input.
bool showsBluetoothTip(const AudioDeviceLists& lists, const std::optional<std::string>& chosenUID);

// The page's rules over the store; each device change applies the devices.
class AudioModel {
 public:
  struct Hooks {
    std::function<AudioDeviceLists()> devices;
    std::function<std::optional<AudioDevice>()> inputInUse;  // the device the recorder takes
    std::function<void()> applyDevices;
    std::function<void(StartSound)> play;
  };
  AudioModel(PersonalizationStore& store, Hooks hooks);

  PersonalizationStore& store() const { return store_; }
  AudioDeviceLists devices() const { return hooks_.devices ? hooks_.devices() : AudioDeviceLists{}; }
  DevicePickerState microphone() const;
  DevicePickerState soundOutput() const;
  bool showsFallbacks() const;
  std::vector<AudioDevice> candidates() const;
  bool isConnectedInput(const std::string& uid) const;

  // A choice from a picker: none is the system default, which keeps the
  // stored name.
  void chooseMicrophone(const std::optional<std::string>& uid);
  void chooseSoundOutput(const std::optional<std::string>& uid);
  void addFallback(const AudioDevice& device);
  void moveUp(std::size_t position);
  void moveDown(std::size_t position);
  void remove(std::size_t position);
  // Plays the stored start sound in its normal form.
  void preview() const;

 private:
  void apply() const;

  PersonalizationStore& store_;
  Hooks hooks_;
};

class AudioPage final : public SettingsPage {
 public:
  AudioPage(AudioModel model, QWidget* parent = nullptr);
  ~AudioPage() override;

  // The devices changed (plugged in, removed, a new default).
  void devicesChanged() { refresh(); }

  QComboBox* microphone() const { return microphone_; }
  QComboBox* soundOutput() const { return output_; }
  QLabel* microphoneWarning() const { return micWarning_; }
  QLabel* outputWarning() const { return outWarning_; }
  QWidget* fallbacks() const { return fallbacks_; }
  QToolButton* addFallbackButton() const { return add_; }
  // The rows of the fallback list: position, name, mark, buttons.
  QWidget* fallbackRow(std::size_t index) const;
  QLabel* bluetoothTip() const { return tip_; }
  QCheckBox* lowerAudio() const { return lower_; }
  QCheckBox* ignoreVoices() const { return ignore_; }
  QCheckBox* playSounds() const { return play_; }
  QComboBox* startSound() const { return sound_; }
  QToolButton* previewButton() const { return preview_; }
  AudioModel& model() { return model_; }

 private:
  void refresh();
  void refreshFallbacks();

  AudioModel model_;
  int observer_ = 0;
  QComboBox* microphone_;
  QLabel* micWarning_;
  QWidget* fallbacks_;
  QVBoxLayout* fallbackRows_;
  QToolButton* add_;
  QLabel* emptyNote_;
  std::vector<QWidget*> rows_;
  QComboBox* output_;
  QLabel* outWarning_;
  QLabel* tip_;
  QCheckBox* lower_;
  QCheckBox* ignore_;
  QCheckBox* play_;
  QComboBox* sound_;
  QToolButton* preview_;
};

QWidget* makeAudioSettingsPage(UiContext& context);

}  // namespace talvenor
