#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "core/base/serial_worker.h"

namespace talvenor {
namespace {

TEST(SerialWorker, RunsJobsOneAtATimeInOrderOffTheCallingThread) {
  std::vector<int> order;
  std::thread::id workerId;
  {
    SerialWorker worker("engine");
    for (int i = 0; i < 50; ++i)
      worker.submit([&, i] {
        order.push_back(i);  // no lock: jobs never overlap
        workerId = std::this_thread::get_id();
      });
    worker.waitUntilIdle();
    EXPECT_EQ(order.size(), 50u);
  }
  for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<size_t>(i)], i);
  EXPECT_NE(workerId, std::this_thread::get_id());
}

TEST(SerialWorker, ResultsComeBackThroughTheMainQueue) {
  ManualQueue main;
  SerialWorker worker("engine");
  int got = 0;
  worker.submit<int>([] { return 6 * 7; }, main, [&](int v) { got = v; });
  worker.waitUntilIdle();
  EXPECT_EQ(got, 0) << "not delivered until the main queue runs";
  main.runReady();
  EXPECT_EQ(got, 42);
}

TEST(SerialWorker, AJobThatThrowsEndsNeitherTheProgramNorTheJobsBehindIt) {
  SerialWorker worker("engine");
  bool ranAfter = false;
  worker.submit([] { throw std::runtime_error("model file vanished"); });
  worker.submit([] { throw 7; });
  worker.submit([&] { ranAfter = true; });
  worker.waitUntilIdle();
  EXPECT_TRUE(ranAfter);
}

TEST(SerialWorker, DestructionFinishesSubmittedJobs) {
  std::atomic<int> done{0};
  {
    SerialWorker worker("engine");
    for (int i = 0; i < 5; ++i)
      worker.submit([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        done++;
      });
  }
  EXPECT_EQ(done.load(), 5);
}

}  // namespace
}  // namespace talvenor
