/*
 * A mutex-guarded ledger of sent key events: sent appends, take matches and removes, and both
 * first drop expired entries from the front. Nothing is noted while the watcher count is zero.
 */
#include "core/base/own_key_events.h"

#include <algorithm>

namespace talvenor {

OwnKeyEvents& OwnKeyEvents::shared() {
  static OwnKeyEvents ledger;
  return ledger;
}

// The caller holds mutex_. Stopping at the first young entry relies on entries being appended in
// time order; one exactly 5 s old stays.
void OwnKeyEvents::dropExpired(MonoTime now) {
  const auto lifetime = std::chrono::duration_cast<MonoTime>(kLifetime);
  while (!entries_.empty() && now - entries_.front().at > lifetime) entries_.pop_front();
}

void OwnKeyEvents::startWatching() {
  std::lock_guard lock(mutex_);
  ++watchers_;
}

void OwnKeyEvents::stopWatching() {
  std::lock_guard lock(mutex_);
  if (--watchers_ <= 0) {
    watchers_ = 0;
    entries_.clear();
  }
}

void OwnKeyEvents::sent(std::uint16_t keycode, bool press, MonoTime now) {
  std::lock_guard lock(mutex_);
  if (watchers_ == 0) return;
  dropExpired(now);
  entries_.push_back({keycode, press, now});
}

bool OwnKeyEvents::take(std::uint16_t keycode, bool press, MonoTime now) {
  std::lock_guard lock(mutex_);
  dropExpired(now);
  // Searching from the front uses up the oldest match, so two equal presses need two takes.
  auto it = std::find_if(entries_.begin(), entries_.end(),
                         [&](const Entry& e) { return e.keycode == keycode && e.press == press; });
  if (it == entries_.end()) return false;
  entries_.erase(it);
  return true;
}

bool OwnKeyEvents::empty() const {
  std::lock_guard lock(mutex_);
  return entries_.empty();
}

}  // namespace talvenor
