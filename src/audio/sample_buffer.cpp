#include "audio/sample_buffer.h"

#include <algorithm>
#include <cmath>

namespace talvenor {

namespace {
constexpr std::size_t kCueAfterSamples = 12000;  // 0.75 s
constexpr float kCuePeak = 0.00001f;
}  // namespace

bool SampleBuffer::append(const float* chunk, std::size_t count, float level, float peak) {
  std::lock_guard guard(lock_);
  if (paused_) {
    if (count > 0) delivered_ = true;
    level_ = 0;
    return false;
  }
  samples_.insert(samples_.end(), chunk, chunk + count);
  level_ = level;
  if (count == 0) return false;
  delivered_ = true;
  if (!cued_ && (peak > kCuePeak || samples_.size() >= kCueAfterSamples)) {
    cued_ = true;
    return true;
  }
  return false;
}

void SampleBuffer::reset() {
  std::lock_guard guard(lock_);
  samples_.clear();  // keeps the capacity for the next recording
  delivered_ = cued_ = paused_ = false;
  level_ = 0;
}

void SampleBuffer::pause() {
  std::lock_guard guard(lock_);
  paused_ = true;
  level_ = 0;
}

void SampleBuffer::resume(std::size_t zeros) {
  std::lock_guard guard(lock_);
  if (!paused_) return;
  paused_ = false;
  samples_.insert(samples_.end(), zeros, 0.0f);
}

std::vector<float> SampleBuffer::takeAll() {
  std::lock_guard guard(lock_);
  std::vector<float> taken(samples_.begin(), samples_.end());
  samples_.clear();
  return taken;
}

std::vector<float> SampleBuffer::copyAll() const {
  std::lock_guard guard(lock_);
  return samples_;
}

float SampleBuffer::level() const {
  std::lock_guard guard(lock_);
  return level_;
}
bool SampleBuffer::delivered() const {
  std::lock_guard guard(lock_);
  return delivered_;
}
bool SampleBuffer::paused() const {
  std::lock_guard guard(lock_);
  return paused_;
}
std::size_t SampleBuffer::count() const {
  std::lock_guard guard(lock_);
  return samples_.size();
}

ChunkMeasure measureChunk(const float* samples, std::size_t count) {
  float peak = 0;
  float sumSquares = 0;
  for (std::size_t k = 0; k < count; ++k) {
    peak = std::max(peak, std::fabs(samples[k]));
    sumSquares += samples[k] * samples[k];
  }
  const float rms = count == 0 ? 0.000001f : std::sqrt(sumSquares / static_cast<float>(count));
  float level = (20.0f * std::log10(std::max(rms, 0.000001f)) + 55.0f) / 45.0f;
  if (!(level >= 0)) level = 0;  // below 0 or not a number
  if (level > 1) level = 1;
  return {level, peak};
}

void processCapturedChunk(const float* samples, std::size_t count, SampleBuffer& buffer,
                          const std::function<void()>& onFirstAudio) {
  const ChunkMeasure m = measureChunk(samples, count);
  if (buffer.append(samples, count, m.level, m.peak) && onFirstAudio) onFirstAudio();
}

}  // namespace talvenor
