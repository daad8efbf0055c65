#include "platform/pulse/pulse_connection.h"

namespace talvenor {

PulseConnection::PulseConnection(const char* clientName) {
  loop_ = pa_threaded_mainloop_new();
  if (!loop_) return;
  context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), clientName);
  if (!context_) return;
  pa_context_set_state_callback(
      context_, [](pa_context*, void* self) { static_cast<PulseConnection*>(self)->signal(); }, this);
  if (pa_threaded_mainloop_start(loop_) < 0) return;
  Lock lock(*this);
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return;
  waitFor([&] {
    const auto state = pa_context_get_state(context_);
    return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
  });
  connected_ = pa_context_get_state(context_) == PA_CONTEXT_READY;
}

PulseConnection::~PulseConnection() {
  if (loop_) {
    {
      Lock lock(*this);
      if (context_) {
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
      }
    }
    pa_threaded_mainloop_stop(loop_);
  }
  if (context_) pa_context_unref(context_);
  if (loop_) pa_threaded_mainloop_free(loop_);
}

bool PulseConnection::waitFor(const std::function<bool()>& done) const {
  const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  const auto usec =
      static_cast<pa_usec_t>(std::chrono::duration_cast<std::chrono::microseconds>(kTimeLimit).count());
  // A timer wakes the wait at the deadline: a silent server sends nothing that would.
  pa_time_event* wake = context_ ? pa_context_rttime_new(
                                       context_, pa_rtclock_now() + usec,
                                       [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* loop) {
                                         pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
                                       },
                                       loop_)
                                 : nullptr;
  bool settled = true;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      settled = false;
      break;
    }
    pa_threaded_mainloop_wait(loop_);
  }
  if (wake) pa_threaded_mainloop_get_api(loop_)->time_free(wake);
  return settled;
}

bool PulseConnection::finish(pa_operation* op, const std::function<bool()>& done) const {
  if (!op) return false;
  const bool settled =
      waitFor([&] { return (done && done()) || pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
  if (!settled) pa_operation_cancel(op);
  pa_operation_unref(op);
  return settled;
}

void PulseConnection::subscribe(std::function<void()> onEvent) {
  {
    std::lock_guard guard(eventLock_);
    onEvent_ = std::move(onEvent);
  }
  if (!connected_) return;
  Lock lock(*this);
  if (subscribed_) return;
  subscribed_ = true;
  pa_context_set_subscribe_callback(
      context_,
      [](pa_context*, pa_subscription_event_type_t event, uint32_t, void* userdata) {
        // Devices coming and going, and the server's defaults; not the volume
        // or state changes of a device (our own lowering is one of those).
        const auto facility = event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
        const auto type = event & PA_SUBSCRIPTION_EVENT_TYPE_MASK;
        const bool device = facility == PA_SUBSCRIPTION_EVENT_SINK || facility == PA_SUBSCRIPTION_EVENT_SOURCE;
        if (device && type == PA_SUBSCRIPTION_EVENT_CHANGE) return;
        auto* self = static_cast<PulseConnection*>(userdata);
        std::lock_guard guard(self->eventLock_);
        if (self->onEvent_) self->onEvent_();
      },
      this);
  const auto mask =
      static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SOURCE |
                                          PA_SUBSCRIPTION_MASK_SERVER);
  pa_operation* op = pa_context_subscribe(context_, mask, nullptr, nullptr);
  if (op) pa_operation_unref(op);
}

}  // namespace talvenor
