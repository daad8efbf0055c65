#include "core/base/thread_start.h"

#include <cxxabi.h>
#include <pthread.h>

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
  CancellationSource ending;
  // Held while an answer is posted, so that closing waits for a post under way.
  std::mutex posting;
  bool closed = false;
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

void detachedWorkBegins() noexcept {
  auto& work = detachedWork();
  std::lock_guard lock(work.lock);
  ++work.running;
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

CancellationToken programEnding() { return detachedWork().ending.token(); }

void postFromDetachedWork(MainQueue& queue, std::function<void()> task) {
  auto& work = detachedWork();
  std::lock_guard lock(work.posting);
  if (work.closed) return;
  queue.post(std::move(task));
}

bool finishDetachedWork(std::chrono::milliseconds bound) {
  auto& work = detachedWork();
  work.ending.cancel();
  const bool ended = waitForDetachedWork(bound);
  std::lock_guard lock(work.posting);
  work.closed = true;
  return ended;
}

}  // namespace talvenor
