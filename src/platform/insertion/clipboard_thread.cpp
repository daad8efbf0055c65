#include "platform/insertion/clipboard_thread.h"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>

#include "core/base/thread_start.h"

namespace talvenor {

ClipboardThread::ClipboardThread() {
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

ClipboardThread::~ClipboardThread() {
  stop();
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

void ClipboardThread::start(std::function<void()> turn) {
  thread_ = startThread(
      "clipboard",
      [this, turn = std::move(turn)] {
        while (true) {
          turn();
          std::lock_guard lock(mutex_);
          if (ended_) break;
        }
        abandon();
      },
      [this](const std::exception_ptr&) { abandon(); });
}

void ClipboardThread::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
  if (thread_.joinable()) thread_.join();
}

void ClipboardThread::wake() {
  if (wake_[1] < 0) return;
  char c = 1;
  [[maybe_unused]] auto n = ::write(wake_[1], &c, 1);
}

void ClipboardThread::drainWake() {
  char buffer[64];
  while (wake_[0] >= 0 && ::read(wake_[0], buffer, sizeof buffer) > 0) {
  }
}

void ClipboardThread::markStopping() {
  std::lock_guard lock(mutex_);
  stopping_ = true;
}

bool ClipboardThread::runJobs() {
  std::deque<std::function<void(bool)>> jobs;
  bool stop = false;
  {
    std::lock_guard lock(mutex_);
    stop = stopping_;
    jobs.swap(jobs_);
    if (stop) ended_ = true;
  }
  for (auto& job : jobs) job(true);
  return !stop;
}

void ClipboardThread::abandon() {
  std::deque<std::function<void(bool)>> jobs;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    ended_ = true;
    jobs.swap(jobs_);
  }
  for (auto& job : jobs) job(false);
}

void ClipboardThread::call(std::function<void()> job) {
  std::mutex doneMutex;
  std::condition_variable doneChanged;
  bool done = false;
  {
    std::lock_guard lock(mutex_);
    if (stopping_ || ended_) return;
    jobs_.push_back([&](bool run) {
      // A job that throws fails as one that could not read or write.
      if (run) runGuarded("clipboard", job);
      std::lock_guard l(doneMutex);
      done = true;
      doneChanged.notify_all();
    });
  }
  wake();
  std::unique_lock lock(doneMutex);
  doneChanged.wait(lock, [&] { return done; });
}

}  // namespace talvenor
