#include "cleanup/local/generation.h"

#include <algorithm>
#include <set>

namespace talvenor {
namespace {

constexpr int kChunk = 128;
constexpr int kLongestGram = 3;
// Long drafts only once two proposals in a row were taken whole: the reply
// is then copying the dictation, and one pass checks up to 31 tokens of it.
// Any miss starts again at one. (The 100-word rewrite of the local engine
// bench ran no slower than with 15 after one.)
constexpr int kLongDraft = 31;
constexpr int kStreakForLongDrafts = 2;

std::span<const TokenId> slice(const std::vector<TokenId>& tokens, std::size_t from, std::size_t to) {
  return std::span<const TokenId>(tokens.data() + from, to - from);
}

}  // namespace

std::vector<TokenId> lookupDraft(const std::vector<TokenId>& generated, const std::vector<TokenId>& prompt,
                                 std::size_t& position, int maxDraft) {
  if (maxDraft <= 0) return {};
  const std::size_t longest = std::min<std::size_t>(kLongestGram, generated.size());
  for (std::size_t n = longest; n >= 1; --n) {
    if (prompt.size() <= n) continue;
    const auto tail = generated.end() - static_cast<std::ptrdiff_t>(n);
    std::optional<std::size_t> chosen, earlier;
    // At least one prompt token must follow a match.
    for (std::size_t i = 0; i + n < prompt.size(); ++i) {
      if (!std::equal(tail, generated.end(), prompt.begin() + static_cast<std::ptrdiff_t>(i))) continue;
      if (i + n >= position) {
        chosen = i + n;
        break;
      }
      earlier = i + n;
    }
    if (!chosen) chosen = earlier;
    if (!chosen) continue;
    position = *chosen;
    const std::size_t end = std::min(prompt.size(), *chosen + static_cast<std::size_t>(maxDraft));
    return std::vector<TokenId>(prompt.begin() + static_cast<std::ptrdiff_t>(*chosen),
                                prompt.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return {};
}

std::string runGeneration(const GenerationInput& input, CleanupMetrics& metrics) {
  ModelRuntime& runtime = input.runtime;
  const std::set<TokenId> stop = runtime.stopTokens();
  const std::vector<TokenId>& prompt = input.prompt;
  const MonoTime start = input.clock.now();

  std::size_t done = 0;
  while (prompt.size() - done > kChunk) {
    // A long prompt is stopped between its chunks too.
    if (input.cancelled && input.cancelled()) {
      metrics.promptMs = wholeMilliseconds(start, input.clock.now());
      return {};
    }
    runtime.forward(input.cache, slice(prompt, done, done + kChunk), ModelRuntime::Outputs::none);
    done += kChunk;
  }
  TokenId current = runtime.forward(input.cache, slice(prompt, done, prompt.size()), ModelRuntime::Outputs::last).at(0);
  metrics.promptMs = wholeMilliseconds(start, input.clock.now());
  const MonoTime generationStart = input.clock.now();

  std::vector<TokenId> generated;
  std::size_t lookupPosition = 0;
  int streak = 0;
  const int maxTokens = input.maxTokens;
  if (maxTokens > 0) {
    while (!stop.contains(current) && !(input.cancelled && input.cancelled())) {
      generated.push_back(current);
      const int allowed = std::min(maxTokens - static_cast<int>(generated.size()),
                                   streak < kStreakForLongDrafts ? 1 : kLongDraft);
      const std::vector<TokenId> draft = lookupDraft(generated, prompt, lookupPosition, allowed);
      std::vector<TokenId> batch{current};
      batch.insert(batch.end(), draft.begin(), draft.end());
      const std::vector<TokenId> predictions = runtime.forward(input.cache, batch, ModelRuntime::Outputs::all);
      std::size_t accepted = 0;
      while (accepted < draft.size() && draft[accepted] == predictions[accepted] &&
             !stop.contains(predictions[accepted]))
        ++accepted;
      generated.insert(generated.end(), draft.begin(), draft.begin() + static_cast<std::ptrdiff_t>(accepted));
      // The cache keeps the current token and the accepted proposals only.
      if (accepted < draft.size()) runtime.trim(input.cache, static_cast<int>(draft.size() - accepted));
      current = predictions[accepted];
      metrics.draftedTokens += static_cast<std::int64_t>(draft.size());
      metrics.acceptedTokens += static_cast<std::int64_t>(accepted);
      metrics.forwardPasses += 1;
      streak = (!draft.empty() && accepted == draft.size()) ? streak + 1 : 0;
      if (static_cast<int>(generated.size()) >= maxTokens) break;
    }
  }
  metrics.generatedTokens = static_cast<std::int64_t>(generated.size());
  metrics.generateMs = wholeMilliseconds(generationStart, input.clock.now());
  return runtime.decode(generated);
}

std::string plainGeneration(const GenerationInput& input, CleanupMetrics& metrics) {
  ModelRuntime& runtime = input.runtime;
  const std::set<TokenId> stop = runtime.stopTokens();
  const MonoTime start = input.clock.now();
  TokenId current = runtime.forward(input.cache, input.prompt, ModelRuntime::Outputs::last).at(0);
  metrics.promptMs = wholeMilliseconds(start, input.clock.now());
  const MonoTime generationStart = input.clock.now();
  std::vector<TokenId> generated;
  while (static_cast<int>(generated.size()) < input.maxTokens && !stop.contains(current) &&
         !(input.cancelled && input.cancelled())) {
    generated.push_back(current);
    if (static_cast<int>(generated.size()) == input.maxTokens) break;
    const TokenId next = current;
    current = runtime.forward(input.cache, std::span<const TokenId>(&next, 1), ModelRuntime::Outputs::last).at(0);
  }
  metrics.generatedTokens = static_cast<std::int64_t>(generated.size());
  metrics.generateMs = wholeMilliseconds(generationStart, input.clock.now());
  return runtime.decode(generated);
}

std::vector<std::pair<int, double>> benchmarkForward(ModelRuntime& runtime, int contextTokens,
                                                     const std::vector<int>& draftLengths, int repeats,
                                                     const MonotonicClock& clock) {
  auto sequence = runtime.newSequence();
  if (!sequence) return {};
  std::vector<std::pair<int, double>> timings;
  try {
    std::vector<TokenId> context(static_cast<std::size_t>(std::max(contextTokens, 0)));
    for (std::size_t i = 0; i < context.size(); ++i) context[i] = static_cast<TokenId>(i % 5000 + 100);
    runtime.forward(*sequence, context, ModelRuntime::Outputs::last);
    for (int length : draftLengths) {
      std::vector<TokenId> draft(static_cast<std::size_t>(std::max(length, 0)));
      for (std::size_t i = 0; i < draft.size(); ++i) draft[i] = static_cast<TokenId>(200 + i);
      auto forwardAndTrim = [&] {
        runtime.forward(*sequence, draft, ModelRuntime::Outputs::all);
        runtime.trim(*sequence, length);
      };
      for (int i = 0; i < 3; ++i) forwardAndTrim();
      const MonoTime begin = clock.now();
      for (int i = 0; i < repeats; ++i) forwardAndTrim();
      const double whole = static_cast<double>(wholeMilliseconds(begin, clock.now()));
      timings.emplace_back(length, repeats > 0 ? whole / repeats : 0.0);
    }
  } catch (...) {
    timings.clear();
  }
  runtime.release(*sequence);
  return timings;
}

}  // namespace talvenor
