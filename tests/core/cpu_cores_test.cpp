#include "core/base/cpu_cores.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <string>
#include <thread>

namespace talvenor {
namespace {

// The count follows the CPUs the caller may run on, not the machine's total:
// a process pinned to fewer CPUs must not start more compute threads.
TEST(PhysicalCores, CountsOnlyTheAllowedCpus) {
  const int all = countPhysicalCores();
  EXPECT_GE(all, 1);
  EXPECT_LE(all, static_cast<int>(std::thread::hardware_concurrency()));

  cpu_set_t saved;
  ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
  int first = 0;
  while (!CPU_ISSET(first, &saved)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const int pinned = countPhysicalCores();
  ASSERT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  EXPECT_EQ(pinned, 1);
  EXPECT_EQ(countPhysicalCores(), all);
}

}  // namespace
}  // namespace talvenor

namespace talvenor {
namespace {

// Two readings of /proc/stat 100 ticks apart per CPU. CPUs 0 and 1 are the
// two hyper-threads of core 0, CPUs 2 and 3 cores 1 and 2.
constexpr const char* kBefore =
    "cpu  400 0 0 400 0 0 0 0 0 0\n"
    "cpu0 100 0 0 100 0 0 0 0 0 0\n"
    "cpu1 100 0 0 100 0 0 0 0 0 0\n"
    "cpu2 100 0 0 100 0 0 0 0 0 0\n"
    "cpu3 100 0 0 100 0 0 0 0 0 0\n"
    "intr 12345 0 0\n";

std::string after(int cpu0Busy, int cpu1Busy, int cpu2Busy, int cpu3Busy, int cpu3Nice = 0) {
  auto line = [](int n, int busy, int nice) {
    return "cpu" + std::to_string(n) + " " + std::to_string(100 + busy) + " " + std::to_string(nice) + " 0 " +
           std::to_string(200 - busy - nice) + " 0 0 0 0 0 0\n";
  };
  return "cpu  0 0 0 0 0 0 0 0 0 0\n" + line(0, cpu0Busy, 0) + line(1, cpu1Busy, 0) + line(2, cpu2Busy, 0) +
         line(3, cpu3Busy, cpu3Nice);
}

const CoreMap kCores{{0, {0, 0}}, {1, {0, 0}}, {2, {0, 1}}, {3, {0, 2}}};

TEST(IdleCores, CountsCoresThatOtherWorkLeavesFree) {
  struct Case {
    const char* what;
    std::string later;
    int idle;
  };
  const Case cases[] = {
      {"all idle", after(0, 0, 0, 0), 3},
      {"one hyper-thread busy takes its whole core", after(0, 90, 0, 0), 2},
      {"two cores busy", after(0, 0, 95, 80), 1},
      {"light background work does not count", after(20, 10, 40, 5), 3},
      {"lowered-priority work gives way", after(0, 0, 0, 0, 95), 3},
      {"everything busy", after(100, 100, 100, 100), 0},
  };
  const auto before = parseCpuTimes(kBefore);
  for (const auto& c : cases) {
    EXPECT_EQ(idleCores(before, parseCpuTimes(c.later), kCores), c.idle) << c.what;
  }
}

TEST(IdleCores, ReadsOnlyTheNumberedCpuLines) {
  const auto table = parseCpuTimes(kBefore);
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table.at(2).busy, 100u);
  EXPECT_EQ(table.at(2).total, 200u);
  // A CPU missing from a reading (taken offline) is not counted as busy.
  EXPECT_EQ(idleCores(table, parseCpuTimes("cpu0 190 0 0 110 0 0 0 0\n"), kCores), 2);
}

// On this machine: the answer stays within 1 and the limit, and a caller
// gets at least one thread even when the limit is 0.
TEST(IdleCores, JobThreadsStayWithinTheLimit) {
  const int limit = physicalCoreCount();
  const int threads = threadsForJob(limit);
  EXPECT_GE(threads, 1);
  EXPECT_LE(threads, limit);
  EXPECT_EQ(threadsForJob(0), 1);
}

}  // namespace
}  // namespace talvenor
