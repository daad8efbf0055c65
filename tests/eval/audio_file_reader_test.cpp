// Audio files to 16 kHz mono: the formats libsndfile reads, channel mixing,
// rate conversion, and the errors for files it cannot read.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>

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

// The highest resident memory of the process so far, in bytes.
std::int64_t peakResident() {
  std::ifstream status("/proc/self/status");
  std::string key;
  std::int64_t kilobytes = 0;
  while (status >> key) {
    if (key == "VmHWM:" && status >> kilobytes) return kilobytes * 1024;
    status.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return 0;
}

// A 1.5 s FLAC file whose header claims 250 million samples (the field
// allows 2^36): the file is read for what it holds, not for what it claims.
TEST(AudioFiles, AHeaderThatClaimsAHugeLengthCostsNoMemory) {
  TempDir dir;
  const auto file = dir / "claims.flac";
  writeTone(file, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 1, 1.5);
  std::string bytes = talvenor::testing::readFile(file);
  // STREAMINFO follows "fLaC" and its block header; its bytes 10 to 17 hold
  // rate, channels and bits per sample, then 36 bits of total samples.
  ASSERT_EQ(bytes.compare(0, 4, "fLaC"), 0);
  ASSERT_EQ(bytes[4] & 0x7f, 0) << "STREAMINFO first";
  constexpr std::uint64_t kClaimed = 250'000'000;
  std::uint64_t packed = 0;
  for (int i = 18; i < 26; ++i) packed = (packed << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
  packed = (packed & ~((std::uint64_t{1} << 36) - 1)) | kClaimed;
  for (int i = 25; i >= 18; --i, packed >>= 8) bytes[static_cast<std::size_t>(i)] = static_cast<char>(packed & 0xff);
  talvenor::testing::writeFile(file, bytes);
  {
    SF_INFO info{};
    SNDFILE* claimed = sf_open(file.c_str(), SFM_READ, &info);
    ASSERT_NE(claimed, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.frames, static_cast<sf_count_t>(kClaimed)) << "the header is what the reader is told";
    sf_close(claimed);
  }

  const std::int64_t before = peakResident();
  const std::vector<float> samples = readAudioFile16kMono(file);
  const std::int64_t grown = peakResident() - before;
  EXPECT_NEAR(static_cast<double>(samples.size()), 24000.0, 40.0);
  EXPECT_NEAR(peak(samples), 0.5f, 0.03f);
  EXPECT_LT(grown, 256 << 20) << "a gigabyte for a 70 KB file is the header's word taken";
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
