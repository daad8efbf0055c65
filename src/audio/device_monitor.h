#pragma once
// The lists of microphones and outputs and the system's defaults, kept
// current from the sound server's device events, with the lookups the state
// and the audio settings need. Main thread only.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/base/main_queue.h"
#include "services/services.h"
#include "platform/audio_devices/audio_hardware.h"

namespace talvenor {

class HardwareDeviceMonitor final : public AudioDeviceMonitor {
 public:
  HardwareDeviceMonitor(AudioHardware& hardware, MainQueue& queue);
  ~HardwareDeviceMonitor() override;

  void start() override;
  void refresh();
  void setOnChange(std::function<void()> onChange) override { onChange_ = std::move(onChange); }

  // Microphones in the server's order; sources that only record an output
  // are left out (they are found by uid when the user chose one).
  const std::vector<AudioDevice>& inputs() const { return inputs_; }
  const std::vector<AudioDevice>& outputs() const { return outputs_; }
  std::optional<AudioDevice> defaultInput() const override { return defaultInput_; }
  std::optional<AudioDevice> defaultOutput() const override { return defaultOutput_; }
  std::optional<AudioDevice> input(const std::optional<std::string>& uid) const;
  std::optional<AudioDevice> output(const std::optional<std::string>& uid) const override;
  std::optional<AudioDevice> firstAvailableInput(const std::vector<std::string>& uids) const override;

  // Told when a list or a default really changed (not on an equal refresh);
  // the audio settings page follows the devices through this.
  int addListsObserver(std::function<void()> observer);
  void removeListsObserver(int id);

 private:
  AudioHardware& hardware_;
  MainQueue& queue_;
  std::shared_ptr<char> life_ = std::make_shared<char>(0);
  std::vector<AudioDevice> inputs_;
  std::vector<AudioDevice> monitors_;
  std::vector<AudioDevice> outputs_;
  std::optional<AudioDevice> defaultInput_;
  std::optional<AudioDevice> defaultOutput_;
  std::function<void()> onChange_;
  std::vector<std::pair<int, std::function<void()>>> observers_;
  int nextObserver_ = 1;
  bool listening_ = false;
};

}  // namespace talvenor
