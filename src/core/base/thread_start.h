#pragma once
// Threads of the program start here. Each gets a signal stack of its own, so
// that one that runs out of stack still leaves a crash record, and a name the
// system shows. What its work throws never ends the program: it is logged
// once (the exception's type only, as a message may carry the user's words)
// and, where a caller waits for the work, handed to that caller's failure
// path, so that the caller neither waits for ever nor takes it for success.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "core/base/cancellation.h"

namespace talvenor {

// Logs that the work named `name` ended by `error`.
void logThreadException(std::string_view name, const std::exception_ptr& error) noexcept;

// Runs `work` on the calling thread. What it throws is logged and passed to
// `failed` (a callable taking std::exception_ptr); false then.
template <class Work, class Failed>
bool runGuarded(std::string_view name, Work& work, Failed& failed) noexcept {
  std::exception_ptr error;
  try {
    work();
    return true;
  } catch (...) {
    error = std::current_exception();
  }
  logThreadException(name, error);
  try {
    failed(error);
  } catch (...) {
    logThreadException(name, std::current_exception());
  }
  return false;
}

// Nothing waits for the work: its exception is only logged.
struct NoWaiter {
  void operator()(const std::exception_ptr&) const {}
};

template <class Work>
bool runGuarded(std::string_view name, Work& work) noexcept {
  NoWaiter none;
  return runGuarded(name, work, none);
}

namespace thread_internal {
// Own signal stack and system name for the calling thread.
void beginProgramThread(const std::string& name) noexcept;
// The count of detached work still running. Begins answers the round of
// work it counts in: a start after the end of a round opens the next one.
std::uint64_t detachedWorkBegins() noexcept;
void detachedWorkEnds() noexcept;
// Marks the calling thread as detached work of `round`.
void enterDetachedWork(std::uint64_t round) noexcept;
}  // namespace thread_internal

// Starts `work` on a new thread of the program's own. `failed` reports an
// exception of the work to whoever waits for it, on the work's thread.
template <class Work, class Failed = NoWaiter>
std::thread startThread(std::string name, Work work, Failed failed = {}) {
  return std::thread([name = std::move(name), work = std::move(work), failed = std::move(failed)]() mutable {
    thread_internal::beginProgramThread(name);
    runGuarded(name, work, failed);
  });
}

// Starts `work` on a thread nobody joins: it may run on after whoever
// started it is gone, so it holds copies of what it uses. The program waits
// for such work at its end (waitForDetachedWork), before it takes down what
// the work may still reach: the pipeline, and the patterns of its rules.
template <class Work, class Failed = NoWaiter>
void startDetached(std::string name, Work work, Failed failed = {}) {
  const std::uint64_t round = thread_internal::detachedWorkBegins();
  struct Ends {
    ~Ends() { thread_internal::detachedWorkEnds(); }
  };
  try {
    std::thread([name = std::move(name), work = std::move(work), failed = std::move(failed), round]() mutable {
      // The count drops last: after the failure path has run and after what
      // the work holds is gone, so that whoever waited for it may then take
      // down what these reach.
      Ends ends;
      thread_internal::beginProgramThread(name);
      thread_internal::enterDetachedWork(round);
      Work ownWork = std::move(work);
      Failed ownFailed = std::move(failed);
      runGuarded(name, ownWork, ownFailed);
    }).detach();
  } catch (...) {
    thread_internal::detachedWorkEnds();
    throw;
  }
}

// Waits, at most `bound`, until no detached work runs; false when some still
// does.
bool waitForDetachedWork(std::chrono::milliseconds bound);

class MainQueue;

// Cancelled once the program ends: detached work that waits on the network
// hands this to its requests, so that the end does not wait for a server.
// Work started after an end (a later run in the same process) gets a fresh
// token; elsewhere it is the token of the latest start.
CancellationToken programEnding();

// Posts the answer of detached work to the main queue, unless the program
// has ended: the queue lives on main's stack, and work that outlived the
// wait at the end must not reach it.
void postFromDetachedWork(MainQueue& queue, std::function<void()> task);

// The program's end for detached work: cancels `programEnding`, waits at
// most `bound` for the work to end, then closes the main queue to it. False
// when some work still runs. Work started afterwards counts in a new round,
// with its own token and an open queue; what outlived this end stays shut out.
bool finishDetachedWork(std::chrono::milliseconds bound);

}  // namespace talvenor
