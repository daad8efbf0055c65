#include "platform/insertion/key_script_player.h"

#include <algorithm>
#include <memory>

namespace talvenor {

namespace {

struct Playback : std::enable_shared_from_this<Playback> {
  MainQueue* queue = nullptr;
  const MonotonicClock* clock = nullptr;
  MonoTime due{0};
  KeyScript script;
  std::size_t next = 0;
  std::function<void(const KeyEvent&)> post;
  std::function<void()> done;

  void run() {
    while (next < script.size()) {
      const KeyStep& step = script[next++];
      if (const auto* event = std::get_if<KeyEvent>(&step)) {
        post(*event);
        continue;
      }
      const Seconds pause = std::get<KeyPause>(step).duration;
      const MonoTime now = clock->now();
      due = std::max(due, now - std::chrono::duration_cast<MonoTime>(pause / 2)) +
            std::chrono::duration_cast<MonoTime>(pause);
      auto self = shared_from_this();
      queue->postAfter(std::chrono::duration_cast<Seconds>(due - now), [self] { self->run(); });
      return;
    }
    if (done) {
      auto finished = std::move(done);
      done = nullptr;
      finished();
    }
  }
};

}  // namespace

void playOnQueue(MainQueue& queue, const MonotonicClock& clock, KeyScript script,
                 std::function<void(const KeyEvent&)> post, std::function<void()> done) {
  auto playback = std::make_shared<Playback>();
  playback->queue = &queue;
  playback->clock = &clock;
  playback->due = clock.now();
  playback->script = std::move(script);
  playback->post = std::move(post);
  playback->done = std::move(done);
  playback->run();
}

}  // namespace talvenor
