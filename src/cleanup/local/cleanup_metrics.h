#pragma once
// The figures of one local clean-up request, as the engine measures them and
// the evaluation prints them.
#include <cstdint>

namespace talvenor {

struct CleanupMetrics {
  std::int64_t promptTokens = 0;
  std::int64_t cachedTokens = 0;
  std::int64_t generatedTokens = 0;
  std::int64_t promptMs = 0;
  std::int64_t generateMs = 0;
  std::int64_t draftedTokens = 0;
  std::int64_t acceptedTokens = 0;
  std::int64_t forwardPasses = 0;
  bool operator==(const CleanupMetrics&) const = default;
};

}  // namespace talvenor
