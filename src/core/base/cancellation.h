#pragma once
// Cooperative cancellation for work on other threads: a source cancels, the
// work's token sees it, and sleeps on the token end early.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace talvenor {

class CancellationToken {
 public:
  CancellationToken();  // a token that is never cancelled
  bool isCancelled() const;
  // Sleeps on the monotonic clock; returns early when cancelled. Returns true
  // when the sleep was cut short.
  bool sleepFor(std::chrono::duration<double> seconds) const;

 private:
  friend class CancellationSource;
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool cancelled = false;
  };
  explicit CancellationToken(std::shared_ptr<State> s) : state_(std::move(s)) {}
  std::shared_ptr<State> state_;
};

class CancellationSource {
 public:
  CancellationSource();
  void cancel();
  bool isCancelled() const;
  CancellationToken token() const;

 private:
  std::shared_ptr<CancellationToken::State> state_;
};

// Sleeps the given seconds without tolerance; when the sleep ends (normally
// or cut short) and the token is cancelled, returns without running the
// action; otherwise runs it.
void sleepThenRun(double seconds, const CancellationToken& token, const std::function<void()>& action);

}  // namespace talvenor
