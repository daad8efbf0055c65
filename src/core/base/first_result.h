#pragma once
// A one-shot box: the first of several racing tasks delivers the result and
// every waiter resumes with it; later deliveries are dropped.
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/base/cancellation.h"
#include "core/base/thread_start.h"

namespace talvenor {

template <class T>
class FirstResult {
 public:
  using Waiter = std::function<void(const T&)>;

  // True when this delivery was the first. Waiters resume in arrival order,
  // outside the lock.
  bool deliver(T value) {
    std::vector<Waiter> taken;
    {
      std::lock_guard lock(lock_);
      if (result_) return false;
      result_ = std::move(value);
      taken.swap(waiting_);
    }
    delivered_.notify_all();
    for (auto& w : taken) w(*result_);
    return true;
  }

  // Resumes the waiter with the result: at once when it is there, else at
  // the first delivery.
  void wait(Waiter waiter) {
    {
      std::lock_guard lock(lock_);
      if (!result_) {
        waiting_.push_back(std::move(waiter));
        return;
      }
    }
    waiter(*result_);
  }

  // Blocks the calling thread until the first delivery.
  T get() {
    std::unique_lock lock(lock_);
    delivered_.wait(lock, [&] { return result_.has_value(); });
    return *result_;
  }

  bool hasResult() const {
    std::lock_guard lock(lock_);
    return result_.has_value();
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable delivered_;
  std::optional<T> result_;  // never replaced once set
  std::vector<Waiter> waiting_;
};

// Races `work` against a time limit on two threads and returns whichever
// finishes first: the work's value, or `timeoutValue` after `limitSeconds`.
// The loser is cancelled through its token and its delivery dropped. What
// the work throws first is thrown here.
template <class T>
T raceAgainstTimeLimit(std::function<T(const CancellationToken&)> work, double limitSeconds, T timeoutValue) {
  struct Outcome {
    std::optional<T> value;
    std::exception_ptr error;
  };
  auto box = std::make_shared<FirstResult<Outcome>>();
  CancellationSource workCancel;
  CancellationSource timerCancel;
  auto failed = [box](CancellationSource other) {
    return [box, other](const std::exception_ptr& error) mutable {
      if (box->deliver(Outcome{std::nullopt, error})) other.cancel();
    };
  };
  startDetached(
      "time limit",
      [box, workCancel, timerCancel, limitSeconds, timeoutValue]() mutable {
        sleepThenRun(limitSeconds, timerCancel.token(), [&] {
          if (box->deliver(Outcome{std::move(timeoutValue), nullptr})) workCancel.cancel();
        });
      },
      failed(workCancel));
  startDetached(
      "timed work",
      [box, workCancel, timerCancel, work = std::move(work)]() mutable {
        T value = work(workCancel.token());
        if (box->deliver(Outcome{std::move(value), nullptr})) timerCancel.cancel();
      },
      failed(timerCancel));
  Outcome outcome = box->get();
  if (outcome.error) std::rethrow_exception(outcome.error);
  return std::move(*outcome.value);
}

}  // namespace talvenor
