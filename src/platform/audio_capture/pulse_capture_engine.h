#pragma once
// The capture engine on PulseAudio (PipeWire serves the same API): a
// threaded main loop with its own connection, and one record stream in the
// target format, so the sound server does the resampling and down-mixing.
#include <memory>
#include <optional>
#include <string>

#include "platform/audio_capture/audio_capture.h"

namespace talvenor {

class PulseCaptureEngine final : public AudioCaptureEngine {
 public:
  PulseCaptureEngine();
  ~PulseCaptureEngine() override;

  CaptureFormat inputFormat() override;
  bool canDeliverTargetFormat() override;
  void start(ChunkHandler onChunk) override;
  void removeTap() override;
  void stop() override;
  bool isRunning() override;
  std::optional<std::uint32_t> currentInputDevice() override;
  bool selectInputDevice(std::uint32_t device, int& status) override;
  void setConfigurationChangeHandler(std::function<void()> handler) override;

  // The index of the source with this name (device ids are source indexes).
  std::optional<std::uint32_t> sourceIndex(const std::string& name);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace talvenor
