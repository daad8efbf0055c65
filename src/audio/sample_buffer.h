#pragma once
// The one piece of state the audio thread shares with the rest of the
// program: the recorded 16 kHz mono samples, the live level and the flags
// that tell whether and when the first audio arrived. Every access takes the
// buffer's lock for that one operation.
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace talvenor {

class SampleBuffer {
 public:
  // True exactly when this chunk cued the first audio of the recording.
  bool append(const float* chunk, std::size_t count, float level, float peak);
  bool append(const std::vector<float>& chunk, float level, float peak) {
    return append(chunk.data(), chunk.size(), level, peak);
  }
  void reset();
  void pause();
  // Only when paused: un-pauses and appends `zeros` silent samples.
  void resume(std::size_t zeros);
  std::vector<float> takeAll();
  // A copy of every sample so far; the buffer keeps them.
  std::vector<float> copyAll() const;

  float level() const;
  bool delivered() const;
  bool paused() const;
  std::size_t count() const;

 private:
  mutable std::mutex lock_;
  std::vector<float> samples_;
  float level_ = 0;
  bool delivered_ = false;
  bool cued_ = false;
  bool paused_ = false;
};

struct ChunkMeasure {
  float level = 0;  // 0 at -55 dBFS and below, 1 at -10 dBFS and above
  float peak = 0;
};
ChunkMeasure measureChunk(const float* samples, std::size_t count);

// The audio-thread side of one delivered chunk: measure it, store it, and
// report the first audio (after the buffer's lock is released).
void processCapturedChunk(const float* samples, std::size_t count, SampleBuffer& buffer,
                          const std::function<void()>& onFirstAudio);

}  // namespace talvenor
