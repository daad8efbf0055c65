#pragma once
// Tells when the application read what we pasted, for back ends whose
// clipboard serves our own items (data control, X11): the clipboard thread
// reports when every read of a served type begins and ends, and a read that
// came after the paste keys started is the application's. The old clipboard
// then goes back only once that read is over and no other read is open or
// came for a short while (a read given up and asked again), however busy
// the application was.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/base/main_queue.h"
#include "platform/insertion/clipboard_access.h"

namespace talvenor {

class PasteReadWatch {
 public:
  explicit PasteReadWatch(MainQueue& queue);
  ~PasteReadWatch();
  PasteReadWatch(const PasteReadWatch&) = delete;
  PasteReadWatch& operator=(const PasteReadWatch&) = delete;

  // For the clipboard thread: call with every read of a served item.
  ServeHook serveHook();

  // Main thread. Before the first key of a script.
  void keysStarting();
  // Runs `then` once a read that came after the keys started has ended,
  // no read is open and none came for kQuiet; or after `limit`. `wasRead`
  // tells which; a read still open at the limit does not count, since the
  // application has not got the text yet.
  void whenRead(Seconds limit, std::function<void()> then);
  bool wasRead() const { return wasRead_; }

  // Reads of one paste come in a burst (one type, sometimes a second, or a
  // type asked again after a read given up); the restore waits until it is over.
  static constexpr Seconds kQuiet{0.15};

 private:
  struct Shared {
    std::atomic<std::uint64_t> reads{0};
    std::atomic<std::uint64_t> ended{0};
    std::atomic<std::int64_t> open{0};
  };
  void onRead();
  void finish(bool read);
  bool readEnded() const;

  MainQueue& queue_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::shared_ptr<char> life_ = std::make_shared<char>();
  std::uint64_t atKeys_ = 0;
  std::uint64_t endedAtKeys_ = 0;
  std::function<void()> waiter_;
  TaskHandle limit_;
  TaskHandle quiet_;
  bool wasRead_ = true;
};

}  // namespace talvenor
