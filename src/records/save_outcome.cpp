#include "records/save_outcome.h"

namespace talvenor {

void SaveOutcome::reportOn(MainQueue& queue, std::function<void()> changed) {
  bool failing;
  {
    std::lock_guard lock(mutex_);
    queue_ = &queue;
    changed_ = std::move(changed);
    failing = failure_.has_value();
  }
  // A write that failed before anyone listened is told as well.
  if (failing) tell();
}

void SaveOutcome::written() {
  {
    std::lock_guard lock(mutex_);
    if (!failure_) return;
    failure_.reset();
  }
  tell();
}

bool SaveOutcome::failed(const std::string& cause) {
  {
    std::lock_guard lock(mutex_);
    if (failure_ == cause) return false;
    failure_ = cause;
  }
  tell();
  return true;
}

std::optional<std::string> SaveOutcome::failure() const {
  std::lock_guard lock(mutex_);
  return failure_;
}

void SaveOutcome::tell() {
  MainQueue* queue;
  {
    std::lock_guard lock(mutex_);
    queue = queue_;
  }
  if (!queue) return;
  std::weak_ptr<char> life = life_;
  queue->post([this, life] {
    if (!life.lock()) return;
    std::function<void()> changed;
    {
      std::lock_guard lock(mutex_);
      changed = changed_;
    }
    if (changed) changed();
  });
}

}  // namespace talvenor
