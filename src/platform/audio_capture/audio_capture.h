#pragma once
// One capture "engine": the connection to the sound server and, while
// recording, one record stream that delivers 16 kHz mono float chunks. The
// recorder replaces an engine when the audio configuration changes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/base/errors.h"

namespace talvenor {

struct CaptureFormat {
  double sampleRate = 0;
  std::uint32_t channels = 0;
  bool operator==(const CaptureFormat&) const = default;
};

// An unexpected failure inside the audio system (the connection broke, an
// object vanished mid-operation). The recorder turns it into its own error.
class AudioEngineException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The record stream could not be started; its message reaches the user.
class AudioEngineError : public std::runtime_error, public LocalizedError {
 public:
  using std::runtime_error::runtime_error;
  std::string localizedDescription() const override { return what(); }
};

class AudioCaptureEngine {
 public:
  using ChunkHandler = std::function<void(const float* samples, std::size_t count)>;
  virtual ~AudioCaptureEngine() = default;

  // The input's own format; a rate of 0 or no channels when there is no input.
  virtual CaptureFormat inputFormat() = 0;
  // Whether chunks can be delivered as 16 kHz mono float.
  virtual bool canDeliverTargetFormat() = 0;
  // Opens the record stream; chunks arrive on the audio thread. Throws
  // AudioEngineError or AudioEngineException.
  virtual void start(ChunkHandler onChunk) = 0;
  // Closes the record stream (the "tap"); nothing arrives afterwards.
  virtual void removeTap() = 0;
  virtual void stop() = 0;
  virtual bool isRunning() = 0;
  // The device the stream records from, when it can be read.
  virtual std::optional<std::uint32_t> currentInputDevice() = 0;
  // Chooses the input for this engine; false with a status code on failure.
  virtual bool selectInputDevice(std::uint32_t device, int& status) = 0;
  // Called on any thread when the stream moved, was suspended or broke.
  virtual void setConfigurationChangeHandler(std::function<void()> handler) = 0;
};

using AudioCaptureEngineFactory = std::function<std::unique_ptr<AudioCaptureEngine>()>;

}  // namespace talvenor
