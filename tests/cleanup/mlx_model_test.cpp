// The catalogue of local models, the developer's model and the model files.
#include <gtest/gtest.h>

#include <functional>

#include "cleanup/local/mlx_model.h"
#include "cleanup/mirror_downloader.h"
#include "core/base/settings_file.h"
#include "core/settings/model_recommendation.h"
#include "support/scoped_env.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

struct EntryCase {
  const MLXModel* model;
  std::string displayName;
  std::string repository;
  std::string file;
  bool thinkingOff;
  bool float16;
};

TEST(LocalModelCatalogue, EntriesAsTheProgramShipsThem) {
  const std::vector<EntryCase> cases{
      {&MLXModel::large(), "Talvenor Veltro (MLX)", "unsloth/Qwen3-4B-Instruct-2507-GGUF",
       "Qwen3-4B-Instruct-2507-Q4_K_M.gguf", false, false},
      {&MLXModel::small(), "Talvenor Veltro Kompakt (MLX)", "ggml-org/Qwen3-1.7B-GGUF", "Qwen3-1.7B-Q4_K_M.gguf", true,
       false},
      {&MLXModel::qwenLarge(), "Qwen3 4B Instruct DWQ (MLX)", "lmstudio-community/Qwen3-4B-Instruct-2507-GGUF",
       "Qwen3-4B-Instruct-2507-Q4_K_M.gguf", false, true},
      {&MLXModel::qwenSmall(), "Qwen3.5 2B (MLX)", "unsloth/Qwen3.5-2B-GGUF", "Qwen3.5-2B-Q4_K_M.gguf", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.displayName);
    EXPECT_EQ(c.model->displayName, c.displayName);
    EXPECT_EQ(c.model->configuration.name(), c.repository);
    EXPECT_EQ(c.model->configuration.revision, "main");
    EXPECT_EQ(c.model->configuration.files, std::vector<std::string>{c.file});
    EXPECT_EQ(c.model->configuration.extraEOSTokens, std::set<std::string>{"<|im_end|>"});
    EXPECT_TRUE(c.model->configuration.eosTokenIds.empty());
    if (c.thinkingOff) {
      ASSERT_TRUE(c.model->templateContext);
      EXPECT_EQ(*c.model->templateContext, (Json{{"enable_thinking", false}}));
      EXPECT_TRUE(c.model->templateContext->at("enable_thinking").is_boolean());
    } else {
      EXPECT_FALSE(c.model->templateContext);
    }
    EXPECT_EQ(c.model->float16, c.float16);
  }
}

TEST(LocalModelCatalogue, RetiredFoldersNeverHoldAModelInUse) {
  EXPECT_EQ(MLXModel::retiredIDs(), (std::vector<std::string>{"lmstudio-community/Qwen3-4B-Instruct-2507-GGUF",
                                                              "unsloth/Qwen3.5-2B-GGUF"}));
  for (const auto& id : MLXModel::retiredIDs()) {
    EXPECT_NE(id, MLXModel::large().configuration.name());
    EXPECT_NE(id, MLXModel::small().configuration.name());
  }
}

