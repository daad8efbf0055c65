#pragma once
// A model runtime whose tokens are the bytes of the texts, with three marker
// tokens around the messages, and whose prediction is a function of the
// whole sequence so far: a cache that holds the wrong positions changes the
// reply, as it would with a real model. Sequences, copies and trims behave
// like llama.cpp's: a cache that cannot be trimmed refuses to drop part of a
// sequence.
#include <algorithm>
#include <functional>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "cleanup/local/model_runtime.h"

namespace talvenor::testing {

class FakeRuntime final : public ModelRuntime {
 public:
  static constexpr TokenId kSystem = 1000, kUser = 1001, kAssistant = 1002, kStop = 1003;
  using Next = std::function<TokenId(const std::vector<TokenId>& history)>;

  explicit FakeRuntime(Next next, bool trimmable = true, int sequences = 32)
      : next_(std::move(next)), trimmable_(trimmable), capacity_(sequences) {}

  std::vector<TokenId> prepare(const std::string& system, const std::string& user) override {
    std::vector<TokenId> tokens{kSystem};
    for (unsigned char c : system) tokens.push_back(c);
    tokens.push_back(kUser);
    for (unsigned char c : user) tokens.push_back(c);
    if (opensReply) tokens.push_back(kAssistant);
    return tokens;
  }
  std::set<TokenId> stopTokens() override { return {kStop}; }
  std::string decode(const std::vector<TokenId>& tokens) override {
    std::string text;
    for (TokenId t : tokens) text += t < 256 ? std::string(1, static_cast<char>(t)) : "<" + std::to_string(t) + ">";
    return text;
  }

  bool canTrim() const override { return trimmable_; }
  std::optional<SequenceId> newSequence() override {
    for (SequenceId id = 0; id < capacity_; ++id) {
      if (!sequences_.contains(id)) {
        sequences_[id] = {};
        return id;
      }
    }
    return std::nullopt;
  }
  void release(SequenceId sequence) override {
    sequences_.erase(sequence);
    released.push_back(sequence);
  }
  int length(SequenceId sequence) const override {
    auto it = sequences_.find(sequence);
    return it == sequences_.end() ? 0 : static_cast<int>(it->second.size());
  }
  void copy(SequenceId from, SequenceId to) override { sequences_[to] = sequences_.at(from); }
  void clear(SequenceId sequence) override { sequences_[sequence].clear(); }
  bool trim(SequenceId sequence, int count) override {
    if (!trimmable_) return false;
    auto& held = sequences_.at(sequence);
    held.resize(held.size() - std::min<std::size_t>(held.size(), static_cast<std::size_t>(count)));
    trims.push_back(count);
    return true;
  }
  std::vector<TokenId> forward(SequenceId sequence, std::span<const TokenId> tokens, Outputs outputs) override {
    if (failForward && failingPasses != 0) {
      if (failingPasses > 0) --failingPasses;
      throw RuntimeError(*failForward);
    }
    auto& held = sequences_.at(sequence);
    if (onPass) {
      std::vector<TokenId> after = held;
      after.insert(after.end(), tokens.begin(), tokens.end());
      onPass(after);
    }
    passes.push_back(tokens.size());
    std::vector<TokenId> predictions;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      held.push_back(tokens[i]);
      if (outputs == Outputs::all || (outputs == Outputs::last && i + 1 == tokens.size()))
        predictions.push_back(next_(held));
    }
    return predictions;
  }

  const std::vector<TokenId>& contents(SequenceId sequence) const { return sequences_.at(sequence); }
  std::size_t sequencesInUse() const { return sequences_.size(); }

  std::vector<std::size_t> passes;  // tokens of each forward pass
  std::vector<int> trims;
  std::vector<SequenceId> released;
  std::optional<std::string> failForward;
  int failingPasses = -1;  // how many passes fail; -1: all
  bool opensReply = true;  // false: a prompt ends with the user's text
  // Called before each forward pass with what the sequence will hold after
  // it (on the engine's worker).
  std::function<void(const std::vector<TokenId>& held)> onPass;

 private:
  Next next_;
  bool trimmable_;
  int capacity_;
  std::map<SequenceId, std::vector<TokenId>> sequences_;
};

// Predictions that depend on every position held: a printable byte.
inline TokenId hashOfHistory(const std::vector<TokenId>& history) {
  std::uint64_t h = 1469598103934665603ull;
  for (TokenId t : history) h = (h ^ static_cast<std::uint64_t>(t)) * 1099511628211ull;
  return static_cast<TokenId>('a' + h % 26);
}

// A model that repeats `text` after the opening of its reply: its prediction
// is the text's byte at the number of tokens since the last reply opening,
// and the stop token after the text.
inline FakeRuntime::Next copying(std::string text) {
  return [text](const std::vector<TokenId>& history) -> TokenId {
    std::size_t generated = 0;
    while (generated < history.size() && history[history.size() - 1 - generated] != FakeRuntime::kAssistant)
      ++generated;
    if (generated == history.size() || generated >= text.size()) return FakeRuntime::kStop;
    return static_cast<unsigned char>(text[generated]);
  };
}

}  // namespace talvenor::testing
