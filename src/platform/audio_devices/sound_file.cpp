#include "platform/audio_devices/sound_file.h"

#include <sndfile.h>

#include <string>

namespace talvenor {

std::optional<SoundData> readSoundFile(const std::filesystem::path& file) {
  SF_INFO info{};
  SNDFILE* in = sf_open(file.c_str(), SFM_READ, &info);
  if (!in) return std::nullopt;
  std::optional<SoundData> out;
  if (info.frames > 0 && info.channels > 0 && info.samplerate > 0 && info.frames < (1L << 28)) {
    SoundData data;
    data.sampleRate = info.samplerate;
    data.channels = info.channels;
    data.samples.resize(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    const sf_count_t read = sf_readf_float(in, data.samples.data(), info.frames);
    if (read > 0) {
      data.samples.resize(static_cast<std::size_t>(read) * static_cast<std::size_t>(info.channels));
      out = std::move(data);
    }
  }
  sf_close(in);
  return out;
}

bool writeSoundFile(const std::filesystem::path& file, const SoundData& data) {
  const std::string ext = file.extension().string();
  int major = SF_FORMAT_CAF;
  if (ext == ".wav") major = SF_FORMAT_WAV;
  if (ext == ".aiff" || ext == ".aif") major = SF_FORMAT_AIFF;
  SF_INFO info{};
  info.samplerate = data.sampleRate;
  info.channels = data.channels;
  info.format = major | SF_FORMAT_FLOAT;
  if (data.channels <= 0 || data.sampleRate <= 0 || !sf_format_check(&info)) return false;
  SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
  if (!out) return false;
  const sf_count_t frames = data.frames();
  const bool written = sf_writef_float(out, data.samples.data(), frames) == frames;
  return sf_close(out) == 0 && written;
}

}  // namespace talvenor
