#pragma once
#include "core/base/main_queue.h"

namespace talvenor {

// The main-thread queue on the Qt event loop. Posting works from any thread;
// delayed tasks use precise timers.
class QtMainQueue final : public MainQueue {
 public:
  void post(std::function<void()> task) override;
  TaskHandle postAfter(Seconds delay, std::function<void()> task) override;
};

}  // namespace talvenor
