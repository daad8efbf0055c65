#pragma once
// Greedy generation on the runtime: with prompt-lookup drafting (proposals
// copied from the prompt, checked in one forward pass, the rejected part
// trimmed from the cache) or one token per pass; and the measurement of one
// forward pass for drafts of different lengths.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cleanup/local/cleanup_metrics.h"
#include "cleanup/local/model_runtime.h"
#include "core/base/clock.h"

namespace talvenor {

// Shared by both roads: the prompt, the cache holding what precedes it, the
// token limit and a stop test asked before every step.
struct GenerationInput {
  ModelRuntime& runtime;
  SequenceId cache;
  const std::vector<TokenId>& prompt;  // never empty
  int maxTokens;
  const MonotonicClock& clock;
  std::function<bool()> cancelled;
};

// Proposes the prompt tokens that followed the last occurrence (at or after
// `position`, else the latest before it) of the longest tail (3 tokens down
// to 1) of `generated`; moves `position` to the end of the match.
std::vector<TokenId> lookupDraft(const std::vector<TokenId>& generated, const std::vector<TokenId>& prompt,
                                 std::size_t& position, int maxDraft);

// Fills generatedTokens, promptMs, generateMs, draftedTokens, acceptedTokens
// and forwardPasses; answers the reply (special tokens kept, the stop token
// left out).
std::string runGeneration(const GenerationInput& input, CleanupMetrics& metrics);
// One token per forward pass; fills generatedTokens, promptMs, generateMs.
std::string plainGeneration(const GenerationInput& input, CleanupMetrics& metrics);

// (draft length, milliseconds per forward pass) after `contextTokens`
// positions; empty when anything fails.
std::vector<std::pair<int, double>> benchmarkForward(ModelRuntime& runtime, int contextTokens,
                                                     const std::vector<int>& draftLengths, int repeats,
                                                     const MonotonicClock& clock);

}  // namespace talvenor
