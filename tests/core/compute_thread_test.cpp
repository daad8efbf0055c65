#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/base/compute_thread.h"
#include "core/base/cpu_cores.h"

namespace talvenor {
namespace {

// The engines rely on this: whoever calls, the work runs on one thread, so
// that the math library keeps a single pool of compute threads.
TEST(ComputeThread, WorkFromManyThreadsRunsOnOneOtherThreadAndReturnsAfterIt) {
  std::mutex mutex;
  std::set<std::thread::id> ran;
  int finished = 0;
  std::vector<std::thread> callers;
  for (int i = 0; i < 8; ++i) {
    callers.emplace_back([&] {
      for (int k = 0; k < 20; ++k) {
        bool done = false;
        runOnComputeThread([&] {
          std::lock_guard lock(mutex);
          ran.insert(std::this_thread::get_id());
          done = true;
        });
        // The call returns only once the work has run.
        EXPECT_TRUE(done);
        std::lock_guard lock(mutex);
        ++finished;
      }
    });
  }
  for (auto& t : callers) t.join();
  EXPECT_EQ(finished, 160);
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_NE(*ran.begin(), std::this_thread::get_id());
  EXPECT_FALSE(onComputeThread());
}

TEST(ComputeThread, PassesFailuresBackAndRunsNestedWorkAtOnce) {
  EXPECT_THROW(runOnComputeThread([] { throw std::runtime_error("engine failed"); }), std::runtime_error);
  // Still serving after a failure; work that asks again from the compute
  // thread itself runs in place instead of waiting for itself.
  bool inner = false;
  runOnComputeThread([&] {
    EXPECT_TRUE(onComputeThread());
    runOnComputeThread([&] { inner = true; });
  });
  EXPECT_TRUE(inner);
}

// A job's thread count reads the cores over at least the window since the
// last job ended, never over a shorter time that would say little.
TEST(ComputeThread, AJobsThreadsComeFromAtLeastTheWindowAfterThePreviousJob) {
  for (int limit : {1, 3, 64}) {
    std::chrono::steady_clock::time_point ended;
    runOnComputeThread([&] { ended = std::chrono::steady_clock::now(); });
    const int threads = threadsForComputeJob(limit);
    EXPECT_GE(std::chrono::steady_clock::now() - ended, kJobWindow) << limit;
    EXPECT_GE(threads, 1);
    EXPECT_LE(threads, limit);
  }
  EXPECT_EQ(threadsForComputeJob(0), 1);
}

}  // namespace
}  // namespace talvenor
