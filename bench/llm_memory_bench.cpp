// Memory of the process with the speech model and the compact clean-up model
// loaded, against the two files' size; again after one clean-up request
// (the key-value cache and compute buffers in use).
//
// TALVENOR_BENCH_SPEECH_MODELS=DIR (talvenor-write-speech-models DIR --real)
// and TALVENOR_BENCH_LLM_MODELS=DIR (talvenor-write-speech-models DIR --llm --real).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "audio/parakeet_engine.h"
#include "audio/whisper_speech_component.h"
#include "bench/cleanup_texts.h"
#include "cleanup/local/mlx_cleanup_engine.h"

namespace {

double residentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

double fileMiB(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  return error ? 0 : static_cast<double>(size) / (1024.0 * 1024.0);
}

}  // namespace

int main() {
  using namespace talvenor;
  const char* speechDir = std::getenv("TALVENOR_BENCH_SPEECH_MODELS");
  const char* llmDir = std::getenv("TALVENOR_BENCH_LLM_MODELS");
  if (!speechDir || !llmDir) {
    std::fprintf(stderr, "set TALVENOR_BENCH_SPEECH_MODELS and TALVENOR_BENCH_LLM_MODELS (see the header)\n");
    return 2;
  }
  const double base = residentMiB();
  WhisperSpeechComponent speech;
  auto recognizer = speech.loadRecognizer(std::filesystem::path(speechDir) / kSpeechModelSubfolder, nullptr);
  auto detector = speech.loadDetector(std::filesystem::path(speechDir) / kVoiceActivitySubfolder, {});
  const auto speechFile = std::filesystem::path(speechDir) / kSpeechModelSubfolder / kParakeetModelFile;
  const auto detectorFile = std::filesystem::path(speechDir) / kVoiceActivitySubfolder / kVoiceActivityModelFile;
  const double afterSpeech = residentMiB();

  LocalEngineSettings settings;
  const std::filesystem::path root = llmDir;
  settings.fetch = [root](const MLXModel& model, const LocalEngineSettings::Progress&, const CancellationToken&) {
    return modelFolder(root, model.configuration);
  };
  MLXCleanupEngine engine(MLXModel::small(), settings);
  engine.load(nullptr);
  const auto llmFile = *modelFileIn(modelFolder(root, MLXModel::small().configuration), MLXModel::small().configuration);
  const double loaded = residentMiB();
  const double files = fileMiB(speechFile) + fileMiB(detectorFile) + fileMiB(llmFile);
  // The loaded figure first: on a busy machine the request can take long.
  std::printf("files: speech %.0f MiB + detector %.1f MiB + clean-up model %.0f MiB = %.0f MiB\n", fileMiB(speechFile),
              fileMiB(detectorFile), fileMiB(llmFile), files);
  std::printf("resident: empty process %.0f MiB, speech loaded %.0f MiB, both loaded %.0f MiB (%.2f x files)\n", base,
              afterSpeech, loaded, loaded / files);
  std::fflush(stdout);
  engine.generate("Clean up the dictated text.", "", bench::kDictatedLetter, 200);
  const double afterRequest = residentMiB();
  std::printf("resident after one request %.0f MiB (%.2f x files)\n", afterRequest, afterRequest / files);
  return 0;
}
