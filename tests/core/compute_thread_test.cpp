#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/base/compute_thread.h"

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

}  // namespace
}  // namespace talvenor
