#pragma once
// The speech component on whisper.cpp: the Parakeet TDT decoder
// (`parakeet_*`) and the Silero voice-activity detector (`whisper_vad_*`).
#include <filesystem>
#include <memory>
#include <optional>

#include "audio/speech_component.h"

namespace talvenor {

inline constexpr const char* kParakeetModelFile = "parakeet-tdt-0.6b-v3-f16.bin";
inline constexpr const char* kVoiceActivityModelFile = "ggml-silero-v5.1.2.bin";

class WhisperSpeechComponent final : public SpeechComponent {
 public:
  // `threads` 0: one per physical core the process may use (measured
  // fastest) that no other work holds when a recognition starts; else that
  // many, whatever the load.
  explicit WhisperSpeechComponent(int threads = 0);

  // Where the models live when TALVENOR_MODELS_DIR is not set.
  static std::filesystem::path defaultModelsFolder();

  std::unique_ptr<SpeechRecognizer> loadRecognizer(const std::optional<std::filesystem::path>& folder,
                                                   const LoadProgress& progress) override;
  std::unique_ptr<VoiceActivityDetector> loadDetector(const std::optional<std::filesystem::path>& folder,
                                                      const VoiceActivitySettings& settings) override;

 private:
  int threads_;
  bool adaptive_;
};

}  // namespace talvenor
