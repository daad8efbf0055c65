#include "eval/audio_file_reader.h"

#include <samplerate.h>
#include <sndfile.h>

#include <algorithm>
#include <memory>

#include "text/text.h"

namespace talvenor::eval {

namespace {

constexpr int kTargetRate = 16000;
constexpr std::size_t kBlockSamples = 1 << 16;  // of all channels together

struct FileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};

}  // namespace

std::vector<float> readAudioFile16kMono(const std::filesystem::path& path) {
  SF_INFO info{};
  std::unique_ptr<SNDFILE, FileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
  if (!file) {
    std::string reason = sf_strerror(nullptr);
    const std::string extension = text::lowercased(path.extension().string());
    if (extension == ".m4a") {
      reason = "M4A (AAC) is not a format this program reads; convert it to WAV, FLAC or Ogg first";
    }
    throw AudioFileError(path.filename().string() + " cannot be read: " + reason);
  }
  if (info.channels < 1 || info.samplerate < 1 || info.frames < 0) {
    throw AudioFileError(path.filename().string() + " cannot be read: no audio in it");
  }
  // Read in fixed blocks until the file ends: the length a header claims
  // (up to 2^36 samples in FLAC) is no measure of what the file holds.
  const auto channels = static_cast<std::size_t>(info.channels);
  const std::size_t blockFrames = std::max<std::size_t>(1, kBlockSamples / channels);
  std::vector<float> block(blockFrames * channels);
  std::vector<float> mono;
  for (;;) {
    const sf_count_t read = sf_readf_float(file.get(), block.data(), static_cast<sf_count_t>(blockFrames));
    if (read < 0) throw AudioFileError(path.filename().string() + " cannot be read: " + sf_strerror(file.get()));
    if (read == 0) break;
    for (std::size_t i = 0; i < static_cast<std::size_t>(read); ++i) {
      float sum = 0;
      for (std::size_t c = 0; c < channels; ++c) sum += block[i * channels + c];
      mono.push_back(sum / static_cast<float>(channels));
    }
  }
  const std::size_t frames = mono.size();
  if (info.samplerate == kTargetRate || mono.empty()) return mono;

  const double ratio = static_cast<double>(kTargetRate) / info.samplerate;
  std::vector<float> converted(static_cast<std::size_t>(static_cast<double>(frames) * ratio) + 16);
  SRC_DATA data{};
  data.data_in = mono.data();
  data.input_frames = static_cast<long>(frames);
  data.data_out = converted.data();
  data.output_frames = static_cast<long>(converted.size());
  data.src_ratio = ratio;
  data.end_of_input = 1;
  const int error = src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 1);
  if (error != 0) {
    throw AudioFileError(path.filename().string() + " cannot be converted to 16 kHz: " + src_strerror(error));
  }
  converted.resize(static_cast<std::size_t>(data.output_frames_gen));
  return converted;
}

}  // namespace talvenor::eval
