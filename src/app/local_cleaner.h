#pragma once
// The local clean-up engine as the application state loads it: the model
// the clean-up back end chooses, and a new engine when that choice changes
// (the old one's running load is given up). The pipeline takes the current
// engine for each dictation. A successful load removes the retired models'
// folders.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "cleanup/local/mlx_cleanup_engine.h"
#include "services/services.h"

namespace talvenor {

class LocalCleanerControl final : public CleanupEngineControl {
 public:
  // Answers the model the settings choose now; none while no local back end is chosen.
  using ChosenModel = std::function<std::optional<MLXModel>()>;

  explicit LocalCleanerControl(ChosenModel chosenModel, LocalEngineSettings settings = {});

  std::string displayName() const override;
  // Progress and completion arrive on the engine's threads.
  void load(LoadProgress progress, LoadDone done) override;

  // The engine of the last load; none before it.
  std::shared_ptr<MLXCleanupEngine> engine() const;
  std::shared_ptr<CleanupEngine> generator() const override { return engine(); }

 private:
  MLXModel modelToRun() const;

  ChosenModel chosenModel_;
  LocalEngineSettings settings_;
  mutable std::mutex mutex_;
  std::shared_ptr<MLXCleanupEngine> engine_;
};

// After a successful load: removes the folders of the retired models from
// the models folder unless `model` is one of them.
void removeRetiredModelsBeside(const MLXModel& model);

}  // namespace talvenor
