#include "core/base/clock.h"

#include <cmath>

namespace talvenor {

MonoTime SystemMonotonicClock::now() const {
  return std::chrono::duration_cast<MonoTime>(std::chrono::steady_clock::now().time_since_epoch());
}

std::chrono::system_clock::time_point SystemWallClock::now() const { return std::chrono::system_clock::now(); }

long long wholeMilliseconds(MonoTime from, MonoTime to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

namespace {
constexpr long long kReferenceDateUnix = 978307200;  // 2001-01-01 00:00:00 UTC
// The time points of the system clock (nanoseconds in 64 bits) end in 2262.
constexpr double kLargestStoredDate = 7.0e9;
}

// Whole seconds and the fraction are converted apart, so that a stored number
// survives the way through a time point unchanged (the sum in one double
// would lose the last bits of a date near the present).
double secondsSinceReferenceDate(std::chrono::system_clock::time_point t) {
  using namespace std::chrono;
  const auto sinceReference = duration_cast<nanoseconds>(t.time_since_epoch()) - seconds(kReferenceDateUnix);
  auto whole = duration_cast<seconds>(sinceReference);
  auto rest = sinceReference - whole;
  if (rest.count() < 0) {
    whole -= seconds(1);
    rest += seconds(1);
  }
  return static_cast<double>(whole.count()) + static_cast<double>(rest.count()) / 1e9;
}

std::chrono::system_clock::time_point fromReferenceDate(double seconds) {
  using namespace std::chrono;
  const double whole = std::floor(seconds);
  const auto rest = static_cast<long long>(std::llround((seconds - whole) * 1e9));
  const auto sinceReference = std::chrono::seconds(static_cast<long long>(whole)) + nanoseconds(rest);
  return system_clock::time_point(
      duration_cast<system_clock::duration>(sinceReference + std::chrono::seconds(kReferenceDateUnix)));
}

std::optional<std::chrono::system_clock::time_point> storedReferenceDate(double seconds) {
  if (!std::isfinite(seconds) || std::fabs(seconds) > kLargestStoredDate) return std::nullopt;
  return fromReferenceDate(seconds);
}

}  // namespace talvenor
