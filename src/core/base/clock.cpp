#include "core/base/clock.h"

namespace talvenor {

MonoTime SystemMonotonicClock::now() const {
  return std::chrono::duration_cast<MonoTime>(std::chrono::steady_clock::now().time_since_epoch());
}

std::chrono::system_clock::time_point SystemWallClock::now() const { return std::chrono::system_clock::now(); }

long long wholeMilliseconds(MonoTime from, MonoTime to) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(to - from).count();
}

namespace {
constexpr double kReferenceDateUnix = 978307200.0;  // 2001-01-01 00:00:00 UTC
}

double secondsSinceReferenceDate(std::chrono::system_clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count() - kReferenceDateUnix;
}

std::chrono::system_clock::time_point fromReferenceDate(double seconds) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds + kReferenceDateUnix)));
}

}  // namespace talvenor
