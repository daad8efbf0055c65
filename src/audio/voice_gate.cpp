#include "audio/voice_gate.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace talvenor {
namespace {

constexpr std::size_t kFrame = 800;  // 50 ms at 16 kHz
constexpr double kRate = 16000;
constexpr float kVoiceAboveFloorDb = 8;
constexpr std::size_t kKeptFrames = 2;  // 100 ms kept next to the speaker
constexpr std::size_t kFade = 160;      // 10 ms
constexpr double kShortestMeasuredSpeech = 1.5;

float percentile(std::vector<float> levels, double p) {
  std::sort(levels.begin(), levels.end());
  auto index = static_cast<std::size_t>(p * static_cast<double>(levels.size() - 1));
  return levels[std::min(index, levels.size() - 1)];
}

}  // namespace

double parseGateSetting(const char* text, double fallback) {
  if (text == nullptr || *text == '\0' || std::isspace(static_cast<unsigned char>(*text))) return fallback;
  char* end = nullptr;
  errno = 0;
  double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || errno == ERANGE || !std::isfinite(value)) return fallback;
  return value;
}

VoiceGateSettings voiceGateSettingsFrom(const char* gateDb, const char* gateMs) {
  VoiceGateSettings s;
  s.marginDb = static_cast<float>(parseGateSetting(gateDb, s.marginDb));
  s.shortestMutedSeconds = parseGateSetting(gateMs, s.shortestMutedSeconds * 1000) / 1000;
  return s;
}

const VoiceGateSettings& voiceGateSettings() {
  static const VoiceGateSettings settings =
      voiceGateSettingsFrom(std::getenv("TALVENOR_EVAL_GATE_DB"), std::getenv("TALVENOR_EVAL_GATE_MS"));
  return settings;
}

VoiceGateResult applyVoiceGate(const std::vector<float>& samples, const std::vector<SampleRange>& speech,
                               std::optional<float> speakerLevel, const VoiceGateSettings& settings) {
  const std::size_t n = samples.size();
  const std::size_t frames = (n + kFrame - 1) / kFrame;

  std::vector<float> level(frames);
  std::vector<bool> inSpeech(frames);
  std::vector<float> speechLevels;
  for (std::size_t i = 0; i < frames; ++i) {
    const std::size_t first = i * kFrame;
    const std::size_t last = std::min(first + kFrame, n);
    float sum = 0;
    for (std::size_t k = first; k < last; ++k) sum += samples[k] * samples[k];
    level[i] = 10.0f * std::log10(sum / static_cast<float>(last - first) + 1e-12f);
    const std::size_t centre = first + kFrame / 2;
    inSpeech[i] = std::any_of(speech.begin(), speech.end(),
                              [&](const SampleRange& r) { return r.lower <= centre && centre < r.upper; });
    if (inSpeech[i]) speechLevels.push_back(level[i]);
  }

  std::optional<float> measured;
  if (static_cast<double>(speechLevels.size() * kFrame) / kRate >= kShortestMeasuredSpeech) {
    measured = percentile(speechLevels, 0.9);
  }
  std::optional<float> speaker = speakerLevel;
  if (measured && (!speaker || *measured > *speaker)) speaker = measured;

  VoiceGateResult result;
  if (!speaker || frames == 0) {
    result.samples = samples;
    return result;
  }
  result.speakerLevel = speaker;

  const float floor = percentile(level, 0.1);
  const float loudFrom = *speaker - settings.marginDb;
  auto loud = [&](std::size_t i) { return level[i] >= loudFrom; };
  auto voiceLike = [&](std::size_t i) { return inSpeech[i] || level[i] > floor + kVoiceAboveFloorDb; };

  bool copied = false;
  std::size_t i = 0;
  while (i < frames) {
    if (loud(i)) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < frames && !loud(j)) ++j;
    const std::size_t s = i == 0 ? 0 : i + kKeptFrames;
    const std::size_t e = j < frames ? j - std::min(j, kKeptFrames) : frames;
    if (s < e) {
      std::size_t voiced = 0;
      for (std::size_t f = s; f < e; ++f) voiced += voiceLike(f) ? 1 : 0;
      const double voicedSeconds = static_cast<double>(voiced * kFrame) / kRate;
      if (voicedSeconds >= settings.shortestMutedSeconds) {
        if (!copied) {
          result.samples = samples;
          copied = true;
        }
        const std::size_t first = s * kFrame;
        const std::size_t end = std::min(e * kFrame, n);
        const std::size_t length = end - first;
        const std::size_t fade = std::min(length / 2, kFade);
        const std::size_t last = end - 1;
        for (std::size_t k = first; k < end; ++k) {
          const std::size_t d = std::min(k - first, last - k);
          const float gain = d < fade ? 1.0f - static_cast<float>(d + 1) / static_cast<float>(fade + 1) : 0.0f;
          result.samples[k] *= gain;
        }
        result.mutedStretches += 1;
        result.mutedSeconds += voicedSeconds;
      }
    }
    i = j;
  }
  if (!copied) result.samples = samples;
  return result;
}

}  // namespace talvenor
