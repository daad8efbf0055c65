#pragma once
// The evaluation modes as the program runs them: its real speech engine,
// rule passes, resources and audio-file reader behind the harness's
// interfaces, and the entry that `main` calls before anything else starts.
#include <functional>
#include <memory>
#include <optional>

#include "core/base/main_queue.h"
#include "eval/eval_services.h"

namespace talvenor::eval {

// Makes the local clean-up engine for the model a run names.
using LocalEngineFactory = std::function<std::shared_ptr<LocalCleanupEngine>(const LocalModelChoice& model)>;

class ProgramEvalPlatform final : public EvalPlatform {
 public:
  // Engines answer on `queue`; the run itself waits on its own thread. An
  // empty `localEngine` gives the program's own.
  explicit ProgramEvalPlatform(MainQueue& queue, LocalEngineFactory localEngine = {})
      : queue_(queue), localEngine_(std::move(localEngine)) {}

  std::shared_ptr<EvalSpeechEngine> makeSpeechEngine(const std::string& displayName) override;
  std::shared_ptr<LocalCleanupEngine> makeLocalEngine(const LocalModelChoice& model) override;
  std::shared_ptr<CleanupEngine> makeSystemEngine(const std::string& displayName) override;
  std::vector<float> convertAudio(const std::filesystem::path& file) override;
  MemoryCounters memory() override;
  std::shared_ptr<const CtcModels> loadCtcModels(CtcVariant variant, const std::string& registryBase) override;
  std::string modelServerAddress() const override;
  std::unique_ptr<LongDictation> makeLongDictation(const DictationPipeline& pipeline,
                                                   const PipelineOptions& options) override;
  const MonotonicClock& clock() const override { return clock_; }
  void sleepUntil(MonoTime when) override;

 private:
  MainQueue& queue_;
  LocalEngineFactory localEngine_;
  SystemMonotonicClock clock_;
};

// The program's parts for one run.
EvalServices programEvalServices(EvalPlatform& platform);

// Resident and peak resident memory of the process (bytes).
MemoryCounters processMemory();

// When the arguments ask for an evaluation ("--eval-summary" is looked for
// first), runs it with a Qt core loop on the main thread and returns its
// status; nothing when they do not. `localEngine` as for the platform.
std::optional<int> runEvaluationIfRequested(int argc, char** argv, LocalEngineFactory localEngine = {});

}  // namespace talvenor::eval
