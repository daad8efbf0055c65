#include "core/base/thread_start.h"

#include <cxxabi.h>
#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <typeinfo>

#include "core/base/log.h"
#include "core/base/main_queue.h"
#include "core/base/signal_stack.h"

namespace talvenor {
namespace {

// Never destroyed: detached work may end after main.
struct DetachedWork {
  std::mutex lock;
  std::condition_variable ended;
  int running = 0;
  // A round of work runs from its first start to the end that closes it;
  // `ending` belongs to the current round. Guarded by `lock`.
  std::uint64_t round = 1;
  CancellationSource ending;
  // Held while an answer is posted, so that closing waits for a post under way.
  std::mutex posting;
  std::uint64_t closedThrough = 0;  // rounds up to this one are closed
};
DetachedWork& detachedWork() {
  static auto* work = new DetachedWork;
  return *work;
}

std::string typeName(const std::type_info* type) {
  if (!type) return "unknown exception";
  int status = 0;
  char* name = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name ? name : type->name();
  std::free(name);
  return out;
}

// The round of the detached work running on this thread; 0 elsewhere.
thread_local std::uint64_t threadRound = 0;
thread_local CancellationToken threadEnding;

std::uint64_t roundOfCaller(DetachedWork& work) {
  if (threadRound != 0) return threadRound;
  std::lock_guard lock(work.lock);
  return work.round;
}

}  // namespace

void logThreadException(std::string_view name, const std::exception_ptr& error) noexcept {
  try {
    const std::type_info* type = nullptr;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      type = &typeid(e);  // the dynamic type
    } catch (...) {
      type = abi::__cxa_current_exception_type();
    }
    appLog().error("%{public}s: ended by an exception (%{public}s)", std::string(name), typeName(type));
  } catch (...) {
    // Nothing more can be said without the log.
  }
}

namespace thread_internal {

void beginProgramThread(const std::string& name) noexcept {
  useOwnSignalStack();
  // The system keeps 15 bytes of a thread's name.
  char shortName[16] = {};
  name.copy(shortName, sizeof shortName - 1);
  ::pthread_setname_np(::pthread_self(), shortName);
}

std::uint64_t detachedWorkBegins() noexcept {
  auto& work = detachedWork();
  std::lock_guard lock(work.lock);
  ++work.running;
  std::lock_guard posting(work.posting);
  if (work.closedThrough >= work.round) {
    ++work.round;
    work.ending = CancellationSource();
  }
  return work.round;
}

void enterDetachedWork(std::uint64_t round) noexcept {
  auto& work = detachedWork();
  std::lock_guard lock(work.lock);
  threadRound = round;
  // The round's token, or a cancelled one when its end has come already.
  if (round == work.round) {
    threadEnding = work.ending.token();
  } else {
    CancellationSource over;
    over.cancel();
    threadEnding = over.token();
  }
}

void detachedWorkEnds() noexcept {
  auto& work = detachedWork();
  {
    std::lock_guard lock(work.lock);
    --work.running;
  }
  work.ended.notify_all();
}

}  // namespace thread_internal

bool waitForDetachedWork(std::chrono::milliseconds bound) {
  auto& work = detachedWork();
  std::unique_lock lock(work.lock);
  return work.ended.wait_for(lock, bound, [&] { return work.running == 0; });
}

CancellationToken programEnding() {
  if (threadRound != 0) return threadEnding;
  auto& work = detachedWork();
  std::lock_guard lock(work.lock);
  return work.ending.token();
}

void postFromDetachedWork(MainQueue& queue, std::function<void()> task) {
  auto& work = detachedWork();
  const std::uint64_t round = roundOfCaller(work);
  std::lock_guard lock(work.posting);
  if (round <= work.closedThrough) return;
  queue.post(std::move(task));
}

bool finishDetachedWork(std::chrono::milliseconds bound) {
  auto& work = detachedWork();
  std::uint64_t round = 0;
  {
    std::lock_guard lock(work.lock);
    round = work.round;
    work.ending.cancel();
  }
  const bool ended = waitForDetachedWork(bound);
  std::lock_guard lock(work.posting);
  work.closedThrough = std::max(work.closedThrough, round);
  return ended;
}

}  // namespace talvenor
