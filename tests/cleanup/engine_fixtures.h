#pragma once
// Tiny random-weight models written once per test program: one with random
// weights throughout, one whose output head repeats a transcript.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "cleanup/local/mlx_cleanup_engine.h"
#include "cleanup/local/tools/llm_model_writer.h"
#include "support/temp_home.h"

namespace talvenor::testing {

// No token occurs twice in it, so the copying model writes it whole.
inline const std::string kCopiedTranscript =
    "Dear Ms Keller, thank you for sending those documents. We review our contract on Monday and return one "
    "signed copy by Friday; kind regards Jonas Berger";

// Written once per build of the test program and shared by its processes
// (each test runs in a process of its own): a lock keeps two writers apart,
// and a new build of the program writes them afresh.
struct TinyModels {
  std::filesystem::path root;
  std::filesystem::path random;   // models folders as TALVENOR_MLX_DIR names them
  std::filesystem::path copying;

  TinyModels() {
    namespace fs = std::filesystem;
    const fs::path base = TALVENOR_TEST_MODELS_DIR;
    const auto built = fs::last_write_time("/proc/self/exe").time_since_epoch().count();
    root = base / std::to_string(built);
    random = root / "random";
    copying = root / "copying";
    fs::create_directories(base);
    const int lock = ::open((base / "lock").c_str(), O_CREAT | O_RDWR, 0644);
    ::flock(lock, LOCK_EX);
    if (!fs::exists(root / "complete")) {
      for (const auto& old : fs::directory_iterator(base)) {
        if (old.is_directory()) fs::remove_all(old.path());
      }
      const auto vocabulary = tools::defaultVocabularyFile();
      tools::writeCompactLlmModel(random, vocabulary, tools::LlmModelShape::tiny(), {3, std::nullopt});
      tools::writeCompactLlmModel(copying, vocabulary, tools::LlmModelShape::tiny(), {5, kCopiedTranscript});
      writeFile(root / "complete", "");
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
  }
  static std::filesystem::path fileIn(const std::filesystem::path& models) {
    return modelFolder(models, MLXModel::small().configuration) / MLXModel::small().configuration.files.front();
  }
};

inline const TinyModels& tinyModels() {
  static TinyModels models;
  return models;
}

inline RuntimeSettings testRuntime() {
  RuntimeSettings settings;
  settings.threads = 2;
  return settings;
}

// No server answers here: a complete folder needs none.
inline const char* kNoModelServer = "http://127.0.0.1:9/";

// The engine on a models folder through the download road, without the environment.
inline LocalEngineSettings engineSettings(const std::filesystem::path& models, std::string host = kNoModelServer) {
  LocalEngineSettings settings;
  settings.runtime = testRuntime();
  settings.fetch = mirrorFetch(std::move(host), models);
  return settings;
}

}  // namespace talvenor::testing