TEST(LocalModelCatalogue, TheBackEndsAndTheDevelopersModel) {
  testing::TempDir dir;
  SettingsFile settings(dir / "settings.json");
  auto modelFor = [&](CleanupBackend backend) { return mlxModel(*localModel(backend, settings)); };
  EXPECT_EQ(modelFor(CleanupBackend::mlx), MLXModel::large());
  EXPECT_EQ(modelFor(CleanupBackend::mlxSmall), MLXModel::small());
  EXPECT_FALSE(MLXModel::developerModel(settings));

  settings.set("developerMLXModel", "");
  EXPECT_FALSE(MLXModel::developerModel(settings));
  EXPECT_EQ(modelFor(CleanupBackend::mlx), MLXModel::large());

  // Taken as it stands, untrimmed; thinking off, never converted.
  settings.set("developerMLXModel", " someone/Some-Model-GGUF");
  const auto developer = MLXModel::developerModel(settings);
  ASSERT_TRUE(developer);
  EXPECT_EQ(developer->displayName, " someone/Some-Model-GGUF");
  EXPECT_EQ(developer->configuration.name(), " someone/Some-Model-GGUF");
  EXPECT_EQ(developer->configuration.files, std::vector<std::string>{"*Q4_K_M.gguf"});
  EXPECT_EQ(*developer->templateContext, (Json{{"enable_thinking", false}}));
  EXPECT_FALSE(developer->float16);
  EXPECT_EQ(modelFor(CleanupBackend::mlx), *developer);
  EXPECT_EQ(modelFor(CleanupBackend::mlxSmall), MLXModel::small());

  // A retired identifier as the developer's model: it is the model in use.
  settings.set("developerMLXModel", MLXModel::retiredIDs().front());
  EXPECT_EQ(modelFor(CleanupBackend::mlx).configuration.name(), MLXModel::retiredIDs().front());
}

TEST(LocalModelCatalogue, EvaluationNames) {
  EXPECT_EQ(mlxModelNamed("large"), MLXModel::large());
  EXPECT_EQ(mlxModelNamed("small"), MLXModel::small());
  EXPECT_EQ(mlxModelNamed("qwen-large"), MLXModel::qwenLarge());
  EXPECT_EQ(mlxModelNamed("qwen-small"), MLXModel::qwenSmall());
  EXPECT_FALSE(mlxModelNamed("Large"));
  EXPECT_FALSE(mlxModelNamed(""));
}

// Files in place as the download leaves them: each recorded in the manifest
// as listed and, when `verified`, as checked.
void placeFiles(const std::filesystem::path& folder, const std::vector<std::pair<std::string, bool>>& files) {
  MirrorDownloader::Manifest manifest;
  for (const auto& [path, verified] : files) {
    std::filesystem::create_directories((folder / path).parent_path());
    testing::writeFile(folder / path, "x");
    MirrorDownloader::Entry entry{"file", path, 1, std::nullopt, std::nullopt};
    manifest.entries.push_back(entry);
    if (verified) manifest.verified[path] = entry.verificationKey();
  }
  manifest.write(folder);
}

TEST(LocalModelFiles, TheFolderAndTheVerifiedFileAPatternNames) {
  testing::TempDir root;
  const auto folder = modelFolder(root.path(), MLXModel::small().configuration);
  EXPECT_EQ(folder, root.path() / "ggml-org" / "Qwen3-1.7B-GGUF" / "main");
  EXPECT_FALSE(modelFileIn(folder, MLXModel::small().configuration)) << "no folder yet";

  placeFiles(folder, {{"Qwen3-1.7B-Q8_0.gguf", true}, {"notes.txt", true}});
  EXPECT_FALSE(modelFileIn(folder, MLXModel::small().configuration)) << "another quantisation is not the model";
  placeFiles(folder, {{"Qwen3-1.7B-Q8_0.gguf", true}, {"Qwen3-1.7B-Q4_K_M.gguf", true}});
  EXPECT_EQ(modelFileIn(folder, MLXModel::small().configuration), folder / "Qwen3-1.7B-Q4_K_M.gguf");

  // The developer's pattern takes the first match in name order, in subfolders too.
  ModelConfiguration developer;
  developer.repositoryID = "someone/model";
  developer.files = {"*Q4_K_M.gguf"};
  placeFiles(folder, {{"Qwen3-1.7B-Q4_K_M.gguf", true}, {"sub/A-Q4_K_M.gguf", true}});
  EXPECT_EQ(modelFileIn(folder, developer), folder / "Qwen3-1.7B-Q4_K_M.gguf");
  placeFiles(folder, {{"sub/A-Q4_K_M.gguf", true}});
  EXPECT_EQ(modelFileIn(folder, developer), folder / "sub" / "A-Q4_K_M.gguf");
}

