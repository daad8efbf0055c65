#pragma once
#include <cstdint>

namespace talvenor {

// The limit professional secrecy sets on the dictation history: whether new
// dictations are recorded at all, and for how many days a recorded one stays.
struct SecrecyPolicy {
  bool keepsHistory = false;
  std::int64_t days = 0;
  friend bool operator==(const SecrecyPolicy&, const SecrecyPolicy&) = default;
};

}  // namespace talvenor
