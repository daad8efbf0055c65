// A program that installs the crash handler and then crashes the way its
// second argument says, for the crash handler's test.
#include <pthread.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "core/base/thread_start.h"
#include "support/crash_handler.h"

namespace {

// Kept out of line so that the record's stack names a frame of this program.
// An address in the unmapped first page, but not null: the sanitizers'
// null check would end the program before the fault.
[[gnu::noinline]] void writeToUnmappedPage(volatile int* where) { *where = 1; }

// Recursion without end: each frame holds a buffer the compiler must keep.
[[gnu::noinline]] int overflow(int depth) {
  volatile char frame[4096];
  frame[depth % sizeof frame] = static_cast<char>(depth);
  return overflow(depth + 1) + frame[0];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  talvenor::installCrashHandler(argv[1], "9.9.9 (42)");
  if (std::strcmp(argv[2], "abort") == 0) std::abort();
  if (std::strcmp(argv[2], "segv") == 0) writeToUnmappedPage(reinterpret_cast<volatile int*>(std::uintptr_t{64}));
  if (std::strcmp(argv[2], "fpe") == 0) std::raise(SIGFPE);
  if (std::strcmp(argv[2], "worker-overflow") == 0) {
    // A thread started as the program starts its workers.
    talvenor::startThread("overflow", [] { overflow(0); }).join();
  }
  if (std::strcmp(argv[2], "library-thread-overflow") == 0) {
    // Started as a library starts its threads, past the program's helper.
    std::thread([] { overflow(0); }).join();
  }
  if (std::strcmp(argv[2], "pthread-overflow") == 0) {
    pthread_t thread;
    if (pthread_create(
            &thread, nullptr, [](void*) -> void* { return reinterpret_cast<void*>(static_cast<std::intptr_t>(overflow(0))); },
            nullptr) != 0)
      return 3;
    pthread_join(thread, nullptr);
  }
  return 0;
}
