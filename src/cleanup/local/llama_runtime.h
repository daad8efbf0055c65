#pragma once
// The model runtime on llama.cpp: one model and one context whose unified
// key-value cache holds every sequence, so a copied prefix shares its cells
// instead of duplicating them.
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "cleanup/local/mlx_model.h"
#include "cleanup/local/model_runtime.h"

struct llama_context;
struct llama_model;

namespace talvenor {

// A model load given up halfway at the caller's request.
class LoadCancelled final : public LocalizedError, public std::exception {
 public:
  std::string localizedDescription() const override;
  const char* what() const noexcept override { return "model load cancelled"; }
};

struct RuntimeSettings {
  int threads = 4;  // the most; with `adaptThreads` each job takes the idle cores up to it
  bool adaptThreads = false;
  std::uint32_t contextTokens = 4096;  // cells of the unified cache
  std::uint32_t sequences = 32;
  std::uint32_t batch = 512;           // tokens per decode call
  std::uint32_t microBatch = 128;      // tokens per graph run; bounds the compute buffer
  // 8-bit keys and values (with flash attention) halve the cache, but every
  // attention step then unpacks them again: measured beside llama.cpp's own
  // loop, prompts ran at 0.73 and single steps at half the speed of 16-bit
  // ones. A model whose heads do not allow 8 bits gets 16 anyway.
  bool quantizedCache = false;
  // Mapping the file would keep its pages resident beside the weights
  // llama.cpp repacks for this processor: read it instead.
  bool mapFile = false;
};

class LlamaRuntime final : public ModelRuntime {
 public:
  // Loads the model file. `keepLoading` gets the fraction loaded and stops
  // the load by answering false (then LoadCancelled is thrown). A file that
  // does not load throws TokenizerError::unreadable.
  static std::unique_ptr<LlamaRuntime> load(const std::filesystem::path& file, const MLXModel& model,
                                            const RuntimeSettings& settings,
                                            const std::function<bool(double)>& keepLoading);
  ~LlamaRuntime() override;

  const TokenizerBridge& tokenizer() const { return tokenizer_; }
  // Bytes of the weights the model holds.
  std::uint64_t modelBytes() const;

  std::vector<TokenId> prepare(const std::string& system, const std::string& user) override;
  std::set<TokenId> stopTokens() override;
  std::string decode(const std::vector<TokenId>& tokens) override;
  bool canTrim() const override { return canTrim_; }
  std::optional<SequenceId> newSequence() override;
  void release(SequenceId sequence) override;
  int length(SequenceId sequence) const override;
  void copy(SequenceId from, SequenceId to) override;
  void clear(SequenceId sequence) override;
  bool trim(SequenceId sequence, int count) override;
  std::vector<TokenId> forward(SequenceId sequence, std::span<const TokenId> tokens, Outputs outputs) override;
  void startJob() override;

 private:
  LlamaRuntime(std::shared_ptr<llama_model> model, llama_context* context, const MLXModel& entry,
               const RuntimeSettings& settings);
  TokenId argmax(int batchIndex) const;  // of the token at that place in the last batch

  std::shared_ptr<llama_model> model_;
  llama_context* context_;
  TokenizerBridge tokenizer_;
  MLXModel entry_;
  RuntimeSettings settings_;
  bool canTrim_ = true;
  int threads_ = 0;
  std::vector<bool> inUse_;
  std::optional<std::set<TokenId>> stopTokens_;
};

}  // namespace talvenor
