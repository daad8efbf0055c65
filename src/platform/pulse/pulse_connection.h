#pragma once
// One connection to the sound server (PulseAudio, or PipeWire serving its
// API): a threaded main loop with its own context. Callers take the loop lock
// for every call into the server and wait for answers with a time limit, so
// a server that accepts the connection but never answers cannot hang them.
#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <mutex>

namespace talvenor {

class PulseConnection {
 public:
  static constexpr auto kTimeLimit = std::chrono::seconds(5);

  // Connects at once (without spawning a server); `connected()` tells.
  explicit PulseConnection(const char* clientName = "Talvenor");
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  bool connected() const { return connected_; }
  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }

  // Holds the loop lock for its lifetime.
  class Lock {
   public:
    explicit Lock(const PulseConnection& c) : loop_(c.loop_) { pa_threaded_mainloop_lock(loop_); }
    ~Lock() { pa_threaded_mainloop_unlock(loop_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };

  // With the lock held: waits until `done()` holds or the time limit passes.
  bool waitFor(const std::function<bool()>& done) const;
  // With the lock held: waits for an operation to end (or the limit) and
  // releases it; a late answer is cancelled so it cannot reach a caller that is gone.
  bool finish(pa_operation* op, const std::function<bool()>& done = {}) const;
  // Wakes a waiter; for use in the server's callbacks.
  void signal() const { pa_threaded_mainloop_signal(loop_, 0); }

  // Sources and sinks added or removed, and changes of the server's defaults;
  // called on the loop's thread. Subscribes on the first call; a later call replaces the handler.
  void subscribe(std::function<void()> onEvent);

 private:
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  bool connected_ = false;
  std::mutex eventLock_;
  std::function<void()> onEvent_;
  bool subscribed_ = false;
};

}  // namespace talvenor
