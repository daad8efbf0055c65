#include "cleanup/local/mlx_cleanup_engine.h"

#include <cstdlib>
#include <future>

#include "cleanup/mirror_downloader.h"
#include "cleanup/service_endpoints.h"
#include "core/base/cpu_cores.h"
#include "core/base/localization.h"
#include "core/base/log.h"

namespace talvenor {
namespace {

constexpr const char* kWarmUpSystem = "Repeat the input.";

bool lookupEnabled() {
  const char* value = std::getenv("TALVENOR_LOOKUP");
  return value == nullptr || std::string_view(value) != "0";
}

std::string notLoaded() { return localized("The language model is not loaded yet."); }

}  // namespace

RuntimeSettings LocalEngineSettings::defaultRuntimeSettings() {
  RuntimeSettings settings;
  // Hyper-threads share a core's arithmetic units: one thread per core.
  settings.threads = physicalCoreCount();
  settings.adaptThreads = true;
  return settings;
}

namespace {

CleanupError missingModelFile(const MLXModel& model, const std::filesystem::path& folder) {
  const std::string file = model.configuration.files.empty() ? std::string("*.gguf") : model.configuration.files.front();
  return CleanupError::unavailable(
      localizedFormat("The model file \"%@\" is missing in the folder \"%@\".", {file, folder.string()}));
}

}  // namespace

LocalEngineSettings::Fetch mirrorFetch(std::string host, std::filesystem::path modelsFolder) {
  return [host = std::move(host), modelsFolder = std::move(modelsFolder)](
             const MLXModel& model, const LocalEngineSettings::Progress& progress, const CancellationToken& cancel) {
    MirrorDownloader downloader;
    downloader.host = host;
    downloader.root = modelsFolder;
    // A model file copied into the language models' folder, or beside the
    // speech models, is found by its name.
    downloader.local.copyFolders = {modelsFolder};
    if (modelsDirectory() != modelsFolder) downloader.local.copyFolders.push_back(modelsDirectory());
    return downloader.download(
        model.configuration.repositoryID, model.configuration.revision, model.configuration.files, false,
        [&progress](const MirrorDownloader::Progress& p) {
          if (progress) progress(p.total > 0 ? static_cast<double>(p.completed) / static_cast<double>(p.total) : 1.0);
        },
        cancel);
  };
}

MLXCleanupEngine::MLXCleanupEngine(MLXModel model, LocalEngineSettings settings)
    : model_(std::move(model)), settings_(std::move(settings)) {
  if (!settings_.fetch) {
    // The server and folder of the moment: both follow settings and environment.
    settings_.fetch = [](const MLXModel& model, const LocalEngineSettings::Progress& progress,
                         const CancellationToken& cancel) {
      return mirrorFetch(serviceEndpoints().modelServer, mlxModelsDirectory())(model, progress, cancel);
    };
  }
  if (!settings_.makeRuntime) {
    settings_.makeRuntime = [](const std::filesystem::path& file, const MLXModel& m, const RuntimeSettings& s,
                               const std::function<bool(double)>& keepLoading) -> std::unique_ptr<ModelRuntime> {
      return LlamaRuntime::load(file, m, s, keepLoading);
    };
  }
  if (!settings_.clock) settings_.clock = std::make_shared<SystemMonotonicClock>();
}

MLXCleanupEngine::~MLXCleanupEngine() {
  stopping_ = true;
  cancelLoad();
  loader_.waitUntilIdle();
  worker_.waitUntilIdle();
  // The members free the model: releasing an engine is not an unload and logs nothing.
}

template <class T>
T MLXCleanupEngine::onWorker(std::function<T()> work) {
  if (worker_.onWorkerThread()) return work();
  std::packaged_task<T()> task(std::move(work));
  auto result = task.get_future();
  worker_.submit([&task] { task(); });
  return result.get();
}

void MLXCleanupEngine::waitUntilIdle() {
  worker_.waitUntilIdle();
  loader_.waitUntilIdle();
  worker_.waitUntilIdle();
}

// ---- Load ----

void MLXCleanupEngine::load(const std::function<void(double)>& progress) {
  std::promise<void> finished;
  auto outcome = finished.get_future();
  load(progress, [&finished](std::exception_ptr error) {
    if (error) finished.set_exception(error);
    else finished.set_value();
  });
  outcome.get();
}

void MLXCleanupEngine::load(std::function<void(double)> progress, std::function<void(std::exception_ptr)> done) {
  worker_.submit([this, progress = std::move(progress), done = std::move(done)]() mutable {
    if (runtime_) {
      done(nullptr);
      return;
    }
    loadWaiters_.push_back(std::move(done));
    if (loading_) return;
    loading_ = true;
    startLoad(std::move(progress));
  });
}

void MLXCleanupEngine::cancelLoad() {
  std::lock_guard lock(cancelMutex_);
  if (loadCancel_) loadCancel_->cancel();
}

void MLXCleanupEngine::startLoad(std::function<void(double)> progress) {
  CancellationToken token;
  {
    std::lock_guard lock(cancelMutex_);
    loadCancel_.emplace();
    token = loadCancel_->token();
    if (stopping_) loadCancel_->cancel();
  }
  loader_.submit([this, token, progress = std::move(progress)] {
    std::unique_ptr<ModelRuntime> runtime;
    std::exception_ptr error;
    try {
      if (token.isCancelled()) throw LoadCancelled();
      const auto folder = settings_.fetch(model_, progress, token);
      if (token.isCancelled()) throw LoadCancelled();
      const auto file = modelFileIn(folder, model_.configuration);
      if (!file) throw missingModelFile(model_, folder);
      runtime = settings_.makeRuntime(*file, model_, settings_.runtime,
                                      [token](double) { return !token.isCancelled(); });
      // A cancellation that came in after the last progress report still counts.
      if (token.isCancelled()) throw LoadCancelled();
    } catch (...) {
      runtime.reset();
      error = std::current_exception();
    }
    // std::function wants a copyable job: the runtime travels in a box.
    auto box = std::make_shared<std::unique_ptr<ModelRuntime>>(std::move(runtime));
    worker_.submit([this, box, error] { finishLoad(std::move(*box), error); });
  });
}

void MLXCleanupEngine::finishLoad(std::unique_ptr<ModelRuntime> runtime, std::exception_ptr error) {
  loading_ = false;
  {
    std::lock_guard lock(cancelMutex_);
    loadCancel_.reset();
  }
  if (runtime && !error) {
    runtime_ = std::move(runtime);
    prefixes_ = std::make_unique<PrefixCache>(*runtime_, *settings_.clock);
    prefixes_->holdAtLeast(prefixRoom_);
    runtime_->setReclaim([this] { return prefixes_ && prefixes_->dropOldest(); });
    // The whole generation road once, so that the first request does not
    // pay for setting it up; its reply and failure do not matter.
    try {
      generateNow(kWarmUpSystem, "", "ok", 4);
    } catch (...) {
    }
  }
  auto waiters = std::move(loadWaiters_);
  loadWaiters_.clear();
  for (auto& done : waiters) done(error);
}

// ---- Unload ----

void MLXCleanupEngine::unload() {
  onWorker<int>([this] {
    unloadNow();
    return 0;
  });
}

void MLXCleanupEngine::unloadNow() {
  if (!runtime_ && (!prefixes_ || prefixes_->entries().empty())) return;
  prefixes_.reset();
  runtime_.reset();
  appLog().notice("mlx model unloaded");
}

bool MLXCleanupEngine::isLoaded() {
  return onWorker<bool>([this] { return runtime_ != nullptr; });
}

// ---- Requests ----

void MLXCleanupEngine::holdPrefixes(std::size_t count) {
  onWorker<int>([this, count] {
    prefixRoom_ = std::max(prefixRoom_, count);
    if (prefixes_) prefixes_->holdAtLeast(prefixRoom_);
    return 0;
  });
}

// Counts one queued request from its submission until it begins (or its
// caller gives up), whichever comes first.
class MLXCleanupEngine::Waiting {
 public:
  explicit Waiting(MLXCleanupEngine& engine) : engine_(engine) { ++engine_.waiting_; }
  ~Waiting() { leave(); }
  void leave() {
    if (!left_.exchange(true)) engine_.leaveWaiting();
  }

