#pragma once
// Readable findings in test failures.
#include <ostream>

#include "services/services.h"

namespace talvenor {

inline void PrintTo(const CorrectionObserver::Finding& finding, std::ostream* os) {
  *os << "{" << finding.changedWords << ",";
  for (const auto& [before, after] : finding.replacements) *os << " (" << before << " > " << after << ")";
  *os << " }";
}

}  // namespace talvenor