// The compact model in the Hugging Face cache counts as on this computer, as
// does one the download checked into its folder; another file does not.
TEST(LocalModelFiles, AModelInTheHubCacheOrItsFolderIsOnThisComputer) {
  testing::TempDir root;
  testing::TempDir hub;
  testing::ScopedEnv cache{"HF_HUB_CACHE", hub.path().c_str()};
  const auto& small = MLXModel::small().configuration;
  const auto snapshot = hub / "models--ggml-org--Qwen3-1.7B-GGUF" / "snapshots" / "abc123";
  EXPECT_FALSE(modelOnThisComputer(small, root.path())) << "nothing anywhere";
  testing::writeFile(snapshot / "Qwen3-1.7B-Q8_0.gguf", "other quantisation");
  EXPECT_FALSE(modelOnThisComputer(small, root.path()));
  testing::writeFile(snapshot / "Qwen3-1.7B-Q4_K_M.gguf", "model");
  EXPECT_TRUE(modelOnThisComputer(small, root.path()));
  EXPECT_FALSE(modelOnThisComputer(MLXModel::large().configuration, root.path())) << "another repository";

  std::filesystem::remove_all(hub.path() / "models--ggml-org--Qwen3-1.7B-GGUF");
  placeFiles(modelFolder(root.path(), small), {{"Qwen3-1.7B-Q4_K_M.gguf", true}});
  EXPECT_TRUE(modelOnThisComputer(small, root.path()));

  // A pattern finds its file in the cache as well.
  ModelConfiguration developer;
  developer.repositoryID = "someone/model";
  developer.files = {"*Q4_K_M.gguf"};
  EXPECT_FALSE(modelOnThisComputer(developer, root.path()));
  testing::writeFile(hub / "models--someone--model" / "snapshots" / "r1" / "sub" / "A-Q4_K_M.gguf", "model");
  EXPECT_TRUE(modelOnThisComputer(developer, root.path()));
}

// A file the download did not check is never the model, however its name sorts.
TEST(LocalModelFiles, OnlyAFileTheManifestRecordsAsVerifiedIsTaken) {
  ModelConfiguration developer;
  developer.repositoryID = "someone/model";
  developer.files = {"*Q4_K_M.gguf"};
  const struct {
    const char* name;
    std::function<void(const std::filesystem::path& folder)> change;
    std::optional<std::string> taken;
  } rows[] = {
      {"anUnlistedLeftoverBeside", [](const auto& f) { testing::writeFile(f / "A-leftover-Q4_K_M.gguf", "junk"); },
       "Model-Q4_K_M.gguf"},
      {"aListedButUncheckedFile", [](const auto& f) { placeFiles(f, {{"A-Q4_K_M.gguf", false}, {"Model-Q4_K_M.gguf", true}}); },
       "Model-Q4_K_M.gguf"},
      {"aCheckedFileWhoseSizeChanged", [](const auto& f) { testing::writeFile(f / "Model-Q4_K_M.gguf", "longer"); },
       std::nullopt},
      {"aCheckedFileGone", [](const auto& f) { std::filesystem::remove(f / "Model-Q4_K_M.gguf"); }, std::nullopt},
      {"aKeyThatNoLongerMatchesTheListing",
       [](const auto& f) {
         auto manifest = MirrorDownloader::Manifest::read(f);
         manifest.entries.front().oid = "0123456789abcdef0123456789abcdef01234567";
         manifest.write(f);
       },
       std::nullopt},
      {"noManifest", [](const auto& f) { std::filesystem::remove(f / MirrorDownloader::Manifest::kFileName); },
       std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    testing::TempDir root;
    const auto folder = root.path() / "main";
    placeFiles(folder, {{"Model-Q4_K_M.gguf", true}});
    row.change(folder);
    const auto found = modelFileIn(folder, developer);
    if (row.taken) EXPECT_EQ(found, folder / *row.taken);
    else EXPECT_FALSE(found) << *found;
  }
}

}  // namespace
}  // namespace talvenor
