#pragma once
// Writes random-weight speech models in the file format the whisper.cpp
// loaders read: a Parakeet TDT decoder and a Silero voice-activity detector.
// Tests use tiny ones; the speed benchmark uses one of the real shapes
// (recognition speed depends on the shapes, and on how many tokens the
// decoder emits, which the blank's bias sets near that of speech).
#include <cstdint>
#include <filesystem>

namespace talvenor::tools {

struct ParakeetModelShape {
  int32_t vocabulary = 8192;
  int32_t audioContext = 5000;  // mel frames one encoder pass takes at most
  int32_t state = 1024;
  int32_t heads = 8;
  int32_t layers = 24;
  int32_t mels = 128;
  int32_t fft = 512;
  int32_t subsampling = 8;
  int32_t subsamplingChannels = 256;
  int32_t convKernel = 9;
  int32_t predictionDim = 640;
  int32_t predictionLayers = 2;
  int32_t durations = 5;
  int32_t maxTokensPerStep = 10;
  bool f16 = true;
  // Added to the blank's output. Random weights otherwise emit a token on
  // nearly every frame, and the decoder's steps, not the encoder, would then
  // take most of a recognition; speech gives about three tokens a second.
  float blankBias = 0;

  static ParakeetModelShape real();
  static ParakeetModelShape tiny();
};

// How the detector's output layer is set: random like the rest, or fixed so
// that every window is (or none is) speech.
enum class DetectorVerdict { random, alwaysSpeech, neverSpeech };

void writeParakeetModel(const std::filesystem::path& file, const ParakeetModelShape& shape, uint32_t seed);
void writeVoiceActivityModel(const std::filesystem::path& file, DetectorVerdict verdict, uint32_t seed);

// Both models under `folder`, in the subfolders and file names the engine loads.
void writeSpeechModels(const std::filesystem::path& folder, const ParakeetModelShape& shape,
                       DetectorVerdict verdict, uint32_t seed);

}  // namespace talvenor::tools
