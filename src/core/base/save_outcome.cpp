/*
 * Keeps a map of failing parts and posts a notice to the main queue when it changes. recordWrite
 * leads to written or failed, which edit the map under the mutex and call tell after releasing it,
 * because tell locks the same mutex.
 */
#include "core/base/save_outcome.h"

#include "core/base/json_io.h"

namespace talvenor {

void SaveOutcome::reportOn(MainQueue& queue, std::function<void()> changed) {
  bool failing;
  {
    std::lock_guard lock(mutex_);
    queue_ = &queue;
    changed_ = std::move(changed);
    failing = !failures_.empty();
  }
  // A write that failed before anyone listened is told as well.
  if (failing) tell();
}

void SaveOutcome::written(const std::string& part) {
  {
    std::lock_guard lock(mutex_);
    // A part that was not failing changes nothing, so ordinary successful writes post no notice.
    if (failures_.erase(part) == 0) return;
  }
  tell();
}

bool SaveOutcome::failed(const std::string& part, const std::string& cause) {
  {
    std::lock_guard lock(mutex_);
    // try_emplace leaves an existing cause in place for comparison: the same cause twice returns
    // true, then false, and notifies once.
    auto [it, added] = failures_.try_emplace(part, cause);
    if (!added) {
      if (it->second == cause) return false;
      it->second = cause;
    }
  }
  tell();
  return true;
}

std::optional<std::string> SaveOutcome::failure() const {
  std::lock_guard lock(mutex_);
  if (failures_.empty()) return std::nullopt;
  return failures_.begin()->second;
}

std::optional<std::string> SaveOutcome::failure(const std::string& part) const {
  std::lock_guard lock(mutex_);
  const auto it = failures_.find(part);
  if (it == failures_.end()) return std::nullopt;
  return it->second;
}

std::vector<std::string> SaveOutcome::failingParts() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> parts;
  for (const auto& [part, cause] : failures_) parts.push_back(part);
  return parts;
}

bool SaveOutcome::recordWrite(bool ok, const std::string& error, int errorNumber, const std::string& part) {
  if (ok) {
    written(part);
    return false;
  }
  return failed(part, saveFailureCause(errorNumber, error));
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
    // The task may run after this object is gone; life_ has then expired and no member is touched.
    if (!life.lock()) return;
    std::function<void()> changed;
    {
      std::lock_guard lock(mutex_);
      // The listener is read when the task runs, so a replaced one is not called, and it runs
      // outside the lock so that it can ask for failure().
      changed = changed_;
    }
    if (changed) changed();
  });
}

}  // namespace talvenor
