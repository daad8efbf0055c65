/*
 * Holds tasks in an unsorted list and runs them on the calling thread in virtual time. Each run
 * method loops over runNextDue, which takes one entry, moves the clock to its due time and calls
 * it; the methods differ in the time limit and sequence mark they pass.
 */
#include "core/base/main_queue.h"

#include <algorithm>

namespace talvenor {

void ManualQueue::post(std::function<void()> task) { postAfter(Seconds(0), std::move(task)); }

MonoTime ManualQueue::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

TaskHandle ManualQueue::postAfter(Seconds delay, std::function<void()> task) {
  TaskHandle handle = TaskHandle::make();
  if (delay.count() < 0) delay = Seconds(0);
  std::lock_guard lock(mutex_);
  entries_.push_back({now_ + std::chrono::duration_cast<MonoTime>(delay), seq_++, std::move(task), handle});
  return handle;
}

bool ManualQueue::runNextDue(MonoTime until, std::uint64_t postedBefore) {
  Entry entry{};
  {
    std::lock_guard lock(mutex_);
    auto best = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->due > until || it->seq >= postedBefore) continue;
      // Equal due times fall back to the lower seq, which keeps posting order although the list is
      // unsorted.
      if (best == entries_.end() || it->due < best->due || (it->due == best->due && it->seq < best->seq)) best = it;
    }
    if (best == entries_.end()) return false;
    entry = std::move(*best);
    entries_.erase(best);
    // An overdue entry leaves the clock alone, so running it never turns time back.
    if (entry.due > now_) now_ = entry.due;
  }
  // Outside the lock: the task may post.
  if (!entry.handle.isCancelled()) entry.task();
  return true;
}

void ManualQueue::runReady() {
  while (runNextDue(now())) {
  }
}

void ManualQueue::runPosted() {
  std::uint64_t mark;
  {
    std::lock_guard lock(mutex_);
    mark = seq_;
  }
  while (runNextDue(now(), mark)) {
  }
}

void ManualQueue::advance(Seconds by) {
  // The end is fixed first. From 0, advancing 10 s runs a task due at 4, and one it posts with a 3
  // s delay runs at 7 in the same call.
  const MonoTime until = now() + std::chrono::duration_cast<MonoTime>(by);
  while (runNextDue(until)) {
  }
  std::lock_guard lock(mutex_);
  now_ = until;
}

void ManualQueue::runAll(int limit) {
  for (int i = 0; i < limit; ++i) {
    if (!runNextDue(MonoTime::max())) return;
  }
}

size_t ManualQueue::pendingCount() const {
  std::lock_guard lock(mutex_);
  return static_cast<size_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.handle.isCancelled(); }));
}

}  // namespace talvenor
