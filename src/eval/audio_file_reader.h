#pragma once
// An audio file as the speech engine takes it: 16 kHz mono float samples.
// libsndfile reads the file (WAV, AIFF, FLAC, Ogg and what else it knows),
// channels are averaged, libsamplerate converts the rate.
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace talvenor::eval {

class AudioFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws AudioFileError naming the file and the reason.
std::vector<float> readAudioFile16kMono(const std::filesystem::path& file);

}  // namespace talvenor::eval
