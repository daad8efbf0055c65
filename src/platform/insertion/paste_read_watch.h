#pragma once
// Tells when the application read what we pasted, for back ends whose
// clipboard serves our own items (data control, X11): the clipboard thread
// reports every read of a served type, and a read that came after the paste
// keys started is the application's. The old clipboard then goes back only
// once that read is over, however busy the application was.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/base/main_queue.h"

namespace talvenor {

class PasteReadWatch {
 public:
  explicit PasteReadWatch(MainQueue& queue);
  ~PasteReadWatch();
  PasteReadWatch(const PasteReadWatch&) = delete;
  PasteReadWatch& operator=(const PasteReadWatch&) = delete;

  // For the clipboard thread: call with the type of every read of a served item.
  std::function<void(const std::string& type)> serveHook();

  // Main thread. Before the first key of a script.
  void keysStarting();
  // Runs `then` once a read came after the keys started and the reads went
  // quiet, or after `limit`; `wasRead` tells which.
  void whenRead(Seconds limit, std::function<void()> then);
  bool wasRead() const { return wasRead_; }

  // Reads of one paste come in a burst (one type, sometimes a second);
  // the restore waits until it is over.
  static constexpr Seconds kQuiet{0.15};

 private:
  struct Shared {
    std::atomic<std::uint64_t> reads{0};
  };
  void onRead();
  void finish(bool read);

  MainQueue& queue_;
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::shared_ptr<char> life_ = std::make_shared<char>();
  std::uint64_t atKeys_ = 0;
  std::function<void()> waiter_;
  TaskHandle limit_;
  TaskHandle quiet_;
  bool wasRead_ = true;
};

}  // namespace talvenor
