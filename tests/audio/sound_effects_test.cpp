#include "audio/sound_effects.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "core/base/resources.h"
#include "platform/audio_devices/fake_audio_hardware.h"
#include "platform/audio_devices/sound_file.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

using Strings = std::vector<std::string>;

SoundData tone(float peak, int channels = 1) {
  SoundData d;
  d.sampleRate = 44100;
  d.channels = channels;
  for (int i = 0; i < 4410; ++i) {
    const float v = peak * static_cast<float>(std::sin(i * 0.1));
    for (int c = 0; c < channels; ++c) d.samples.push_back(c == 0 ? v : v / 2);
  }
  return d;
}

float peakOf(const SoundData& d) {
  float p = 0;
  for (float s : d.samples) p = std::max(p, std::fabs(s));
  return p;
}

class SoundEffectsTest : public ::testing::Test {
 protected:
  SoundEffectsTest() {
    std::filesystem::create_directories(dir / "res" / "system");
    writeSoundFile(dir / "res" / "talvenor-start.caf", tone(0.5f));
    writeSoundFile(dir / "res" / "system" / "Tink.aiff", tone(1.0f, 2));
    writeSoundFile(dir / "res" / "system" / "Pop.aiff", tone(0.3f));
  }
  PlayerSoundEffects::Folders folders() { return {dir / "res", dir / "res" / "system", dir / "data" / "Sounds"}; }
  testing::TempDir dir;
  FakeSoundOutput output;
  testing::LogCapture log;
};

TEST(LouderCopy, NormalisesThePeakToNinetyFivePercent) {
  testing::TempDir dir;
  const struct {
    float peak;
    int channels;
    float gain;
  } cases[] = {{0.5f, 1, 1.9f}, {1.0f, 2, 0.95f}, {0.25f, 2, 3.8f}};
  for (const auto& c : cases) {
    const auto source = dir / ("s" + std::to_string(c.channels) + std::to_string(c.peak) + ".caf");
    const SoundData original = tone(c.peak, c.channels);
    ASSERT_TRUE(writeSoundFile(source, original));
    const auto copy = louderCopy(source, dir / "Sounds");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->filename(), source.stem().string() + "-louder.caf");
    const auto louder = readSoundFile(*copy);
    ASSERT_TRUE(louder);
    EXPECT_EQ(louder->channels, c.channels);
    EXPECT_EQ(louder->sampleRate, 44100);
    ASSERT_EQ(louder->samples.size(), original.samples.size());
    EXPECT_NEAR(peakOf(*louder), 0.95f, 1e-5);
    for (std::size_t i = 0; i < original.samples.size(); i += 97) {
      EXPECT_NEAR(louder->samples[i], original.samples[i] * c.gain, 1e-5) << i;
    }
  }
  // Nothing for a silent, a missing or an unreadable source; no file is left.
  ASSERT_TRUE(writeSoundFile(dir / "silent.caf", tone(0.0f)));
  EXPECT_FALSE(louderCopy(dir / "silent.caf", dir / "Sounds"));
  EXPECT_FALSE(louderCopy(dir / "missing.caf", dir / "Sounds"));
  {
    std::ofstream junk(dir / "junk.caf");
    junk << "not a sound";
  }
  EXPECT_FALSE(louderCopy(dir / "junk.caf", dir / "Sounds"));
  for (const auto& entry : std::filesystem::directory_iterator(dir / "Sounds")) {
    EXPECT_EQ(entry.path().string().find("silent"), std::string::npos);
    EXPECT_EQ(entry.path().string().find("junk"), std::string::npos);
    EXPECT_NE(entry.path().filename().string()[0], '.') << "a partial copy was left";
  }
}

TEST(LouderCopy, AnExistingCopyIsUsedAsItIs) {
  testing::TempDir dir;
  ASSERT_TRUE(writeSoundFile(dir / "Tink.aiff", tone(0.5f)));
  std::filesystem::create_directories(dir / "Sounds");
  ASSERT_TRUE(writeSoundFile(dir / "Sounds" / "Tink-louder.caf", tone(0.1f)));
  const auto copy = louderCopy(dir / "Tink.aiff", dir / "Sounds");
  ASSERT_TRUE(copy);
  EXPECT_NEAR(peakOf(*readSoundFile(*copy)), 0.1f, 1e-5);
}

