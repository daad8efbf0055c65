#pragma once
// How a store's last write to disk went, for the windows and the notices:
// the store's writer thread reports each write, the main thread hears of a
// change through its queue. A store that could not write keeps its changes
// in memory and says why until a later write succeeds.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/base/main_queue.h"

namespace talvenor {

class SaveOutcome {
 public:
  // Main thread, once: `changed` runs on that queue after the outcome changed.
  void reportOn(MainQueue& queue, std::function<void()> changed);

  // Writer thread. `failed` answers whether this is a new failure or cause
  // (worth a log line; a retry that fails the same way is not).
  void written();
  bool failed(const std::string& cause);

  // Any thread: why the newest write failed, in the user's words; none while
  // everything is on disk.
  std::optional<std::string> failure() const;
  bool failing() const { return failure().has_value(); }

 private:
  void tell();

  mutable std::mutex mutex_;
  std::optional<std::string> failure_;
  MainQueue* queue_ = nullptr;
  std::function<void()> changed_;
  std::shared_ptr<char> life_ = std::make_shared<char>(0);
};

}  // namespace talvenor
