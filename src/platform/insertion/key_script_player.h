#pragma once
// Plays a key script on the main queue: each event goes to `post`, each pause
// becomes a delayed task, so the main thread stays free between keystrokes.
// Pauses are kept against the script's own schedule, so that the lateness of
// one timer is not added to every keystroke after it; a pause is shortened
// to make up for lateness by at most half its length.
#include <functional>

#include "core/base/main_queue.h"
#include "platform/insertion/insertion_backend.h"

namespace talvenor {

void playOnQueue(MainQueue& queue, const MonotonicClock& clock, KeyScript script,
                 std::function<void(const KeyEvent&)> post, std::function<void()> done);

}  // namespace talvenor
