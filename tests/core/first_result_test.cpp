#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/base/cancellation.h"
#include "core/base/errors.h"
#include "core/base/first_result.h"

namespace talvenor {
namespace {

TEST(FirstResult, FirstDeliveryWinsForEarlierAndLaterWaiters) {
  FirstResult<int> box;
  std::vector<std::pair<int, int>> resumed;  // (waiter, value)
  box.wait([&](const int& v) { resumed.emplace_back(1, v); });
  box.wait([&](const int& v) { resumed.emplace_back(2, v); });
  EXPECT_TRUE(resumed.empty()) << "a wait before the delivery suspends";
  EXPECT_TRUE(box.deliver(7));
  EXPECT_FALSE(box.deliver(9));
  box.wait([&](const int& v) { resumed.emplace_back(3, v); });
  EXPECT_EQ(resumed, (std::vector<std::pair<int, int>>{{1, 7}, {2, 7}, {3, 7}}));
  EXPECT_EQ(box.get(), 7);
}

TEST(FirstResult, ConcurrentDeliveriesResumeEveryWaiterExactlyOnce) {
  FirstResult<int> box;
  std::atomic<int> resumes{0};
  std::atomic<int> winners{0};
  for (int i = 0; i < 16; ++i) box.wait([&](const int&) { resumes++; });
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      if (box.deliver(i)) winners++;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(winners.load(), 1);
  EXPECT_EQ(resumes.load(), 16);
}

TEST(FirstResult, BlockingGetWaitsForADeliveryFromAnotherThread) {
  FirstResult<std::string> box;
  std::thread t([&] { box.deliver("late"); });
  EXPECT_EQ(box.get(), "late");
  t.join();
}

TEST(RaceAgainstTimeLimit, WorkThatFinishesFirstWins) {
  std::string r = raceAgainstTimeLimit<std::string>([](const CancellationToken&) { return std::string("done"); }, 5.0,
                                                    std::string("timeout"));
  EXPECT_EQ(r, "done");
}

TEST(RaceAgainstTimeLimit, LostRaceCancelsTheWork) {
  auto cancelledSeen = std::make_shared<std::atomic<bool>>(false);
  auto finished = std::make_shared<FirstResult<bool>>();
  std::string r = raceAgainstTimeLimit<std::string>(
      [cancelledSeen, finished](const CancellationToken& token) {
        // Slow work that notices it lost.
        bool cut = token.sleepFor(std::chrono::seconds(10));
        cancelledSeen->store(cut && token.isCancelled());
        finished->deliver(true);
        return std::string("too late");
      },
      0.05, std::string("timeout"));
  EXPECT_EQ(r, "timeout");
  finished->get();
  EXPECT_TRUE(cancelledSeen->load());
}

// The work throws: the caller gets the work's error at once (not the time
// limit's value, and the program goes on).
TEST(RaceAgainstTimeLimit, WhatTheWorkThrowsReachesTheCaller) {
  try {
    raceAgainstTimeLimit<std::string>(
        [](const CancellationToken&) -> std::string { throw CleanupError::unavailable("model gone"); }, 60.0,
        std::string("timeout"));
    ADD_FAILURE() << "no error reached the caller";
  } catch (const CleanupError& error) {
    EXPECT_EQ(error.localizedDescription(), "model gone");
  }
}

TEST(SleepThenRun, RunsTheActionAfterTheSleep) {
  CancellationSource source;
  bool ran = false;
  sleepThenRun(0.01, source.token(), [&] { ran = true; });
  EXPECT_TRUE(ran);
}

TEST(SleepThenRun, CancelledDuringTheSleepSkipsTheAction) {
  CancellationSource source;
  std::atomic<bool> ran{false};
  auto start = std::chrono::steady_clock::now();
  std::thread t([&] { sleepThenRun(30.0, source.token(), [&] { ran = true; }); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  source.cancel();
  t.join();
  EXPECT_FALSE(ran.load());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "the sleep is cut short";
}

TEST(CleanupErrorTest, DescriptionIsTheMessageUnchanged) {
  EXPECT_EQ(CleanupError::unavailable("Apple Intelligence is not available.").localizedDescription(),
            "Apple Intelligence is not available.");
  EXPECT_EQ(CleanupError::unavailable("").localizedDescription(), "");
  EXPECT_EQ(CleanupError::unavailable("x").kind(), CleanupError::Kind::unavailable);
}

}  // namespace
}  // namespace talvenor
