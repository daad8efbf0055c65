#pragma once
// The local language models the clean-up engine can run: one GGUF file of a
// model-host repository each, the chat-template variables sent with every
// prompt, and the program's fixed catalogue with the retired entries.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json_io.h"

namespace talvenor {

class SettingsFile;
struct LocalModelChoice;

// What the runtime needs to fetch and run a model. Its name (the model's
// identifier for callers) is the repository identifier.
struct ModelConfiguration {
  std::string repositoryID;
  std::string revision = "main";
  // Shell patterns of the files to fetch; the model file is the first
  // ".gguf" file that a pattern matches, in pattern order.
  std::vector<std::string> files;
  std::set<std::string> extraEOSTokens{"<|im_end|>"};
  std::set<std::int32_t> eosTokenIds;

  const std::string& name() const { return repositoryID; }
  bool operator==(const ModelConfiguration&) const = default;
};

struct MLXModel {
  std::string displayName;
  ModelConfiguration configuration;
  // Variables handed to the chat template with every prompt (an object);
  // absent: none.
  std::optional<Json> templateContext;
  bool float16 = false;

  bool operator==(const MLXModel&) const = default;

  static const MLXModel& large();
  static const MLXModel& small();
  static const MLXModel& qwenLarge();
  static const MLXModel& qwenSmall();
  // The configuration names of the two retired community models.
  static const std::vector<std::string>& retiredIDs();
  // The repository named by the setting "developerMLXModel", as it stands;
  // none when absent or empty. Read anew on every call.
  static std::optional<MLXModel> developerModel(const SettingsFile& defaults);
};

// The model a local back-end choice runs.
MLXModel mlxModel(const LocalModelChoice& choice);
// The evaluation harness's names: "large", "small", "qwen-large", "qwen-small".
std::optional<MLXModel> mlxModelNamed(std::string_view name);

// models folder (mlxModelsDirectory) / owner / name / revision.
std::filesystem::path modelFolder(const std::filesystem::path& modelsDirectory, const ModelConfiguration& configuration);
// The model file inside a fetched folder: of the ".gguf" files its manifest
// records as listed and verified (and in place with their listed size), the
// first (in sorted order) that the first matching pattern names; none when
// there is none.
std::optional<std::filesystem::path> modelFileIn(const std::filesystem::path& folder,
                                                 const ModelConfiguration& configuration);

// Whether the model's file lies on this computer already: fetched and
// checked into its folder below `modelsDirectory`, or in a snapshot of the
// Hugging Face hub cache. Only names are looked at; the download still
// checks the bytes before the file is used.
bool modelOnThisComputer(const ModelConfiguration& configuration, const std::filesystem::path& modelsDirectory);

}  // namespace talvenor
