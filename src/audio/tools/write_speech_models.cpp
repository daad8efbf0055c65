// talvenor-write-speech-models FOLDER [--real] [--vad=random|speech|silence]
// talvenor-write-speech-models FOLDER --llm [--real]
// Writes random-weight models where TALVENOR_MODELS_DIR=FOLDER finds them;
// with --llm the language model where TALVENOR_MLX_DIR=FOLDER finds the
// compact model (tiny, or the real shapes quantised like the download).
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "audio/tools/speech_model_writer.h"
#include "cleanup/local/tools/llm_model_writer.h"

int main(int argc, char** argv) {
  using namespace talvenor::tools;
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [--real] [--vad=random|speech|silence]\n       %s FOLDER --llm [--real]\n",
                 argv[0], argv[0]);
    return 2;
  }
  bool real = false, llm = false;
  DetectorVerdict verdict = DetectorVerdict::random;
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--real") real = true;
    else if (arg == "--llm") llm = true;
    else if (arg == "--vad=speech") verdict = DetectorVerdict::alwaysSpeech;
    else if (arg == "--vad=silence") verdict = DetectorVerdict::neverSpeech;
    else if (arg != "--vad=random") {
      std::fprintf(stderr, "unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  try {
    if (llm) {
      const auto file = writeCompactLlmModel(argv[1], defaultVocabularyFile(),
                                             real ? LlmModelShape::compact() : LlmModelShape::tiny(), {});
      std::printf("%s\n", file.c_str());
    } else {
      writeSpeechModels(argv[1], real ? ParakeetModelShape::real() : ParakeetModelShape::tiny(), verdict, 7);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
