#pragma once
// Readiness of file descriptors on the main thread: key sources and other
// platform readers hand their descriptor here and are called back on the main
// thread whenever it can be read. The program watches through the Qt event
// loop; tests call the readers directly.
#include <functional>

namespace talvenor {

class FdWatcher {
 public:
  virtual ~FdWatcher() = default;
  // `readable` runs on the main thread each time `fd` can be read without
  // blocking, until `unwatch`. One callback per descriptor.
  virtual void watch(int fd, std::function<void()> readable) = 0;
  virtual void unwatch(int fd) = 0;
};

}  // namespace talvenor
