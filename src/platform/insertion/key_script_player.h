#pragma once
// Plays a key script on the main queue: each event goes to `post`, each pause
// becomes a delayed task, so the main thread stays free between keystrokes.
// Pauses are kept against the script's own schedule, so that the lateness of
// one timer is not added to every keystroke after it; a pause is shortened
// to make up for lateness by at most half its length.
#include <functional>
#include <memory>

#include "core/base/clock.h"
#include "core/base/main_queue.h"
#include "platform/insertion/insertion_backend.h"

namespace talvenor {

void playOnQueue(MainQueue& queue, const MonotonicClock& clock, KeyScript script,
                 std::function<void(const KeyEvent&)> post, std::function<void()> done);

// Plays the script for a back end on the system clock: `post(owner, event)`
// for each event and `finish(owner)` once at the end, both only while the
// back end lives; `done` runs either way.
template <class Owner, class Post, class Finish>
void playFor(MainQueue& queue, std::weak_ptr<Owner> owner, KeyScript script, Post post, Finish finish,
             std::function<void()> done) {
  static const SystemMonotonicClock clock;
  playOnQueue(
      queue, clock, std::move(script),
      [owner, post](const KeyEvent& event) {
        if (auto o = owner.lock()) post(*o, event);
      },
      [owner, finish, done = std::move(done)] {
        if (auto o = owner.lock()) finish(*o);
        if (done) done();
      });
}

}  // namespace talvenor
