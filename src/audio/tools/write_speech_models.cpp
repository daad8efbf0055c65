// talvenor-write-speech-models FOLDER [--real] [--vad=random|speech|silence]
// Writes random-weight models where TALVENOR_MODELS_DIR=FOLDER finds them.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "audio/tools/speech_model_writer.h"

int main(int argc, char** argv) {
  using namespace talvenor::tools;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [--real] [--vad=random|speech|silence]\n", argv[0]);
    return 2;
  }
  ParakeetModelShape shape = ParakeetModelShape::tiny();
  DetectorVerdict verdict = DetectorVerdict::random;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--real") shape = ParakeetModelShape::real();
    else if (arg == "--vad=speech") verdict = DetectorVerdict::alwaysSpeech;
    else if (arg == "--vad=silence") verdict = DetectorVerdict::neverSpeech;
    else if (arg != "--vad=random") {
      std::fprintf(stderr, "unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  try {
    writeSpeechModels(argv[1], shape, verdict, 7);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
