#include "platform/audio_capture/pulse_capture_engine.h"

#include <pulse/pulseaudio.h>

#include <chrono>
#include <mutex>

#include "platform/pulse/pulse_connection.h"

namespace talvenor {

namespace {
constexpr pa_sample_spec kTarget{PA_SAMPLE_FLOAT32NE, 16000, 1};
}  // namespace

struct PulseCaptureEngine::State {
  PulseConnection connection{"Talvenor"};
  pa_threaded_mainloop* loop = connection.loop();
  pa_context* context = connection.context();
  pa_stream* stream = nullptr;
  bool connected = connection.connected();
  bool closingStream = false;  // our own disconnect, not a configuration change
  std::optional<std::uint32_t> selectedSource;
  ChunkHandler onChunk;
  std::mutex handlerLock;
  std::function<void()> onChange;

  // Hands every chunk the stream holds to the handler; the loop lock is held.
  void deliverReadable() {
    const void* data = nullptr;
    size_t bytes = 0;
    while (pa_stream_readable_size(stream) > 0) {
      if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
      // A hole (no data) is dropped like a chunk that cannot be converted.
      if (data && onChunk) onChunk(static_cast<const float*>(data), bytes / sizeof(float));
      pa_stream_drop(stream);
    }
  }

  // Our own end of the stream: no callback runs for it afterwards. The loop
  // lock is held.
  void closeStream() {
    if (!stream) return;
    closingStream = true;
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_moved_callback(stream, nullptr, nullptr);
    pa_stream_set_suspended_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
  }

  // Called under the lock, so that once the handler is replaced or cleared
  // the old one is neither running nor called again: its owner may be gone.
  void changed() {
    std::lock_guard guard(handlerLock);
    if (onChange) onChange();
  }

  // Waits on the loop (lock held) until `done` holds or the time is up.
  template <class Pred>
  bool waitFor(Pred done) {
    return connection.waitFor(done);
  }
};

namespace {


// What a source query answers (the server's strings live only in its callback).
struct SourceFacts {
  std::uint32_t index = 0;
  std::string name;
  pa_sample_spec format{};
};

// Runs a source query and waits for its answer.
struct SourceQuery {
  explicit SourceQuery(PulseCaptureEngine::State* s) : state(s) {}
  PulseCaptureEngine::State* state;
  bool done = false;
  std::optional<SourceFacts> info;
  static void callback(pa_context*, const pa_source_info* i, int eol, void* userdata) {
    auto* self = static_cast<SourceQuery*>(userdata);
    if (eol == 0 && i && !self->info) self->info = SourceFacts{i->index, i->name ? i->name : "", i->sample_spec};
    if (eol != 0) {
      self->done = true;
      pa_threaded_mainloop_signal(self->state->loop, 0);
    }
  }
  bool byIndex(std::uint32_t index) { return run(pa_context_get_source_info_by_index(state->context, index, &callback, this)); }
  bool byName(const char* name) { return run(pa_context_get_source_info_by_name(state->context, name, &callback, this)); }

 private:
  bool run(pa_operation* op) {
    if (!op) return false;
    const bool settled = state->waitFor([&] { return done || pa_operation_get_state(op) != PA_OPERATION_RUNNING; });
    // An answer that never came must not reach this query once it is gone.
    if (!settled) pa_operation_cancel(op);
    pa_operation_unref(op);
    return settled && info.has_value();
  }
};

}  // namespace

PulseCaptureEngine::PulseCaptureEngine() : state_(std::make_shared<State>()) {}

PulseCaptureEngine::~PulseCaptureEngine() {
  State& s = *state_;
  setConfigurationChangeHandler(nullptr);
  if (s.loop) {
    PulseConnection::Lock lock(s.connection);
    s.closeStream();
  }
}

CaptureFormat PulseCaptureEngine::inputFormat() {
  State& s = *state_;
  if (!s.connected) return {};
  PulseConnection::Lock lock(s.connection);
  SourceQuery query(&s);
  if (!(s.selectedSource ? query.byIndex(*s.selectedSource) : query.byName("@DEFAULT_SOURCE@"))) return {};
  return {static_cast<double>(query.info->format.rate), query.info->format.channels};
}

bool PulseCaptureEngine::canDeliverTargetFormat() { return pa_sample_spec_valid(&kTarget) != 0; }

void PulseCaptureEngine::start(ChunkHandler onChunk) {
  State& s = *state_;
  if (!s.connected) throw AudioEngineException("the sound server is not reachable");
  PulseConnection::Lock lock(s.connection);
  if (pa_context_get_state(s.context) != PA_CONTEXT_READY) throw AudioEngineException("the sound server connection broke");
  s.onChunk = std::move(onChunk);
  s.closingStream = false;
  s.stream = pa_stream_new(s.context, "Dictation", &kTarget, nullptr);
  if (!s.stream) throw AudioEngineError(pa_strerror(pa_context_errno(s.context)));

  pa_stream_set_state_callback(
      s.stream,
      [](pa_stream* stream, void* userdata) {
        auto* st = static_cast<State*>(userdata);
        pa_threaded_mainloop_signal(st->loop, 0);
        const auto state = pa_stream_get_state(stream);
        if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && !st->closingStream) st->changed();
      },
      &s);
  pa_stream_set_read_callback(
      s.stream,
      [](pa_stream*, size_t, void* userdata) { static_cast<State*>(userdata)->deliverReadable(); },
      &s);
  pa_stream_set_moved_callback(
      s.stream, [](pa_stream*, void* userdata) { static_cast<State*>(userdata)->changed(); }, &s);
  pa_stream_set_suspended_callback(
      s.stream, [](pa_stream*, void* userdata) { static_cast<State*>(userdata)->changed(); }, &s);

