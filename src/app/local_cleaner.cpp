#include "app/local_cleaner.h"

#include "app/engine_adapters.h"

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
  engine->load(std::move(progress), [done = std::move(done)](std::exception_ptr error) {
    done(error ? std::optional<ModelLoadError>(modelLoadError(error)) : std::nullopt);
  });
}

}  // namespace talvenor
