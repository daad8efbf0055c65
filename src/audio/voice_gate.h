#pragma once
// Mutes stretches in which only voices clearly quieter than the dictating
// speaker are heard, so that background talk is not recognised with the
// dictation. A pure function of its inputs and two process-wide settings.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace talvenor {

// Half-open range of sample indices [lower, upper).
struct SampleRange {
  std::size_t lower = 0;
  std::size_t upper = 0;
  bool operator==(const SampleRange&) const = default;
};

struct VoiceGateSettings {
  float marginDb = 15;             // TALVENOR_EVAL_GATE_DB
  double shortestMutedSeconds = 0.4;  // TALVENOR_EVAL_GATE_MS / 1000
};

// Reads one setting's text; absent or not a decimal number gives `fallback`.
double parseGateSetting(const char* text, double fallback);
VoiceGateSettings voiceGateSettingsFrom(const char* gateDb, const char* gateMs);
// Read from the environment on first use and kept for the process.
const VoiceGateSettings& voiceGateSettings();

struct VoiceGateResult {
  std::vector<float> samples;
  std::optional<float> speakerLevel;  // dB
  int mutedStretches = 0;
  double mutedSeconds = 0;  // voice-like frames inside the muted stretches
};

VoiceGateResult applyVoiceGate(const std::vector<float>& samples, const std::vector<SampleRange>& speech,
                               std::optional<float> speakerLevel, const VoiceGateSettings& settings);
inline VoiceGateResult applyVoiceGate(const std::vector<float>& samples, const std::vector<SampleRange>& speech,
                                      std::optional<float> speakerLevel) {
  return applyVoiceGate(samples, speech, speakerLevel, voiceGateSettings());
}

}  // namespace talvenor
