#include <gtest/gtest.h>

#include <iomanip>
#include <thread>

#include "core/base/main_queue.h"

namespace talvenor {
namespace {

TEST(ManualQueue, RunsDelayedTasksInDueOrderWithPostOrderForTies) {
  ManualQueue q;
  std::vector<std::string> ran;
  q.postAfter(Seconds(2.5), [&] { ran.push_back("banner off"); });
  q.postAfter(Seconds(0.3), [&] { ran.push_back("hold"); });
  q.postAfter(Seconds(0.3), [&] { ran.push_back("hold 2"); });
  q.post([&] { ran.push_back("now"); });
  q.runReady();
  EXPECT_EQ(ran, std::vector<std::string>{"now"});
  q.advance(Seconds(0.299));
  EXPECT_EQ(ran.size(), 1u);
  q.advance(Seconds(0.001));
  EXPECT_EQ(ran, (std::vector<std::string>{"now", "hold", "hold 2"}));
  q.advance(Seconds(10));
  EXPECT_EQ(ran.back(), "banner off");
  EXPECT_EQ(q.pendingCount(), 0u);
}

// runReady goes on with what the tasks post; runPosted stops at what was
// posted when it was called, so the state between two steps can be seen.
TEST(ManualQueue, RunPostedLeavesWhatItsTasksPostForTheNextCall) {
  ManualQueue q;
  std::vector<std::string> ran;
  q.postAfter(Seconds(1), [&] { ran.push_back("later"); });
  q.post([&] {
    ran.push_back("read");
    q.post([&] { ran.push_back("merge"); });
  });
  q.runPosted();
  EXPECT_EQ(ran, std::vector<std::string>{"read"});
  EXPECT_EQ(q.pendingCount(), 2u);
  q.runReady();
  EXPECT_EQ(ran, (std::vector<std::string>{"read", "merge"}));
}

TEST(ManualQueue, CancelledTaskNeverRuns) {
  ManualQueue q;
  int runs = 0;
  TaskHandle h = q.postAfter(Seconds(1), [&] { runs++; });
  q.postAfter(Seconds(1), [&] { runs += 10; });
  h.cancel();
  EXPECT_EQ(q.pendingCount(), 1u);
  q.advance(Seconds(5));
  EXPECT_EQ(runs, 10);
  EXPECT_TRUE(h.isCancelled());
}

TEST(ManualQueue, ClockShowsEachTaskItsDueTime) {
  ManualQueue q;
  std::vector<long long> seen;
  q.postAfter(Seconds(0.4), [&] {
    seen.push_back(wholeMilliseconds(MonoTime{0}, q.now()));
    // A task may schedule the next one; it runs within the same advance.
    q.postAfter(Seconds(0.4), [&] { seen.push_back(wholeMilliseconds(MonoTime{0}, q.now())); });
  });
  q.advance(Seconds(1));
  EXPECT_EQ(seen, (std::vector<long long>{400, 800}));
  EXPECT_EQ(wholeMilliseconds(MonoTime{0}, q.now()), 1000);
}

TEST(ManualQueue, ReplacingATimerCancelsTheOldOne) {
  ManualQueue q;
  std::string shown = "first";
  TaskHandle timer = q.postAfter(Seconds(2.5), [&] { shown = "idle after first"; });
  q.advance(Seconds(1));
  timer.cancel();
  shown = "second";
  timer = q.postAfter(Seconds(2.5), [&] { shown = "idle after second"; });
  q.advance(Seconds(2));
  EXPECT_EQ(shown, "second");
  q.advance(Seconds(0.5));
  EXPECT_EQ(shown, "idle after second");
}

// Engines answer from their worker threads while the test runs the queue.
TEST(ManualQueue, TasksPostedFromOtherThreadsAreAllRunOnce) {
  ManualQueue q;
  int ran = 0;  // touched only by the tasks, which run on this thread
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t)
    posters.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) q.post([&] { ++ran; });
    });
  while (ran < 8000) {
    q.runReady();
    std::this_thread::yield();
  }
  for (auto& t : posters) t.join();
  q.runReady();
  EXPECT_EQ(ran, 8000);
  EXPECT_EQ(q.pendingCount(), 0u);
}

TEST(ReferenceDate, RoundTripsThroughSeconds) {
  auto t = fromReferenceDate(0);
  EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count(), 978307200);
  EXPECT_DOUBLE_EQ(secondsSinceReferenceDate(fromReferenceDate(787654321.5)), 787654321.5);
}

// A store file read and written again keeps every date of these decades bit
// for bit (time points hold nanoseconds, finer than a double's last bit
// there), also dates before the reference date.
TEST(ReferenceDate, StoredNumbersComeBackExactly) {
  for (double s : {794523412.1234567, 794523412.9999999, 86400.25, -31536000.123456789, 1234567890.0000002}) {
    EXPECT_EQ(secondsSinceReferenceDate(fromReferenceDate(s)), s) << std::setprecision(17) << s;
  }
}

}  // namespace
}  // namespace talvenor
