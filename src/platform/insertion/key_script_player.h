#pragma once
// Plays a key script on the main queue: each event goes to `post`, each pause
// becomes a delayed task, so the main thread stays free between keystrokes.
#include <functional>

#include "core/base/main_queue.h"
#include "platform/insertion/insertion_backend.h"

namespace talvenor {

void playOnQueue(MainQueue& queue, KeyScript script, std::function<void(const KeyEvent&)> post,
                 std::function<void()> done);

}  // namespace talvenor
