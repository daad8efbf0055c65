#include "audio/device_monitor.h"

#include <algorithm>

namespace talvenor {

namespace {

AudioDevice toDevice(const HardwareDevice& d) { return AudioDevice{d.id, d.uid, d.name, d.isBluetooth}; }

std::optional<AudioDevice> byUid(const std::vector<AudioDevice>& devices, const std::string& uid) {
  const auto it = std::find_if(devices.begin(), devices.end(), [&](const AudioDevice& d) { return d.uid == uid; });
  return it == devices.end() ? std::nullopt : std::optional<AudioDevice>(*it);
}

std::optional<AudioDevice> byId(const std::vector<AudioDevice>& devices, std::optional<std::uint32_t> id) {
  if (!id || *id == 0) return std::nullopt;
  const auto it = std::find_if(devices.begin(), devices.end(), [&](const AudioDevice& d) { return d.id == *id; });
  return it == devices.end() ? std::nullopt : std::optional<AudioDevice>(*it);
}

}  // namespace

HardwareDeviceMonitor::HardwareDeviceMonitor(AudioHardware& hardware, MainQueue& queue)
    : hardware_(hardware), queue_(queue) {}

HardwareDeviceMonitor::~HardwareDeviceMonitor() {
  if (listening_) hardware_.listen(nullptr);
}

void HardwareDeviceMonitor::start() {
  refresh();
  if (listening_) return;
  listening_ = true;
  std::weak_ptr<char> life = life_;
  MainQueue* queue = &queue_;
  hardware_.listen([this, life, queue] {
    // Server events arrive on its thread; the lists live on the main thread.
    queue->post([this, life] {
      if (!life.lock()) return;
      refresh();
      if (onChange_) onChange_();
    });
  });
}

void HardwareDeviceMonitor::refresh() {
  const HardwareSnapshot snapshot = hardware_.read();
  std::vector<AudioDevice> inputs;
  std::vector<AudioDevice> monitors;
  std::vector<AudioDevice> outputs;
  for (const auto& d : snapshot.inputs) (d.isMonitor ? monitors : inputs).push_back(toDevice(d));
  for (const auto& d : snapshot.outputs) outputs.push_back(toDevice(d));
  // A default input that only records an output counts as none.
  auto defaultInput = byId(inputs, snapshot.defaultInput);
  auto defaultOutput = byId(outputs, snapshot.defaultOutput);
  const bool changed = inputs != inputs_ || outputs != outputs_ || defaultInput != defaultInput_ ||
                       defaultOutput != defaultOutput_;
  inputs_ = std::move(inputs);
  monitors_ = std::move(monitors);
  outputs_ = std::move(outputs);
  defaultInput_ = std::move(defaultInput);
  defaultOutput_ = std::move(defaultOutput);
  if (!changed) return;
  // An observer may remove itself or another while it is told.
  std::vector<int> ids;
  for (const auto& entry : observers_) ids.push_back(entry.first);
  for (int id : ids) {
    const auto it = std::find_if(observers_.begin(), observers_.end(), [id](const auto& e) { return e.first == id; });
    if (it == observers_.end()) continue;
    const auto observer = it->second;
    observer();
  }
}

int HardwareDeviceMonitor::addListsObserver(std::function<void()> observer) {
  observers_.emplace_back(nextObserver_, std::move(observer));
  return nextObserver_++;
}

void HardwareDeviceMonitor::removeListsObserver(int id) {
  std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

std::optional<AudioDevice> HardwareDeviceMonitor::input(const std::optional<std::string>& uid) const {
  if (!uid) return std::nullopt;
  if (auto device = byUid(inputs_, *uid)) return device;
  return byUid(monitors_, *uid);
}

std::optional<AudioDevice> HardwareDeviceMonitor::output(const std::optional<std::string>& uid) const {
  if (!uid) return std::nullopt;
  return byUid(outputs_, *uid);
}

std::optional<AudioDevice> HardwareDeviceMonitor::firstAvailableInput(const std::vector<std::string>& uids) const {
  for (const auto& uid : uids) {
    if (auto device = input(uid)) return device;
  }
  return std::nullopt;
}

}  // namespace talvenor
