#include <gtest/gtest.h>

#include <cmath>

#include "audio/voice_gate.h"

namespace talvenor {
namespace {

constexpr std::size_t kFrame = 800;
const VoiceGateSettings kDefaults{};

// Frames of constant amplitude, one value per frame.
std::vector<float> frames(std::initializer_list<std::pair<int, float>> runs) {
  std::vector<float> samples;
  for (auto [count, amplitude] : runs) samples.insert(samples.end(), static_cast<std::size_t>(count) * kFrame, amplitude);
  return samples;
}
std::vector<SampleRange> all(const std::vector<float>& s) { return {{0, s.size()}}; }
bool untouched(const std::vector<float>& a, const std::vector<float>& b, std::size_t from, std::size_t to) {
  for (std::size_t k = from; k < to; ++k)
    if (a[k] != b[k]) return false;
  return true;
}

TEST(VoiceGate, WithoutEnoughSpeechOrAGivenLevelNothingIsMuted) {
  auto samples = frames({{29, 0.5f}, {20, 0.01f}});  // 29 speech frames: 1.45 s, below 1.5 s
  auto result = applyVoiceGate(samples, {{0, 29 * kFrame}}, std::nullopt, kDefaults);
  EXPECT_EQ(result.samples, samples);
  EXPECT_FALSE(result.speakerLevel);
  EXPECT_EQ(result.mutedStretches, 0);
  EXPECT_EQ(result.mutedSeconds, 0);
}

TEST(VoiceGate, SpeechRangesThatMissEveryFrameCentreGiveNoMeasuredLevel) {
  auto samples = frames({{40, 0.5f}});
  std::vector<SampleRange> edges;
  for (std::size_t i = 0; i < 40; ++i) edges.push_back({i * kFrame, i * kFrame + 400});  // centre is at +400
  EXPECT_FALSE(applyVoiceGate(samples, edges, std::nullopt, kDefaults).speakerLevel);
}

TEST(VoiceGate, AGivenLevelIsUsedWithoutSpeechFramesAndReturned) {
  auto samples = frames({{20, 0.5f}, {20, 0.02f}});
  auto result = applyVoiceGate(samples, {}, -6.0f, kDefaults);
  ASSERT_TRUE(result.speakerLevel);
  EXPECT_FLOAT_EQ(*result.speakerLevel, -6.0f);
}

TEST(VoiceGate, TheLouderOfGivenAndMeasuredLevelWins) {
  auto samples = frames({{40, 0.5f}});
  auto measured = 20 * std::log10(0.5f);
  EXPECT_NEAR(*applyVoiceGate(samples, all(samples), -30.0f, kDefaults).speakerLevel, measured, 0.01);
  EXPECT_FLOAT_EQ(*applyVoiceGate(samples, all(samples), 0.0f, kDefaults).speakerLevel, 0.0f);
}

TEST(VoiceGate, AQuietVoiceBetweenTheSpeakerIsMutedKeepingTwoFramesEachSide) {
  auto samples = frames({{40, 0.5f}, {20, 0.01f}, {40, 0.5f}});
  auto result = applyVoiceGate(samples, all(samples), std::nullopt, kDefaults);
  EXPECT_EQ(result.mutedStretches, 1);
  EXPECT_DOUBLE_EQ(result.mutedSeconds, 16 * 0.05);
  EXPECT_TRUE(untouched(result.samples, samples, 0, 42 * kFrame));
  EXPECT_TRUE(untouched(result.samples, samples, 58 * kFrame, samples.size()));
  for (std::size_t k = 42 * kFrame + 160; k < 58 * kFrame - 160; ++k) ASSERT_EQ(result.samples[k], 0.0f) << k;
}

TEST(VoiceGate, AQuietRunNeedsTwelveFramesBeforeAnythingIsMuted) {
  for (int quiet : {11, 12}) {
    auto samples = frames({{40, 0.5f}, {quiet, 0.01f}, {40, 0.5f}});
    auto result = applyVoiceGate(samples, all(samples), std::nullopt, kDefaults);
    EXPECT_EQ(result.mutedStretches, quiet == 12 ? 1 : 0) << quiet;
  }
}

TEST(VoiceGate, PureSilenceOutsideTheSpeechIsNeverMuted) {
  auto samples = frames({{40, 0.5f}, {40, 0.0f}, {40, 0.5f}});
  auto result = applyVoiceGate(samples, {{0, 40 * kFrame}, {80 * kFrame, 120 * kFrame}}, std::nullopt, kDefaults);
  EXPECT_EQ(result.mutedStretches, 0);
  EXPECT_EQ(result.samples, samples);
}

TEST(VoiceGate, ARunAtTheStartIsMutedFromTheFirstSample) {
  auto samples = frames({{20, 0.01f}, {40, 0.5f}});
  auto result = applyVoiceGate(samples, all(samples), std::nullopt, kDefaults);
  ASSERT_EQ(result.mutedStretches, 1);
  EXPECT_FLOAT_EQ(result.samples[0], 0.01f * 160 / 161);
  EXPECT_EQ(result.samples[1000], 0.0f);
  EXPECT_TRUE(untouched(result.samples, samples, 18 * kFrame, samples.size()));
}

TEST(VoiceGate, ARunAtTheEndIsMutedToTheLastSampleOfAPartialFrame) {
  auto samples = frames({{40, 0.5f}, {10, 0.01f}});
  samples.insert(samples.end(), 400, 0.01f);  // half a frame more
  auto result = applyVoiceGate(samples, all(samples), std::nullopt, kDefaults);
  ASSERT_EQ(result.mutedStretches, 1);
  EXPECT_TRUE(untouched(result.samples, samples, 0, 42 * kFrame));
  EXPECT_FLOAT_EQ(result.samples[42 * kFrame], 0.01f * 160 / 161);
  EXPECT_FLOAT_EQ(result.samples.back(), 0.01f * 160 / 161);
  EXPECT_EQ(result.samples[samples.size() - 200], 0.0f);
}

TEST(VoiceGate, AStretchOf6400SamplesFadesOver160SamplesAtEachEdge) {
  auto samples = frames({{40, 0.5f}, {12, 0.01f}, {40, 0.5f}});
  auto result = applyVoiceGate(samples, all(samples), std::nullopt, kDefaults);
  ASSERT_EQ(result.mutedStretches, 1);
  const std::size_t first = 42 * kFrame, last = 50 * kFrame - 1;
  ASSERT_EQ(last - first + 1, 6400u);
  for (std::size_t d = 0; d < 160; ++d) {
    const float gain = 1.0f - static_cast<float>(d + 1) / 161.0f;
    ASSERT_FLOAT_EQ(result.samples[first + d], 0.01f * gain) << d;
    ASSERT_FLOAT_EQ(result.samples[last - d], 0.01f * gain) << d;
  }
  for (std::size_t k = first + 160; k <= last - 160; ++k) ASSERT_EQ(result.samples[k], 0.0f);
}

TEST(VoiceGate, SettingsComeFromTheirTextsOrTheDefaults) {
  struct Case {
    const char* db;
    const char* ms;
    float margin;
    double seconds;
  } cases[] = {
      {nullptr, nullptr, 15, 0.4}, {"10", nullptr, 10, 0.4}, {"abc", nullptr, 15, 0.4}, {"", "", 15, 0.4},
      {"12.5", "800", 12.5f, 0.8}, {"10dB", "800ms", 15, 0.4}, {" 10", "nan", 15, 0.4},
  };
  for (const auto& c : cases) {
    auto s = voiceGateSettingsFrom(c.db, c.ms);
    EXPECT_FLOAT_EQ(s.marginDb, c.margin) << (c.db ? c.db : "null");
    EXPECT_DOUBLE_EQ(s.shortestMutedSeconds, c.seconds) << (c.ms ? c.ms : "null");
  }
}

TEST(VoiceGate, TheMarginDecidesWhichFramesAreQuiet) {
  // The background at -20 dB, the speaker at -6 dB: quiet only with a 10 dB margin.
  auto samples = frames({{40, 0.5f}, {20, 0.1f}, {40, 0.5f}});
  EXPECT_EQ(applyVoiceGate(samples, all(samples), std::nullopt, voiceGateSettingsFrom("10", nullptr)).mutedStretches, 1);
  EXPECT_EQ(applyVoiceGate(samples, all(samples), std::nullopt, voiceGateSettingsFrom("abc", nullptr)).mutedStretches, 0);
}

TEST(VoiceGate, TheShortestMutedStretchComesFromItsSetting) {
  // 16 voice-like frames = 0.8 s between the kept frames.
  auto samples = frames({{40, 0.5f}, {20, 0.01f}, {40, 0.5f}});
  EXPECT_EQ(applyVoiceGate(samples, all(samples), std::nullopt, voiceGateSettingsFrom(nullptr, "800")).mutedStretches, 1);
  EXPECT_EQ(applyVoiceGate(samples, all(samples), std::nullopt, voiceGateSettingsFrom(nullptr, "850")).mutedStretches, 0);
}

}  // namespace
}  // namespace talvenor
