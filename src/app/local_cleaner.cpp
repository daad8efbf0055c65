#include "app/local_cleaner.h"

#include <algorithm>

#include "app/engine_adapters.h"
#include "cleanup/mirror_downloader.h"
#include "core/base/log.h"

namespace talvenor {

LocalCleanerControl::LocalCleanerControl(ChosenModel chosenModel, LocalEngineSettings settings)
    : chosenModel_(std::move(chosenModel)), settings_(std::move(settings)) {}

MLXModel LocalCleanerControl::modelToRun() const {
  // The state loads this engine only for the local back ends; the larger
  // model is theirs by default.
  auto chosen = chosenModel_ ? chosenModel_() : std::nullopt;
  return chosen ? *chosen : MLXModel::large();
}

std::string LocalCleanerControl::displayName() const {
  {
    std::lock_guard lock(mutex_);
    if (engine_) return engine_->displayName();
  }
  return modelToRun().displayName;
}

std::shared_ptr<MLXCleanupEngine> LocalCleanerControl::engine() const {
  std::lock_guard lock(mutex_);
  return engine_;
}

void LocalCleanerControl::load(LoadProgress progress, LoadDone done) {
  const MLXModel model = modelToRun();
  std::shared_ptr<MLXCleanupEngine> engine, replaced;
  {
    std::lock_guard lock(mutex_);
    if (!engine_ || engine_->model() != model) {
      replaced = std::move(engine_);
      engine_ = std::make_shared<MLXCleanupEngine>(model, settings_);
    }
    engine = engine_;
  }
  // The old engine stops loading; it goes when its last user lets it go.
  if (replaced) replaced->cancelLoad();
  engine->load(std::move(progress), [done = std::move(done), model](std::exception_ptr error) {
    std::optional<ModelLoadError> failure;
    if (error) {
      failure = modelLoadError(error);
      std::vector<HostedModelFile> files;
      for (const auto& file : model.configuration.files) files.push_back({file, model.configuration.repositoryID});
      // The model's own folder, where its file is looked for: not the folder of all local models.
      failure->help = manualDownloadHelp(failure->kind, files, modelFolder(mlxModelsDirectory(), model.configuration));
    }
    done(failure);
    if (!error) removeRetiredModelsBeside(model);
  });
}

void removeRetiredModelsBeside(const MLXModel& model) {
  // A retired model chosen on purpose (the developer's setting) keeps every folder.
  const auto& retired = MLXModel::retiredIDs();
  if (std::find(retired.begin(), retired.end(), model.configuration.name()) != retired.end()) return;
  // A folder that cannot go now is tried again after the next load.
  const auto removed = removeRetiredModels(retired, mlxModelsDirectory());
  if (removed.empty()) return;
  std::string names;
  for (const auto& id : removed) names += (names.empty() ? "" : ", ") + id;
  appLog().notice("removed retired models: %{public}s", names);
}

}  // namespace talvenor
