#pragma once
// A write to a pipe whose reader may go away (a clipboard reader that gave
// up): EPIPE (or a short count) for the caller, never SIGPIPE for the
// process. The signal is held back on this thread for the write and a
// pending one is taken.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace talvenor {

inline ssize_t writeWithoutSigpipe(int fd, const void* data, std::size_t size) {
  sigset_t pipeSet, old;
  sigemptyset(&pipeSet);
  sigaddset(&pipeSet, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSet, &old);
  const ssize_t put = ::write(fd, data, size);
  const int saved = errno;
  // A write that filled part of its bytes before the reader went raises the
  // signal too, and returns the part.
  if (put < 0 ? saved == EPIPE : static_cast<std::size_t>(put) < size) {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipeSet, nullptr, &zero) == SIGPIPE) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return put;
}

}  // namespace talvenor