  pa_buffer_attr attr;
  attr.maxlength = static_cast<uint32_t>(-1);
  attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
  // 20 ms chunks: what the server still holds when the user stops is lost.
  attr.fragsize = 320 * sizeof(float);
  std::string device;
  if (s.selectedSource) {
    SourceQuery query(&s);
    if (query.byIndex(*s.selectedSource)) device = query.info->name;
  }
  const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE);
  if (pa_stream_connect_record(s.stream, device.empty() ? nullptr : device.c_str(), &attr, flags) < 0) {
    const std::string message = pa_strerror(pa_context_errno(s.context));
    pa_stream_unref(s.stream);
    s.stream = nullptr;
    throw AudioEngineError(message);
  }
  const bool settled = s.waitFor([&] {
    auto st = pa_stream_get_state(s.stream);
    return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
  });
  if (!settled || pa_stream_get_state(s.stream) != PA_STREAM_READY) {
    const std::string message = settled ? pa_strerror(pa_context_errno(s.context)) : "the record stream did not start";
    s.closeStream();
    throw AudioEngineError(message);
  }
}

void PulseCaptureEngine::removeTap() {
  State& s = *state_;
  if (!s.loop) return;
  PulseConnection::Lock lock(s.connection);
  if (!s.stream) return;
  // Keep the audio that already reached us: the last words of a dictation.
  if (pa_stream_get_state(s.stream) == PA_STREAM_READY) s.deliverReadable();
  s.closeStream();
}

void PulseCaptureEngine::stop() { removeTap(); }

bool PulseCaptureEngine::isRunning() {
  State& s = *state_;
  if (!s.loop) return false;
  PulseConnection::Lock lock(s.connection);
  return s.stream && pa_stream_get_state(s.stream) == PA_STREAM_READY;
}

std::optional<std::uint32_t> PulseCaptureEngine::currentInputDevice() {
  State& s = *state_;
  if (!s.loop) return std::nullopt;
  PulseConnection::Lock lock(s.connection);
  if (s.stream && pa_stream_get_state(s.stream) == PA_STREAM_READY) {
    const uint32_t index = pa_stream_get_device_index(s.stream);
    if (index != PA_INVALID_INDEX) return index;
    return std::nullopt;
  }
  return s.selectedSource;
}

bool PulseCaptureEngine::selectInputDevice(std::uint32_t device, int& status) {
  State& s = *state_;
  if (!s.connected) {
    status = PA_ERR_CONNECTIONREFUSED;
    return false;
  }
  PulseConnection::Lock lock(s.connection);
  SourceQuery query(&s);
  if (!query.byIndex(device)) {
    status = PA_ERR_NOENTITY;
    return false;
  }
  s.selectedSource = device;
  if (s.stream && pa_stream_get_state(s.stream) == PA_STREAM_READY) {
    pa_operation* op = pa_context_move_source_output_by_index(s.context, pa_stream_get_index(s.stream), device,
                                                              nullptr, nullptr);
    if (op) pa_operation_unref(op);
  }
  return true;
}

void PulseCaptureEngine::setConfigurationChangeHandler(std::function<void()> handler) {
  std::lock_guard guard(state_->handlerLock);
  state_->onChange = std::move(handler);
}

std::optional<std::uint32_t> PulseCaptureEngine::sourceIndex(const std::string& name) {
  State& s = *state_;
  if (!s.connected) return std::nullopt;
  PulseConnection::Lock lock(s.connection);
  SourceQuery query(&s);
  if (!query.byName(name.c_str())) return std::nullopt;
  return query.info->index;
}

}  // namespace talvenor
