#pragma once
// Scripted sound hardware for tests: device lists and defaults that the test
// sets, output devices with volume and mute, and players that record what
// they were asked to do. Behaves like the server where callers depend on it:
// a device that is gone has no volume and cannot be changed.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/audio_devices/audio_hardware.h"

namespace talvenor {

class FakeAudioHardware final : public AudioHardware {
 public:
  HardwareSnapshot snapshot;
  int reads = 0;
  int listens = 0;

  HardwareSnapshot read() override {
    ++reads;
    return snapshot;
  }
  void listen(std::function<void()> changed) override {
    ++listens;
    changed_ = std::move(changed);
  }
  // What the server would do on a device event.
  void fire() {
    if (changed_) changed_();
  }

 private:
  std::function<void()> changed_;
};

class FakeOutputControl final : public OutputControl {
 public:
  struct Device {
    std::optional<float> volume;  // none: no volume control
    Mute mute = Mute::notMuted;
    bool failWrites = false;
  };
  std::map<std::string, Device> devices;
  std::optional<std::string> defaultUid;
  std::vector<std::string> writes;  // "volume <uid> <value>" / "mute <uid> <0|1>"

  std::optional<std::string> defaultOutputUid() override { return defaultUid; }
  bool exists(const std::string& uid) override { return devices.count(uid) != 0; }
  std::optional<float> volume(const std::string& uid) override {
    auto it = devices.find(uid);
    return it == devices.end() ? std::nullopt : it->second.volume;
  }
  bool setVolume(const std::string& uid, float v) override {
    auto it = devices.find(uid);
    if (it == devices.end() || !it->second.volume || it->second.failWrites) return false;
    it->second.volume = v;
    writes.push_back("volume " + uid + " " + std::to_string(v));
    return true;
  }
  Mute mute(const std::string& uid) override {
    auto it = devices.find(uid);
    return it == devices.end() ? Mute::unavailable : it->second.mute;
  }
  bool setMute(const std::string& uid, bool muted) override {
    auto it = devices.find(uid);
    if (it == devices.end() || it->second.mute == Mute::unavailable || it->second.failWrites) return false;
    it->second.mute = muted ? Mute::muted : Mute::notMuted;
    writes.push_back("mute " + uid + (muted ? " 1" : " 0"));
    return true;
  }
};

class FakeSoundOutput final : public SoundOutput {
 public:
  // Journal of every player's doings: "make <file> <device>", "target <file> <device>", "play <file>".
  std::vector<std::string> journal;
  std::vector<std::string> unplayable;  // file names whose players fail to start

  class Player final : public SoundPlayer {
   public:
    Player(FakeSoundOutput& owner, std::string file) : owner_(owner), file_(std::move(file)) {}
    void setOutputDevice(const std::optional<std::string>& uid) override {
      owner_.journal.push_back("target " + file_ + " " + uid.value_or("-"));
    }
    void play(std::function<void()> failed) override {
      owner_.journal.push_back("play " + file_);
      for (const auto& name : owner_.unplayable) {
        if (name == file_ && failed) failed();
      }
    }

   private:
    FakeSoundOutput& owner_;
    std::string file_;
  };

  std::unique_ptr<SoundPlayer> makePlayer(const std::filesystem::path& file,
                                          const std::optional<std::string>& uid) override {
    // A player exists only for a file that is there, as with the server.
    if (!std::filesystem::exists(file)) return nullptr;
    journal.push_back("make " + file.filename().string() + " " + uid.value_or("-"));
    return std::make_unique<Player>(*this, file.filename().string());
  }
};

}  // namespace talvenor
