#pragma once
#include <chrono>
#include <optional>

namespace talvenor {

using Seconds = std::chrono::duration<double>;
// Time on a monotonic clock, counted from an arbitrary start.
using MonoTime = std::chrono::nanoseconds;

class MonotonicClock {
 public:
  virtual ~MonotonicClock() = default;
  virtual MonoTime now() const = 0;
};

class WallClock {
 public:
  virtual ~WallClock() = default;
  virtual std::chrono::system_clock::time_point now() const = 0;
};

class SystemMonotonicClock final : public MonotonicClock {
 public:
  MonoTime now() const override;
};

class SystemWallClock final : public WallClock {
 public:
  std::chrono::system_clock::time_point now() const override;
};

// A wall clock whose time the test sets.
class ManualWallClock final : public WallClock {
 public:
  explicit ManualWallClock(std::chrono::system_clock::time_point t = {}) : now_(t) {}
  std::chrono::system_clock::time_point now() const override { return now_; }
  void set(std::chrono::system_clock::time_point t) { now_ = t; }
  void advance(Seconds s) { now_ += std::chrono::duration_cast<std::chrono::system_clock::duration>(s); }

 private:
  std::chrono::system_clock::time_point now_;
};

// Whole milliseconds between two monotonic times, as the log lines write them.
long long wholeMilliseconds(MonoTime from, MonoTime to);

// Seconds since 2001-01-01 00:00:00 UTC, the date form of the store files.
double secondsSinceReferenceDate(std::chrono::system_clock::time_point t);
std::chrono::system_clock::time_point fromReferenceDate(double seconds);
// The same for a number read from a file or a setting: none when it is not
// finite or lies beyond the times the program can hold (about 1700 to 2250).
std::optional<std::chrono::system_clock::time_point> storedReferenceDate(double seconds);

}  // namespace talvenor