TEST_F(SoundEffectsTest, PrepareMakesThePlayersOfStartLouderAndStop) {
  PlayerSoundEffects sounds(output, folders());
  sounds.prepare(StartSound::chime);
  EXPECT_EQ(output.journal,
            (Strings{"make talvenor-start.caf -", "make talvenor-start-louder.caf -", "make Pop.aiff -"}));
  EXPECT_TRUE(std::filesystem::exists(dir / "data" / "Sounds" / "talvenor-start-louder.caf"));

  output.journal.clear();
  sounds.playStart(StartSound::chime, true);
  sounds.playStart(StartSound::chime, false);
  sounds.playStop();
  EXPECT_EQ(output.journal, (Strings{"play talvenor-start-louder.caf", "play talvenor-start.caf", "play Pop.aiff"}));
}

TEST_F(SoundEffectsTest, NoneAndMissingSoundsPlayNothing) {
  PlayerSoundEffects sounds(output, folders());
  sounds.playStart(StartSound::none, true);
  sounds.playStart(StartSound::bottle, false);  // no such file here
  sounds.prepare(StartSound::none);
  EXPECT_EQ(output.journal, (Strings{"make Pop.aiff -"}));
  EXPECT_FALSE(std::filesystem::exists(dir / "data" / "Sounds"));
  EXPECT_TRUE(log.messages().empty());

  std::filesystem::remove(dir / "res" / "system" / "Pop.aiff");
  PlayerSoundEffects withoutPop(output, folders());
  output.journal.clear();
  withoutPop.playStop();
  EXPECT_TRUE(output.journal.empty());
}

TEST_F(SoundEffectsTest, OutputDeviceRetargetsEveryPlayerOnlyWhenItChanges) {
  PlayerSoundEffects sounds(output, folders());
  sounds.setOutputDevice("headset");
  sounds.prepare(StartSound::tink);
  EXPECT_EQ(output.journal, (Strings{"make Tink.aiff headset", "make Tink-louder.caf headset", "make Pop.aiff headset"}));
  output.journal.clear();
  sounds.setOutputDevice("headset");
  EXPECT_TRUE(output.journal.empty());
  sounds.setOutputDevice(std::nullopt);
  EXPECT_EQ(output.journal.size(), 3u);
  for (const auto& line : output.journal) EXPECT_EQ(line.substr(0, 7), "target ") << line;
  for (const auto& line : output.journal) EXPECT_EQ(line.substr(line.size() - 2), " -") << line;
}

TEST_F(SoundEffectsTest, ASoundThatFailsToStartIsLoggedWithItsFileName) {
  output.unplayable = {"Pop.aiff"};
  PlayerSoundEffects sounds(output, folders());
  sounds.playStop();
  EXPECT_TRUE(log.contains("sound did not play: Pop.aiff"));
}

TEST(ProgramSounds, EverySoundTheProgramOffersIsThereAndReadable) {
  const auto folders = PlayerSoundEffects::programFolders();
  FakeSoundOutput output;
  PlayerSoundEffects sounds(output, folders);
  for (StartSound s : EnumCases<StartSound>::all) {
    const auto file = sounds.soundFile(s);
    EXPECT_EQ(file.has_value(), s != StartSound::none) << toString(s);
    if (file) {
      const auto data = readSoundFile(*file);
      ASSERT_TRUE(data) << file->string();
      EXPECT_GT(peakOf(*data), 0.2f);
      EXPECT_LE(peakOf(*data), 0.6f);  // room for the louder copy
      EXPECT_LT(data->frames(), data->sampleRate);  // under a second
    }
  }
  ASSERT_TRUE(sounds.stopSoundFile());
  EXPECT_EQ(sounds.stopSoundFile()->filename(), "Pop.aiff");
}

}  // namespace
}  // namespace talvenor
