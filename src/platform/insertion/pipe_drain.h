#pragma once
// A read of what we serve is over only once the reader has the bytes. A
// toolkit that sees the clipboard change before it has read to the end
// gives the read up and asks the new owner (GTK3 does): so after the last
// byte is written, the pipe stays open until the reader has taken them all
// or closed its end, and only then does the reader get the end of the data.
#include <poll.h>
#include <sys/ioctl.h>

#include <chrono>

namespace talvenor {

// False when `limitSeconds` passed with bytes still unread.
inline bool awaitReaderTook(int fd, double limitSeconds) {
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(limitSeconds));
  while (true) {
    int queued = 0;
    // Not a pipe (a socket), or no count to be had: nothing to wait for.
    if (::ioctl(fd, FIONREAD, &queued) != 0 || queued <= 0) return true;
    pollfd pfd{fd, 0, 0};
    if (::poll(&pfd, 1, 1) > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
  }
}

}  // namespace talvenor
