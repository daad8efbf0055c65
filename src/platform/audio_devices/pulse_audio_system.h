#pragma once
// The sound system on PulseAudio (PipeWire serves the same API): device
// lists and defaults, sink volume and mute, and sounds played from the
// server's sample cache, so a prepared sound starts without decoding.
#include <memory>

#include "platform/audio_devices/audio_hardware.h"

namespace talvenor {

class PulseConnection;

class PulseAudioSystem final : public AudioHardware, public OutputControl, public SoundOutput {
 public:
  PulseAudioSystem();
  ~PulseAudioSystem() override;

  bool connected() const;

  HardwareSnapshot read() override;
  void listen(std::function<void()> changed) override;

  std::optional<std::string> defaultOutputUid() override;
  bool exists(const std::string& uid) override;
  std::optional<float> volume(const std::string& uid) override;
  bool setVolume(const std::string& uid, float volume) override;
  Mute mute(const std::string& uid) override;
  bool setMute(const std::string& uid, bool muted) override;

  std::unique_ptr<SoundPlayer> makePlayer(const std::filesystem::path& file,
                                          const std::optional<std::string>& outputUid) override;

 private:
  std::shared_ptr<PulseConnection> connection_;
};

}  // namespace talvenor
