#pragma once
// How core code schedules work on the main thread: `post` runs a task soon,
// `postAfter` after a delay and returns a handle that cancels it. The program
// uses the Qt event loop; tests use ManualQueue with virtual time.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/base/clock.h"

namespace talvenor {

class TaskHandle {
 public:
  TaskHandle() = default;
  void cancel() {
    if (flag_) flag_->store(true);
  }
  bool isCancelled() const { return flag_ && flag_->load(); }
  bool valid() const { return static_cast<bool>(flag_); }

  static TaskHandle make() {
    TaskHandle h;
    h.flag_ = std::make_shared<std::atomic<bool>>(false);
    return h;
  }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

class MainQueue {
 public:
  virtual ~MainQueue() = default;
  // Safe to call from any thread.
  virtual void post(std::function<void()> task) = 0;
  virtual TaskHandle postAfter(Seconds delay, std::function<void()> task) = 0;
};

// A main-thread queue whose time moves only when the test says so. Tasks due
// at the same moment run in the order they were posted; a cancelled task
// never runs. It is also the monotonic clock of the code under test.
class ManualQueue final : public MainQueue, public MonotonicClock {
 public:
  void post(std::function<void()> task) override;
  TaskHandle postAfter(Seconds delay, std::function<void()> task) override;
  MonoTime now() const override;

  // Runs every task due now, including those they post for now.
  void runReady();
  // Runs only the tasks due now that were posted before the call: what they
  // or a worker post meanwhile waits, so that a test sees the state between.
  void runPosted();
  // Moves time forward, running each task at its due time in order.
  void advance(Seconds by);
  // Runs tasks in time order until none is left or `limit` tasks ran.
  void runAll(int limit = 100000);

  // Tasks waiting to run, cancelled ones left out.
  size_t pendingCount() const;

 private:
  struct Entry {
    MonoTime due;
    std::uint64_t seq;
    std::function<void()> task;
    TaskHandle handle;
  };
  bool runNextDue(MonoTime until, std::uint64_t postedBefore = UINT64_MAX);

  // Workers post their answers from their own threads; the test runs them.
  mutable std::mutex mutex_;
  MonoTime now_{0};
  std::uint64_t seq_ = 0;
  std::vector<Entry> entries_;
};

}  // namespace talvenor
