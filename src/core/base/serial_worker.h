#pragma once
// One thread and a queue: the jobs of an engine run one after another, in the
// order they were submitted, and their results come back on the main thread.
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/base/main_queue.h"

namespace talvenor {

class SerialWorker {
 public:
  explicit SerialWorker(std::string name);
  // Finishes the jobs already submitted, then stops the thread.
  ~SerialWorker();
  SerialWorker(const SerialWorker&) = delete;
  SerialWorker& operator=(const SerialWorker&) = delete;

  void submit(std::function<void()> job);

  // Runs `work` on the worker and hands its result to `done` on the main queue.
  template <class T>
  void submit(std::function<T()> work, MainQueue& mainQueue, std::function<void(T)> done) {
    submit([work = std::move(work), &mainQueue, done = std::move(done)]() mutable {
      auto value = std::make_shared<T>(work());
      mainQueue.post([done = std::move(done), value]() mutable { done(std::move(*value)); });
    });
  }

  // Blocks until every job submitted so far has run.
  void waitUntilIdle();
  bool onWorkerThread() const { return std::this_thread::get_id() == thread_.get_id(); }
  const std::string& name() const { return name_; }

 private:
  void run();
  void abandon();

  std::string name_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::function<void()>> jobs_;
  bool busy_ = false;
  bool stopping_ = false;
  bool gone_ = false;  // the thread ended by an exception
  std::thread thread_;
};

}  // namespace talvenor
