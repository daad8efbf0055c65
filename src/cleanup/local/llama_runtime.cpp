#include "cleanup/local/llama_runtime.h"

#include <llama.h>

#include <algorithm>

#include "core/base/compute_thread.h"
#include "core/base/cpu_cores.h"
#include "core/base/errors.h"
#include "core/base/localization.h"

namespace talvenor {
namespace {

struct LoadWatch {
  const std::function<bool(double)>* keepLoading;
  bool stopped = false;
};

bool onLoadProgress(float fraction, void* data) {
  auto* watch = static_cast<LoadWatch*>(data);
  if (*watch->keepLoading && !(*watch->keepLoading)(static_cast<double>(fraction))) watch->stopped = true;
  return !watch->stopped;
}

// Frees a batch however its use ends.
struct Batch {
  explicit Batch(int capacity) : batch(llama_batch_init(capacity, 0, 1)) {}
  ~Batch() { llama_batch_free(batch); }
  llama_batch batch;
};

}  // namespace

std::string LoadCancelled::localizedDescription() const { return localized("The model load was cancelled."); }

std::unique_ptr<LlamaRuntime> LlamaRuntime::load(const std::filesystem::path& file, const MLXModel& model,
                                                 const RuntimeSettings& settings,
                                                 const std::function<bool(double)>& keepLoading) {
  ensureLlamaBackend();
  LoadWatch watch{&keepLoading};
  llama_model_params params = llama_model_default_params();
  params.n_gpu_layers = 0;
  params.load_mode = settings.mapFile ? LLAMA_LOAD_MODE_MMAP : LLAMA_LOAD_MODE_NONE;
  params.progress_callback = onLoadProgress;
  params.progress_callback_user_data = &watch;
  llama_model* loaded = llama_model_load_from_file(file.c_str(), params);
  if (watch.stopped) {
    if (loaded) llama_model_free(loaded);
    throw LoadCancelled();
  }
  if (loaded == nullptr) throw TokenizerError::unreadable(file.filename().string());
  std::shared_ptr<llama_model> shared(loaded, llama_model_free);

  llama_context_params cp = llama_context_default_params();
  cp.n_ctx = settings.contextTokens;
  cp.n_batch = settings.batch;
  cp.n_ubatch = std::min(settings.microBatch, settings.batch);
  cp.n_seq_max = settings.sequences;
  cp.n_outputs_max = 32;  // the longest verification pass
  cp.n_threads = settings.threads;
  cp.n_threads_batch = settings.threads;
  cp.kv_unified = true;
  cp.no_perf = true;
  llama_context* context = nullptr;
  if (settings.quantizedCache) {
    llama_context_params quantized = cp;
    quantized.type_k = quantized.type_v = GGML_TYPE_Q8_0;
    quantized.flash_attn_type = LLAMA_FLASH_ATTN_TYPE_ENABLED;
    context = llama_init_from_model(loaded, quantized);
  }
  if (context == nullptr) context = llama_init_from_model(loaded, cp);
  if (context == nullptr) throw TokenizerError::unreadable(file.filename().string());
  return std::unique_ptr<LlamaRuntime>(new LlamaRuntime(std::move(shared), context, model, settings));
}

LlamaRuntime::LlamaRuntime(std::shared_ptr<llama_model> model, llama_context* context, const MLXModel& entry,
                           const RuntimeSettings& settings)
    : model_(std::move(model)),
      context_(context),
      tokenizer_(TransformersLoader().load(std::shared_ptr<const llama_model>(model_))),
      entry_(entry),
      settings_(settings),
      threads_(settings.threads),
      inUse_(settings.sequences, false) {
  // Recurrent layers keep one state per sequence, which cannot be rolled back.
  canTrim_ = !(llama_model_is_recurrent(model_.get()) || llama_model_is_hybrid(model_.get()));
}

LlamaRuntime::~LlamaRuntime() { llama_free(context_); }

void LlamaRuntime::startJob() {
  if (!settings_.adaptThreads) return;
  const int threads = threadsForComputeJob(settings_.threads);
  if (threads == threads_) return;
  threads_ = threads;
  llama_set_n_threads(context_, threads, threads);
}

std::uint64_t LlamaRuntime::modelBytes() const { return llama_model_size(model_.get()); }

std::vector<TokenId> LlamaRuntime::prepare(const std::string& system, const std::string& user) {
  return tokenizer_.applyChatTemplate({{"system", system}, {"user", user}}, entry_.templateContext);
}

std::set<TokenId> LlamaRuntime::stopTokens() {
  if (!stopTokens_) {
    std::set<TokenId> stop(entry_.configuration.eosTokenIds.begin(), entry_.configuration.eosTokenIds.end());
    if (auto id = tokenizer_.eosTokenId()) stop.insert(*id);
    if (auto id = tokenizer_.unknownTokenId()) stop.insert(*id);
    for (const auto& text : entry_.configuration.extraEOSTokens) {
      if (auto id = tokenizer_.convertTokenToId(text)) stop.insert(*id);
    }
    stopTokens_ = std::move(stop);
  }
  return *stopTokens_;
}

std::string LlamaRuntime::decode(const std::vector<TokenId>& tokens) { return tokenizer_.decode(tokens, false); }

std::optional<SequenceId> LlamaRuntime::newSequence() {
  for (std::size_t i = 0; i < inUse_.size(); ++i) {
    if (!inUse_[i]) {
      inUse_[i] = true;
      llama_memory_seq_rm(llama_get_memory(context_), static_cast<SequenceId>(i), -1, -1);
      return static_cast<SequenceId>(i);
    }
  }
  return std::nullopt;
}

void LlamaRuntime::release(SequenceId sequence) {
  if (sequence < 0 || static_cast<std::size_t>(sequence) >= inUse_.size()) return;
  llama_memory_seq_rm(llama_get_memory(context_), sequence, -1, -1);
  inUse_[static_cast<std::size_t>(sequence)] = false;
}

int LlamaRuntime::length(SequenceId sequence) const {
  return llama_memory_seq_pos_max(llama_get_memory(context_), sequence) + 1;
}

void LlamaRuntime::copy(SequenceId from, SequenceId to) {
  llama_memory_t memory = llama_get_memory(context_);
  llama_memory_seq_rm(memory, to, -1, -1);
  llama_memory_seq_cp(memory, from, to, -1, -1);
}

void LlamaRuntime::clear(SequenceId sequence) { llama_memory_seq_rm(llama_get_memory(context_), sequence, -1, -1); }

bool LlamaRuntime::trim(SequenceId sequence, int count) {
  if (count <= 0) return true;
  const int keep = std::max(0, length(sequence) - count);
  return llama_memory_seq_rm(llama_get_memory(context_), sequence, keep, -1);
}

TokenId LlamaRuntime::argmax(int batchIndex) const {
  const float* logits = llama_get_logits_ith(context_, batchIndex);
  if (logits == nullptr) throw RuntimeError("llama.cpp returned no logits");
  const int32_t n = tokenizer_.vocabularySize();
  return static_cast<TokenId>(std::max_element(logits, logits + n) - logits);
}

std::vector<TokenId> LlamaRuntime::forward(SequenceId sequence, std::span<const TokenId> tokens, Outputs outputs) {
  std::vector<TokenId> predictions;
  if (tokens.empty()) return predictions;
  const int step = static_cast<int>(settings_.batch);
  Batch batch(step);
  int position = length(sequence);
  for (std::size_t start = 0; start < tokens.size(); start += static_cast<std::size_t>(step)) {
    const int n = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(step), tokens.size() - start));
    const bool lastChunk = start + static_cast<std::size_t>(n) == tokens.size();
    batch.batch.n_tokens = n;
    for (int i = 0; i < n; ++i) {
      batch.batch.token[i] = tokens[start + static_cast<std::size_t>(i)];
      batch.batch.pos[i] = position + i;
      batch.batch.n_seq_id[i] = 1;
      batch.batch.seq_id[i][0] = sequence;
      batch.batch.logits[i] =
          outputs == Outputs::all || (outputs == Outputs::last && lastChunk && i == n - 1) ? 1 : 0;
    }
    int32_t status = 0;
    runOnComputeThread([&] {
      status = llama_decode(context_, batch.batch);
      // No room: the cache gives up cached beginnings until the pass fits.
      while (status == 1 && reclaim_ && reclaim_()) status = llama_decode(context_, batch.batch);
    });
    if (status == 1) throw CleanupError::unavailable(localized("The text is too long for the language model."));
    if (status != 0) throw RuntimeError("llama_decode failed with status " + std::to_string(status));
    for (int i = 0; i < n; ++i) {
      if (batch.batch.logits[i]) predictions.push_back(argmax(i));
    }
    position += n;
  }
  return predictions;
}

}  // namespace talvenor
