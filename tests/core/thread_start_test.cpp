// Threads started by the program's one helper: their own signal stack and
// name, and what their work throws logged once and handed to the waiter.
#include "core/base/thread_start.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <stdexcept>

#include "core/base/errors.h"
#include "core/base/main_queue.h"
#include "support/log_capture.h"

namespace talvenor {
namespace {

TEST(StartThread, TheThreadHasItsOwnSignalStackAndName) {
  stack_t stack{};
  char name[16] = {};
  startThread("encoder part", [&] {
    ::sigaltstack(nullptr, &stack);
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
  }).join();
  EXPECT_EQ(stack.ss_flags & SS_DISABLE, 0);
  // Room for the crash handler's record (more than a sanitizer's own stack).
  EXPECT_GE(stack.ss_size, std::max<size_t>(SIGSTKSZ, 64 * 1024));
  EXPECT_STREQ(name, "encoder part");
}

// Whatever is thrown, the waiter gets that very exception and the log one
// line with its type and none of its message.
TEST(StartThread, WhatTheWorkThrowsIsLoggedOnceAndHandedToTheWaiter) {
  struct Case {
    std::function<void()> work;
    std::string logged;
  };
  const std::vector<Case> cases{
      {[] { throw std::runtime_error("Frau Becker, Befund vom Montag"); },
       "scan: ended by an exception (std::runtime_error)"},
      {[] { throw CleanupError::unavailable("Frau Becker"); },
       "scan: ended by an exception (talvenor::CleanupError)"},
      {[] { throw 7; }, "scan: ended by an exception (int)"},
  };
  for (const auto& c : cases) {
    testing::LogCapture log;
    std::exception_ptr handed;
    bool finished = false;
    startThread(
        "scan",
        [&] {
          c.work();
          finished = true;
        },
        [&](const std::exception_ptr& error) { handed = error; })
        .join();
    EXPECT_FALSE(finished);
    ASSERT_TRUE(handed) << c.logged;
    EXPECT_EQ(log.messages(), std::vector<std::string>{c.logged});
    try {
      std::rethrow_exception(handed);
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("Becker"), std::string::npos);  // the same exception, message and all
    } catch (const CleanupError& e) {
      EXPECT_EQ(e.localizedDescription(), "Frau Becker");
    } catch (int value) {
      EXPECT_EQ(value, 7);
    }
  }
}

TEST(StartThread, WorkThatFinishesIsNotReportedAsFailed) {
  testing::LogCapture log;
  bool failed = false;
  int result = 0;
  startThread("sum", [&] { result = 2 + 3; }, [&](const std::exception_ptr&) { failed = true; }).join();
  EXPECT_EQ(result, 5);
  EXPECT_FALSE(failed);
  EXPECT_TRUE(log.messages().empty());
}

// Whoever waited for detached work may then take down what it reaches: the
// wait ends only after the work's failure path has run and what the work
// held is gone.
TEST(DetachedWork, ItsWaitEndsOnlyAfterTheFailurePathAndWhatTheWorkHeld) {
  struct Held {
    std::function<void()> atEnd;
    ~Held() {
      if (atEnd) atEnd();
    }
  };
  for (const bool inFailurePath : {true, false}) {
    SCOPED_TRACE(inFailurePath ? "the failure path" : "what the work held");
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> done{false};
    auto last = [released, &done] {
      released.wait();
      done = true;
    };
    auto held = std::make_shared<Held>();
    if (!inFailurePath) held->atEnd = last;
    startDetached(
        "part", [held] { throw std::runtime_error("the owner went away"); },
        [inFailurePath, last](const std::exception_ptr&) {
          if (inFailurePath) last();
        });
    held.reset();
    EXPECT_FALSE(waitForDetachedWork(std::chrono::seconds(1))) << "still counted while its last step runs";
    release.set_value();
    ASSERT_TRUE(waitForDetachedWork(std::chrono::minutes(1)));
    EXPECT_TRUE(done);
  }
}

// At the program's end, detached work that waits on the network is told to
// stop and is waited for; its answer, and any later one, no longer reaches
// the main queue, which goes with main.
TEST(DetachedWork, TheEndCutsWaitsShortAndClosesTheMainQueueToLateAnswers) {
  ManualQueue queue;
  std::atomic<bool> stopped{false};
  startDetached("send", [&queue, &stopped] {
    // A request that would wait a long time for a server.
    programEnding().sleepFor(std::chrono::minutes(10));
    stopped = true;
    postFromDetachedWork(queue, [] {});
  });
  postFromDetachedWork(queue, [] {});
  EXPECT_EQ(queue.pendingCount(), 1u) << "before the end an answer is posted";
  EXPECT_TRUE(finishDetachedWork(std::chrono::minutes(5)));
  EXPECT_TRUE(stopped);
  EXPECT_TRUE(programEnding().isCancelled());
  EXPECT_EQ(queue.pendingCount(), 2u) << "its answer came while the queue was still there";
  postFromDetachedWork(queue, [] {});
  EXPECT_EQ(queue.pendingCount(), 2u) << "nothing reaches the queue once the program has ended";
}

// The end is not for ever: work started after it (a later run in the same
// process) gets a token that is not cancelled, and its answers reach the
// queue, until the next end cuts it short in turn.
TEST(DetachedWork, WorkStartedAfterAnEndRunsAndAnswersUntilTheNextEnd) {
  ASSERT_TRUE(finishDetachedWork(std::chrono::minutes(5)));  // an earlier end in this process
  ManualQueue queue;
  std::promise<bool> cancelledAtStart;
  auto atStart = cancelledAtStart.get_future();
  std::atomic<bool> cutShort{false};
  startDetached("later", [&] {
    cancelledAtStart.set_value(programEnding().isCancelled());
    postFromDetachedWork(queue, [] {});
    cutShort = programEnding().sleepFor(std::chrono::minutes(10));
  });
  EXPECT_FALSE(atStart.get()) << "a later start was handed the earlier end";
  EXPECT_FALSE(programEnding().isCancelled());
  for (int i = 0; i < 6000 && queue.pendingCount() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(queue.pendingCount(), 1u) << "the answer of a later start was dropped";
  EXPECT_TRUE(finishDetachedWork(std::chrono::minutes(5)));
  EXPECT_TRUE(cutShort);
  postFromDetachedWork(queue, [] {});
  EXPECT_EQ(queue.pendingCount(), 1u) << "the queue is closed again after the second end";
}

}  // namespace
}  // namespace talvenor
