#pragma once
// Sums of counters that come from files and other computers: a stored or
// received value may be anything a 64-bit integer holds, and such a sum
// stops at the largest (or smallest) value instead of overflowing.
#include <cstdint>
#include <limits>

namespace talvenor {

inline std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// a += b, stopping at the limits.
inline void addSaturating(std::int64_t& a, std::int64_t b) { a = saturatingAdd(a, b); }

}  // namespace talvenor
