#pragma once
// How many cores the process may compute on: the physical cores among the
// CPUs it is allowed to run on. Hyper-threads share one core's arithmetic
// units, so the engines' compute threads gain nothing beyond this count.
#include <chrono>
#include <map>
#include <string_view>
#include <utility>

namespace talvenor {

// At least 1. Reads the CPU topology once; falls back to the number of
// allowed CPUs where the topology is not published.
int physicalCoreCount();
// The same, counted afresh (the affinity may have changed).
int countPhysicalCores();

}  // namespace talvenor

// ---- Cores that other work keeps busy ----

namespace talvenor {

// One CPU's time from /proc/stat, in clock ticks. Work of lowered priority
// (nice) counts as idle: it gives way to the engines at once.
struct CpuTimes {
  unsigned long long busy = 0;
  unsigned long long total = 0;
};
using CpuTimesTable = std::map<int, CpuTimes>;
// CPU number → (package, core) of the CPUs the process may run on.
using CoreMap = std::map<int, std::pair<long, long>>;

// The per-CPU lines of /proc/stat ("cpuN user nice system idle …").
CpuTimesTable parseCpuTimes(std::string_view procStat);
CoreMap allowedCoreMap();
// The physical cores none of whose CPUs was busy more than half the time
// between the two readings (a CPU missing from either counts as idle).
int idleCores(const CpuTimesTable& before, const CpuTimesTable& after, const CoreMap& cores);

// A reading of every CPU's time at one moment. Compute threads waiting for
// each other at every step run at the pace of the slowest: a thread on a
// core that other work holds stalls them all, so a job starts no more
// threads than there are idle cores.
class CoreLoadSample {
 public:
  static CoreLoadSample take();
  // Idle physical cores since the reading, at least 1 and at most `limit`;
  // first waits until `window` has passed since it.
  int idleCoresSince(std::chrono::milliseconds window, int limit) const;
  std::chrono::steady_clock::time_point at() const { return at_; }

 private:
  CpuTimesTable times_;
  std::chrono::steady_clock::time_point at_;
};

// Long enough for a few scheduler ticks, short beside any job it sizes.
inline constexpr std::chrono::milliseconds kJobWindow{25};

// The threads for a job that starts now: a reading over a short window.
int threadsForJob(int limit);

}  // namespace talvenor
