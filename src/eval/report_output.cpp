#include "eval/report_output.h"

#include <cmath>

namespace talvenor::eval {

void ReportOutput::print(std::string_view text) {
  std::lock_guard lock(mutex_);
  out_ << text << '\n';
  out_.flush();
}

std::int64_t wholePercent(double similarity) {
  const double percent = similarity * 100.0;
  if (!std::isfinite(percent)) return 0;
  return static_cast<std::int64_t>(std::trunc(percent));
}

}  // namespace talvenor::eval
