#include "core/base/cpu_cores.h"

#include <gtest/gtest.h>
#include <sched.h>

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
