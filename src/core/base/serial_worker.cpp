#include "core/base/serial_worker.h"

#include <exception>

#include "core/base/thread_start.h"

namespace talvenor {

SerialWorker::SerialWorker(std::string name) : name_(std::move(name)) {
  thread_ = startThread(
      name_, [this] { run(); }, [this](const std::exception_ptr&) { abandon(); });
}

SerialWorker::~SerialWorker() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SerialWorker::submit(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (gone_) return;
    jobs_.push_back(std::move(job));
  }
  changed_.notify_all();
}

void SerialWorker::waitUntilIdle() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return gone_ || (jobs_.empty() && !busy_); });
}

void SerialWorker::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;  // stopping, nothing left
      job = std::move(jobs_.front());
      jobs_.pop_front();
      busy_ = true;
    }
    // A job reports its own failures; one that escapes must not end the
    // program or the jobs queued behind it.
    runGuarded(name_, job);
    {
      std::lock_guard lock(mutex_);
      busy_ = false;
    }
    changed_.notify_all();
  }
}

void SerialWorker::abandon() {
  // The thread is gone: nothing queued will run, and no one waits for it.
  {
    std::lock_guard lock(mutex_);
    gone_ = true;
    jobs_.clear();
    busy_ = false;
  }
  changed_.notify_all();
}

}  // namespace talvenor
