#include "support/full_disk.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace talvenor::testing {

FullDisk::FullDisk() { mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=4m,mode=0700") == 0; }

FullDisk::~FullDisk() {
  if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

bool FullDisk::fill() {
  const auto filler = dir_.path() / ".filler";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::vector<char> block(4096, 'x');
  bool full = false;
  // Whole pages first, then single bytes, until the file system refuses.
  for (std::size_t size : {block.size(), std::size_t{1}}) {
    while (true) {
      const ssize_t n = ::write(fd, block.data(), size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        full = errno == ENOSPC;
        break;
      }
    }
  }
  ::close(fd);
  return full;
}

void FullDisk::makeRoom() {
  std::error_code ec;
  std::filesystem::remove(dir_.path() / ".filler", ec);
}

}  // namespace talvenor::testing
