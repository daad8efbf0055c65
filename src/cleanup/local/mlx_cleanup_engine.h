#pragma once
// The local clean-up engine: one GGUF model and its context on llama.cpp,
// a cache of prefilled prompt beginnings and greedy generation with
// prompt-lookup drafting. Its operations run one after another on the
// engine's own worker; the model load runs beside it, so a request made
// while the model loads fails at once with "not loaded yet". One load runs
// at a time: a second call joins it.
#include <atomic>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cleanup/local/generation.h"
#include "cleanup/local/llama_runtime.h"
#include "cleanup/local/mlx_model.h"
#include "cleanup/local/prefix_cache.h"
#include "core/base/cancellation.h"
#include "core/base/serial_worker.h"
#include "pipeline/engines.h"

namespace talvenor {

struct LocalEngineSettings {
  using Progress = std::function<void(double fraction)>;
  // Brings the model's files into a folder and answers it; by default the
  // download road (`mirrorFetch` with the model server and the models
  // folder of the moment). Called on the loading thread.
  using Fetch = std::function<std::filesystem::path(const MLXModel& model, const Progress& progress,
                                                    const CancellationToken& cancel)>;
  // Loads the model file; `keepLoading` answers false to stop.
  using MakeRuntime = std::function<std::unique_ptr<ModelRuntime>(
      const std::filesystem::path& file, const MLXModel& model, const RuntimeSettings& settings,
      const std::function<bool(double)>& keepLoading)>;

  RuntimeSettings runtime = defaultRuntimeSettings();
  Fetch fetch;              // empty: the local folder
  MakeRuntime makeRuntime;  // empty: llama.cpp
  std::shared_ptr<const MonotonicClock> clock;  // empty: the system's

  static RuntimeSettings defaultRuntimeSettings();
};

// Fetches through the model mirror from `host` into `modelsFolder`: a
// complete folder is used without a request; progress is the fraction of
// the bytes done.
LocalEngineSettings::Fetch mirrorFetch(std::string host, std::filesystem::path modelsFolder);

class MLXCleanupEngine final : public CleanupEngine {
 public:
  static constexpr std::size_t maxPrefixes = PrefixCache::maxPrefixes;

  explicit MLXCleanupEngine(MLXModel model, LocalEngineSettings settings = {});
  // Stops a running load and waits for the worker.
  ~MLXCleanupEngine() override;
  MLXCleanupEngine(const MLXCleanupEngine&) = delete;
  MLXCleanupEngine& operator=(const MLXCleanupEngine&) = delete;

  const MLXModel& model() const { return model_; }

  // CleanupEngine: blocking calls from a thread other than the engine's.
  std::string displayName() const override { return model_.displayName; }
  void load(const std::function<void(double)>& progress) override;
  std::string generate(const std::string& system, const std::string& userPrefix, const std::string& user,
                       int maxTokens) override;
  // Queued on the worker; returns at once.
  void warm(const std::vector<PromptMessages>& messages) noexcept override;
  // Gives way to every other request: at its next token, while one waits, it
  // stops and starts again once they have run. `cancel` ends it at the next
  // token with GenerationCancelled.
  std::string generateInBackground(const std::string& system, const std::string& userPrefix, const std::string& user,
                                   int maxTokens, const CancellationToken& cancel) override;
  // Requests and warm-ups queued and not yet begun (a background request gives way to them).
  int waitingRequests() const { return waiting_.load(); }

  // The same load, answering `done` (on the engine's worker) with the error
  // or none; `progress` is called on the loading thread.
  void load(std::function<void(double)> progress, std::function<void(std::exception_ptr)> done);
  // Gives up a running load: it fails with LoadCancelled and the engine
  // stays unloaded. Nothing happens when no load runs.
  void cancelLoad();
  void unload();
  bool isLoaded();
  CleanupMetrics lastMetrics() const;
  std::vector<std::pair<int, double>> benchmarkForward(int contextTokens, const std::vector<int>& draftLengths,
                                                       int repeats);
  // Keeps room for at least this many cached beginnings from now on (never
  // fewer than `maxPrefixes`): for a caller that warms more and needs them all.
  void holdPrefixes(std::size_t count);
  // The prefix cache's keys, oldest first (for the evaluation report and tests).
  std::vector<std::string> cachedPrefixKeys();
  // Blocks until the queued work (and a running load) is done.
  void waitUntilIdle();

 private:
  using Done = std::function<void(std::exception_ptr)>;
  // These run on the worker.
  void startLoad(std::function<void(double)> progress);
  void finishLoad(std::unique_ptr<ModelRuntime> runtime, std::exception_ptr error);
  // `stop` is asked before every step, beside the engine's own stop.
  std::string generateNow(const std::string& system, const std::string& userPrefix, const std::string& user,
                          int maxTokens, const std::function<bool()>& stop = nullptr);
  // A request is queued: background work gives way until it begins.
  class Waiting;
  void leaveWaiting();
  void unloadNow();
  SequenceId workingSequence();
  template <class T>
  T onWorker(std::function<T()> work);

  const MLXModel model_;
  LocalEngineSettings settings_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> waiting_{0};
  std::mutex waitingMutex_;
  std::condition_variable waitingChanged_;
  std::mutex cancelMutex_;
  std::optional<CancellationSource> loadCancel_;  // the running load's
  mutable std::mutex metricsMutex_;
  CleanupMetrics lastMetrics_;
  // Touched only on the worker; the cache goes before the runtime it uses.
  std::unique_ptr<ModelRuntime> runtime_;
  std::unique_ptr<PrefixCache> prefixes_;
  std::size_t prefixRoom_ = maxPrefixes;
  bool loading_ = false;
  std::vector<Done> loadWaiters_;
  // The worker outlives the loader, which hands its result to the worker.
  SerialWorker worker_{"cleanup-engine"};
  SerialWorker loader_{"cleanup-load"};
};

}  // namespace talvenor
