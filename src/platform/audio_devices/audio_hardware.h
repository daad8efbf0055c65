#pragma once
// The sound system as the device monitor, the output lowering and the sounds
// see it. Written without any sound server's types, so another back end can
// sit beside the PulseAudio one; tests drive the fakes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace talvenor {

struct HardwareDevice {
  std::uint32_t id = 0;  // the server's index while it runs
  std::string uid;       // persistent name
  std::string name;      // for display
  bool isBluetooth = false;
  // A source that records what an output plays; offered as a microphone only
  // when the user picked it.
  bool isMonitor = false;
  friend bool operator==(const HardwareDevice&, const HardwareDevice&) = default;
};

struct HardwareSnapshot {
  std::vector<HardwareDevice> inputs;   // in the server's order
  std::vector<HardwareDevice> outputs;  // in the server's order
  std::optional<std::uint32_t> defaultInput;
  std::optional<std::uint32_t> defaultOutput;
};

class AudioHardware {
 public:
  virtual ~AudioHardware() = default;
  // Every failure is silent: a failed list is empty, a failed default absent.
  virtual HardwareSnapshot read() = 0;
  // Devices added or removed and default changes; called on any thread.
  // A later call replaces the handler.
  virtual void listen(std::function<void()> changed) = 0;
};

// Volume and mute of output devices, by uid.
class OutputControl {
 public:
  enum class Mute { unavailable, muted, notMuted };
  virtual ~OutputControl() = default;
  virtual std::optional<std::string> defaultOutputUid() = 0;
  virtual bool exists(const std::string& uid) = 0;
  // 0 ... 1; present only when the device has a volume that can be set and read.
  virtual std::optional<float> volume(const std::string& uid) = 0;
  virtual bool setVolume(const std::string& uid, float volume) = 0;
  virtual Mute mute(const std::string& uid) = 0;
  virtual bool setMute(const std::string& uid, bool muted) = 0;
};

// One prepared sound; plays from its beginning on its device.
class SoundPlayer {
 public:
  virtual ~SoundPlayer() = default;
  // None plays on the default output.
  virtual void setOutputDevice(const std::optional<std::string>& uid) = 0;
  // `failed` is called, on any thread, when the sound could not start.
  virtual void play(std::function<void()> failed) = 0;
};

class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  // A prepared player for the file, or none when it cannot be read or loaded.
  virtual std::unique_ptr<SoundPlayer> makePlayer(const std::filesystem::path& file,
                                                  const std::optional<std::string>& outputUid) = 0;
};

}  // namespace talvenor
