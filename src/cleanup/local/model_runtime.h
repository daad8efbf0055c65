#pragma once
// What the clean-up engine uses of a loaded language model: prompts through
// the chat template, the stop tokens, decoding, and the key-value cache as
// sequences of one unified cache that forward passes extend. The engine's
// prefix cache and generation loop are written against this; the program
// runs them on llama.cpp, the tests also on a small fake.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "cleanup/local/tokenizer_bridge.h"
#include "core/base/errors.h"
#include "core/base/log.h"

namespace talvenor {

using SequenceId = std::int32_t;

// A failure of the model library itself (a forward pass that did not run).
class RuntimeError final : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ModelRuntime {
 public:
  enum class Outputs { none, last, all };

  virtual ~ModelRuntime() = default;

  // A system and a user message through the chat template, with the opening
  // of the assistant's reply and the model's template variables.
  virtual std::vector<TokenId> prepare(const std::string& system, const std::string& user) = 0;
  // The tokens that end a reply.
  virtual std::set<TokenId> stopTokens() = 0;
  // Special tokens are kept in the text.
  virtual std::string decode(const std::vector<TokenId>& tokens) = 0;

  // Whether every layer's cache can be trimmed back.
  virtual bool canTrim() const = 0;
  // An empty sequence; none when every sequence is in use.
  virtual std::optional<SequenceId> newSequence() = 0;
  virtual void release(SequenceId sequence) = 0;
  // The positions the sequence holds.
  virtual int length(SequenceId sequence) const = 0;
  // `to` becomes an independent copy of `from`.
  virtual void copy(SequenceId from, SequenceId to) = 0;
  // Empties the sequence (always possible).
  virtual void clear(SequenceId sequence) = 0;
  // Drops the last `count` positions; false when the cache cannot be trimmed.
  virtual bool trim(SequenceId sequence, int count) = 0;
  // Runs the tokens after the sequence's positions and appends them to it.
  // Answers the arg-max prediction after each position asked for: none, the
  // last, or all in order. Throws RuntimeError when the pass fails.
  virtual std::vector<TokenId> forward(SequenceId sequence, std::span<const TokenId> tokens, Outputs outputs) = 0;

  // A request or a prefix build starts: the runtime may size its compute
  // threads to the cores free at this moment.
  virtual void startJob() {}

  // Asked when the cache has no room for a forward pass; answers whether it
  // freed a sequence, and the pass is then tried again.
  void setReclaim(std::function<bool()> reclaim) { reclaim_ = std::move(reclaim); }

 protected:
  std::function<bool()> reclaim_;
};

// Runs work on the model: a failure of the model library is logged as
// "mlx: …" and becomes CleanupError::unavailable with its description; other
// failures pass through unchanged.
template <class F>
auto withMLXErrorLog(F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const RuntimeError& error) {
    appLog().error("mlx: %{public}s", std::string(error.what()));
    throw CleanupError::unavailable(error.what());
  }
}

}  // namespace talvenor
