#include "cleanup/local/mlx_model.h"

#include <fnmatch.h>

#include <algorithm>

#include "cleanup/local_model_copies.h"
#include "cleanup/mirror_downloader.h"
#include "core/base/settings_file.h"
#include "core/settings/model_recommendation.h"

namespace talvenor {
namespace {

// The developer's repository may hold many quantisations; the catalogue's
// own choice of one Q4_K_M file applies to it as well.
constexpr const char* kDeveloperFilePattern = "*Q4_K_M.gguf";

Json thinkingOff() { return Json{{"enable_thinking", false}}; }

MLXModel entry(std::string displayName, std::string repository, std::string file, std::optional<Json> context,
               bool float16) {
  MLXModel model;
  model.displayName = std::move(displayName);
  model.configuration.repositoryID = std::move(repository);
  model.configuration.files = {std::move(file)};
  model.templateContext = std::move(context);
  model.float16 = float16;
  return model;
}

}  // namespace

const MLXModel& MLXModel::large() {
  static const MLXModel model = entry("Talvenor Veltro (MLX)", "unsloth/Qwen3-4B-Instruct-2507-GGUF",
                                      "Qwen3-4B-Instruct-2507-Q4_K_M.gguf", std::nullopt, false);
  return model;
}

const MLXModel& MLXModel::small() {
  static const MLXModel model = entry("Talvenor Veltro Kompakt (MLX)", "ggml-org/Qwen3-1.7B-GGUF",
                                      "Qwen3-1.7B-Q4_K_M.gguf", thinkingOff(), false);
  return model;
}

// A repository of its own, not the larger entry's: removing the retired
// folders must never touch a model in use.
const MLXModel& MLXModel::qwenLarge() {
  static const MLXModel model = entry("Qwen3 4B Instruct DWQ (MLX)", "lmstudio-community/Qwen3-4B-Instruct-2507-GGUF",
                                      "Qwen3-4B-Instruct-2507-Q4_K_M.gguf", std::nullopt, true);
  return model;
}

const MLXModel& MLXModel::qwenSmall() {
  static const MLXModel model = entry("Qwen3.5 2B (MLX)", "unsloth/Qwen3.5-2B-GGUF", "Qwen3.5-2B-Q4_K_M.gguf",
                                      thinkingOff(), false);
  return model;
}

const std::vector<std::string>& MLXModel::retiredIDs() {
  static const std::vector<std::string> ids{qwenLarge().configuration.name(), qwenSmall().configuration.name()};
  return ids;
}

std::optional<MLXModel> MLXModel::developerModel(const SettingsFile& defaults) {
  auto name = defaults.readString("developerMLXModel");
  if (!name.present() || name.value.empty()) return std::nullopt;
  return entry(name.value, name.value, kDeveloperFilePattern, thinkingOff(), false);
}

MLXModel mlxModel(const LocalModelChoice& choice) {
  if (choice.builtIn == LocalModelChoice::BuiltIn::veltroKompakt) return MLXModel::small();
  if (choice.developerModel)
    return entry(*choice.developerModel, *choice.developerModel, kDeveloperFilePattern, thinkingOff(), false);
  return MLXModel::large();
}

std::optional<MLXModel> mlxModelNamed(std::string_view name) {
  if (name == "large") return MLXModel::large();
  if (name == "small") return MLXModel::small();
  if (name == "qwen-large") return MLXModel::qwenLarge();
  if (name == "qwen-small") return MLXModel::qwenSmall();
  return std::nullopt;
}

std::filesystem::path modelFolder(const std::filesystem::path& modelsDirectory,
                                  const ModelConfiguration& configuration) {
  return modelsDirectory / configuration.repositoryID / configuration.revision;
}

bool modelOnThisComputer(const ModelConfiguration& configuration, const std::filesystem::path& modelsDirectory) {
  if (modelFileIn(modelFolder(modelsDirectory, configuration), configuration)) return true;
  for (const auto& snapshot : hubCacheSnapshots(configuration.repositoryID)) {
    for (const auto& pattern : configuration.files) {
      std::error_code ec;
      if (pattern.find_first_of("*?[") == std::string::npos) {
        if (std::filesystem::is_regular_file(snapshot / pattern, ec)) return true;
        continue;
      }
      for (const auto& item : std::filesystem::recursive_directory_iterator(snapshot, ec)) {
        const std::string path = item.path().lexically_relative(snapshot).generic_string();
        if (fnmatch(pattern.c_str(), path.c_str(), 0) == 0 && std::filesystem::is_regular_file(item.path(), ec))
          return true;
      }
    }
  }
  return false;
}

std::optional<std::filesystem::path> modelFileIn(const std::filesystem::path& folder,
                                                 const ModelConfiguration& configuration) {
  // Only what the download checked: any other file in the folder, left over
  // or put there, is never loaded.
  std::vector<std::string> paths;  // relative, "/"-separated as the patterns see them
  for (auto& path : MirrorDownloader::Manifest::read(folder).verifiedFiles(folder)) {
    if (path.ends_with(".gguf")) paths.push_back(std::move(path));
  }
  std::sort(paths.begin(), paths.end());
  for (const auto& pattern : configuration.files) {
    for (const auto& path : paths) {
      if (fnmatch(pattern.c_str(), path.c_str(), 0) == 0) return folder / path;
    }
  }
  return std::nullopt;
}

}  // namespace talvenor