 private:
  MLXCleanupEngine& engine_;
  std::atomic<bool> left_{false};
};

void MLXCleanupEngine::leaveWaiting() {
  {
    std::lock_guard lock(waitingMutex_);
    --waiting_;
  }
  waitingChanged_.notify_all();
}

void MLXCleanupEngine::warm(const std::vector<PromptMessages>& messages) noexcept {
  // A dictation's warm-up goes before a summary too.
  auto waiting = std::make_shared<Waiting>(*this);
  try {
    worker_.submit([this, messages, waiting] {
      waiting->leave();
      for (const auto& item : messages) {
        if (stopping_) return;
        if (!prefixes_) return;  // nothing loaded: every item answers none
        if (&item == &messages.front()) runtime_->startJob();
        try {
          prefixes_->prefix(item.system, item.userPrefix);
        } catch (...) {
          // One beginning that fails does not stop the others.
        }
      }
    });
  } catch (...) {
  }
}

std::string MLXCleanupEngine::generate(const std::string& system, const std::string& userPrefix,
                                       const std::string& user, int maxTokens) {
  if (worker_.onWorkerThread()) return generateNow(system, userPrefix, user, maxTokens);
  Waiting waiting(*this);
  return onWorker<std::string>([&] {
    waiting.leave();
    return generateNow(system, userPrefix, user, maxTokens);
  });
}

std::string MLXCleanupEngine::generateInBackground(const std::string& system, const std::string& userPrefix,
                                                   const std::string& user, int maxTokens,
                                                   const CancellationToken& cancel) {
  for (;;) {
    if (cancel.isCancelled()) throw GenerationCancelled();
    std::optional<std::string> reply = onWorker<std::optional<std::string>>([&]() -> std::optional<std::string> {
      if (cancel.isCancelled() || waiting_.load() > 0) return std::nullopt;
      bool stopped = false;
      std::string text = generateNow(system, userPrefix, user, maxTokens, [&] {
        stopped = stopped || cancel.isCancelled() || waiting_.load() > 0;
        return stopped;
      });
      // A reply cut short is no reply: it is asked for again whole.
      if (stopped) return std::nullopt;
      return text;
    });
    if (reply) return *reply;
    if (cancel.isCancelled()) throw GenerationCancelled();
    if (stopping_) throw CleanupError::unavailable(notLoaded());
    appLog().notice("llm background request gave way");
    // Until the waiting requests have begun: asked again, it queues behind them.
    std::unique_lock lock(waitingMutex_);
    while (waiting_.load() > 0 && !cancel.isCancelled())
      waitingChanged_.wait_for(lock, std::chrono::milliseconds(50));
  }
}

SequenceId MLXCleanupEngine::workingSequence() {
  for (;;) {
    if (auto sequence = runtime_->newSequence()) return *sequence;
    if (!prefixes_->dropOldest()) throw CleanupError::unavailable(localized("The text is too long for the language model."));
  }
}

std::string MLXCleanupEngine::generateNow(const std::string& system, const std::string& userPrefix,
                                          const std::string& user, int maxTokens, const std::function<bool()>& stop) {
  if (runtime_) runtime_->startJob();
  CachedPrefixRef entry = prefixes_ ? prefixes_->prefix(system, userPrefix) : nullptr;
  if (!runtime_) throw CleanupError::unavailable(notLoaded());
  std::vector<CachedPrefixRef> candidates;
  if (entry) candidates.push_back(entry);
  for (auto& checkpoint : prefixes_->checkpoints()) candidates.push_back(checkpoint);
  const bool drafting = runtime_->canTrim() && lookupEnabled();

  CleanupMetrics metrics;
  std::string reply = withMLXErrorLog([&] {
    const std::vector<TokenId> prompt = runtime_->prepare(system, userPrefix + user);
    metrics.promptTokens = static_cast<std::int64_t>(prompt.size());
    const SequenceId work = workingSequence();
    struct Release {
      ModelRuntime& runtime;
      SequenceId sequence;
      ~Release() { runtime.release(sequence); }
    } release{*runtime_, work};
    std::vector<TokenId> input = prompt;
    const auto cached = prefixes_->bestCachedPrefix(prompt, candidates, work);
    // The copy holds what it needs; a full cache may now drop any entry.
    candidates.clear();
    entry.reset();
    // At least one token must be left to process for the first prediction.
    if (cached && static_cast<std::size_t>(*cached) < prompt.size()) {
      input.erase(input.begin(), input.begin() + *cached);
      metrics.cachedTokens = *cached;
    } else {
      runtime_->clear(work);
    }
    GenerationInput generation{*runtime_, work, input, maxTokens, *settings_.clock,
                               [this, &stop] { return stopping_.load() || (stop && stop()); }};
    return drafting ? runGeneration(generation, metrics) : plainGeneration(generation, metrics);
  });
  {
    std::lock_guard lock(metricsMutex_);
    lastMetrics_ = metrics;
  }
  appLog().notice(
      "llm prompt=%{public}ld cached=%{public}ld promptMs=%{public}ld generated=%{public}ld "
      "generateMs=%{public}ld drafted=%{public}ld accepted=%{public}ld passes=%{public}ld",
      metrics.promptTokens, metrics.cachedTokens, metrics.promptMs, metrics.generatedTokens, metrics.generateMs,
      metrics.draftedTokens, metrics.acceptedTokens, metrics.forwardPasses);
  return reply;
}

CleanupMetrics MLXCleanupEngine::lastMetrics() const {
  std::lock_guard lock(metricsMutex_);
  return lastMetrics_;
}

std::vector<std::pair<int, double>> MLXCleanupEngine::benchmarkForward(int contextTokens,
                                                                       const std::vector<int>& draftLengths,
                                                                       int repeats) {
  return onWorker<std::vector<std::pair<int, double>>>([&]() -> std::vector<std::pair<int, double>> {
    if (!runtime_) return {};
    runtime_->startJob();
    return talvenor::benchmarkForward(*runtime_, contextTokens, draftLengths, repeats, *settings_.clock);
  });
}

std::vector<std::string> MLXCleanupEngine::cachedPrefixKeys() {
  return onWorker<std::vector<std::string>>([this] {
    std::vector<std::string> keys;
    if (prefixes_) {
      for (const auto& entry : prefixes_->entries()) keys.push_back(entry->key);
    }
    return keys;
  });
}

}  // namespace talvenor
