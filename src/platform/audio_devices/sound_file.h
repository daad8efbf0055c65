#pragma once
// Sound files read whole as interleaved 32-bit float samples, and written
// the same way (CAF, WAV and AIFF, through libsndfile).
#include <filesystem>
#include <optional>
#include <vector>

namespace talvenor {

struct SoundData {
  std::vector<float> samples;  // interleaved
  int sampleRate = 0;
  int channels = 0;
  long frames() const { return channels > 0 ? static_cast<long>(samples.size()) / channels : 0; }
};

// None when the file cannot be opened or read, or holds no frames.
std::optional<SoundData> readSoundFile(const std::filesystem::path& file);

// Writes 32-bit float samples in the container the extension names (".caf",
// ".wav", ".aiff"); false when it could not be written. Not atomic.
bool writeSoundFile(const std::filesystem::path& file, const SoundData& data);

}  // namespace talvenor
