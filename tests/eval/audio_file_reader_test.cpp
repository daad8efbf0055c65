// Audio files to 16 kHz mono: the formats libsndfile reads, channel mixing,
// rate conversion, and the errors for files it cannot read.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>

#include "eval/audio_file_reader.h"
#include "support/temp_home.h"

namespace talvenor::eval {
namespace {

using talvenor::testing::TempDir;

// A tone on the left channel and silence on the right (or one channel).
void writeTone(const std::filesystem::path& path, int format, int rate, int channels, double seconds) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  const auto frames = static_cast<std::size_t>(rate * seconds);
  std::vector<float> samples(frames * static_cast<std::size_t>(channels), 0.0f);
  for (std::size_t i = 0; i < frames; ++i) {
    samples[i * static_cast<std::size_t>(channels)] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440 * i / rate));
  }
  sf_writef_float(file, samples.data(), static_cast<sf_count_t>(frames));
  sf_close(file);
}

float peak(const std::vector<float>& samples) {
  float top = 0;
  for (float s : samples) top = std::max(top, std::fabs(s));
  return top;
}

TEST(AudioFiles, EveryReadableFormatBecomes16kMono) {
  TempDir dir;
  struct Row {
    const char* name;
    int format;
    int rate;
    int channels;
    float expectedPeak;
  };
  const Row rows[] = {
      {"mono16k.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, 0.5f},
      {"stereo44k.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0.25f},
      {"take.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 48000, 1, 0.5f},
      {"take.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 1, 0.5f},
      {"take.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, 2, 0.25f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    writeTone(dir / row.name, row.format, row.rate, row.channels, 1.5);
    const std::vector<float> samples = readAudioFile16kMono(dir / row.name);
    EXPECT_NEAR(static_cast<double>(samples.size()), 24000.0, 40.0);
    // Channels are averaged: a tone on one of two channels comes out at half.
    EXPECT_NEAR(peak(samples), row.expectedPeak, 0.03f);
  }
}

TEST(AudioFiles, FilesThatCannotBeReadNameTheFileAndTheReason) {
  TempDir dir;
  talvenor::testing::writeFile(dir / "voice.m4a", std::string("\0\0\0\x20" "ftypM4A ", 12));
  talvenor::testing::writeFile(dir / "noise.wav", "this is no RIFF file");
  try {
    readAudioFile16kMono(dir / "voice.m4a");
    FAIL() << "an M4A file was read";
  } catch (const AudioFileError& e) {
    EXPECT_STREQ(e.what(),
                 "voice.m4a cannot be read: M4A (AAC) is not a format this program reads; convert it to WAV, FLAC "
                 "or Ogg first");
  }
  try {
    readAudioFile16kMono(dir / "noise.wav");
    FAIL() << "a text file was read as audio";
  } catch (const AudioFileError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("noise.wav cannot be read: ", 0), 0u) << e.what();
  }
  EXPECT_THROW(readAudioFile16kMono(dir / "missing.wav"), AudioFileError);
}

}  // namespace
}  // namespace talvenor::eval
