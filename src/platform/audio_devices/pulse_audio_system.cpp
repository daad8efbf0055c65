#include "platform/audio_devices/pulse_audio_system.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/audio_devices/sound_file.h"
#include "platform/pulse/pulse_connection.h"

namespace talvenor {

namespace {

using Lock = PulseConnection::Lock;

bool isBluetooth(const pa_proplist* properties) {
  const char* bus = pa_proplist_gets(properties, PA_PROP_DEVICE_BUS);
  const char* api = pa_proplist_gets(properties, PA_PROP_DEVICE_API);
  return (bus && std::strcmp(bus, "bluetooth") == 0) || (api && std::strcmp(api, "bluez") == 0);
}

template <class Info>
HardwareDevice describe(const Info* i) {
  HardwareDevice d;
  d.id = i->index;
  d.uid = i->name ? i->name : "";
  d.name = (i->description && *i->description) ? i->description : d.uid;
  d.isBluetooth = isBluetooth(i->proplist);
  return d;
}

// The facts of one sink, read under the lock.
struct SinkFacts {
  std::uint32_t index = PA_INVALID_INDEX;
  pa_cvolume volume{};
  bool muted = false;
};

std::optional<SinkFacts> sinkFacts(const PulseConnection& c, const std::string& uid) {
  struct Query {
    const PulseConnection* c = nullptr;
    bool done = false;
    std::optional<SinkFacts> facts;
  } q;
  q.c = &c;
  pa_operation* op = pa_context_get_sink_info_by_name(
      c.context(), uid.c_str(),
      [](pa_context*, const pa_sink_info* i, int eol, void* userdata) {
        auto* q = static_cast<Query*>(userdata);
        if (eol == 0 && i && !q->facts) q->facts = SinkFacts{i->index, i->volume, i->mute != 0};
        if (eol != 0) {
          q->done = true;
          q->c->signal();
        }
      },
      &q);
  if (!c.finish(op, [&] { return q.done; })) return std::nullopt;
  return q.facts;
}

// Waits for a success callback of a server call.
struct Outcome {
  const PulseConnection* c;
  bool done = false;
  bool success = false;
  static void callback(pa_context*, int success, void* userdata) {
    auto* o = static_cast<Outcome*>(userdata);
    o->success = success != 0;
    o->done = true;
    o->c->signal();
  }
  bool run(pa_operation* op) { return c->finish(op, [this] { return done; }) && success; }
};

class PulseSoundPlayer final : public SoundPlayer {
 public:
  PulseSoundPlayer(std::shared_ptr<PulseConnection> c, std::string sample, std::optional<std::string> uid)
      : connection_(std::move(c)), sample_(std::move(sample)), uid_(std::move(uid)) {}
  ~PulseSoundPlayer() override {
    if (!connection_->connected()) return;
    Lock lock(*connection_);
    pa_operation* op = pa_context_remove_sample(connection_->context(), sample_.c_str(), nullptr, nullptr);
    if (op) pa_operation_unref(op);
  }

  void setOutputDevice(const std::optional<std::string>& uid) override { uid_ = uid; }

  void play(std::function<void()> failed) override {
    if (!connection_->connected()) {
      if (failed) failed();
      return;
    }
    // The answer arrives on the loop's thread; the request owns what it needs.
    auto* request = new std::function<void()>(std::move(failed));
    Lock lock(*connection_);
    pa_operation* op = pa_context_play_sample(
        connection_->context(), sample_.c_str(), uid_ ? uid_->c_str() : nullptr, PA_VOLUME_INVALID,
        [](pa_context*, int success, void* userdata) {
          auto* r = static_cast<std::function<void()>*>(userdata);
          if (!success && *r) (*r)();
          delete r;
        },
        request);
    if (op) {
      pa_operation_unref(op);
    } else {
      if (*request) (*request)();
      delete request;
    }
  }

 private:
  std::shared_ptr<PulseConnection> connection_;
  std::string sample_;
  std::optional<std::string> uid_;
};

// Puts the samples into the server's sample cache under `name`.
bool upload(const PulseConnection& c, const std::string& name, const SoundData& data) {
  pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, static_cast<uint32_t>(data.sampleRate),
                      static_cast<uint8_t>(data.channels)};
  if (!pa_sample_spec_valid(&spec)) return false;
  const std::size_t bytes = data.samples.size() * sizeof(float);
  pa_stream* stream = pa_stream_new(c.context(), name.c_str(), &spec, nullptr);
  if (!stream) return false;
  pa_stream_set_state_callback(
      stream, [](pa_stream*, void* userdata) { static_cast<const PulseConnection*>(userdata)->signal(); },
      const_cast<PulseConnection*>(&c));
  bool ok = pa_stream_connect_upload(stream, bytes) == 0 &&
            c.waitFor([&] {
              const auto s = pa_stream_get_state(stream);
              return s == PA_STREAM_READY || !PA_STREAM_IS_GOOD(s);
            }) &&
            pa_stream_get_state(stream) == PA_STREAM_READY;
  if (ok) ok = pa_stream_write(stream, data.samples.data(), bytes, nullptr, 0, PA_SEEK_RELATIVE) == 0;
  if (ok) {
    ok = pa_stream_finish_upload(stream) == 0 &&
         c.waitFor([&] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)) ||
                                pa_stream_get_state(stream) == PA_STREAM_TERMINATED; }) &&
         pa_stream_get_state(stream) == PA_STREAM_TERMINATED;
  }
  pa_stream_set_state_callback(stream, nullptr, nullptr);
  if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) pa_stream_disconnect(stream);
  pa_stream_unref(stream);
  return ok;
}

}  // namespace

PulseAudioSystem::PulseAudioSystem() : connection_(std::make_shared<PulseConnection>("Talvenor devices")) {}
PulseAudioSystem::~PulseAudioSystem() = default;

bool PulseAudioSystem::connected() const { return connection_->connected(); }

HardwareSnapshot PulseAudioSystem::read() {
  HardwareSnapshot out;
  const PulseConnection& c = *connection_;
  if (!c.connected()) return out;
  Lock lock(c);

  struct Defaults {
    const PulseConnection* c = nullptr;
    bool done = false;
    std::string source, sink;
  } defaults;
  defaults.c = &c;
  c.finish(pa_context_get_server_info(
               c.context(),
               [](pa_context*, const pa_server_info* i, void* userdata) {
                 auto* d = static_cast<Defaults*>(userdata);
                 if (i) {
                   d->source = i->default_source_name ? i->default_source_name : "";
                   d->sink = i->default_sink_name ? i->default_sink_name : "";
                 }
                 d->done = true;
                 d->c->signal();
               },
               &defaults),
           [&] { return defaults.done; });

  struct List {
    const PulseConnection* c = nullptr;
    bool done = false;
    bool failed = false;
    std::vector<HardwareDevice> devices;
  };
  List sources;
  sources.c = &c;
  const bool sourcesRead = c.finish(
      pa_context_get_source_info_list(
          c.context(),
          [](pa_context*, const pa_source_info* i, int eol, void* userdata) {
            auto* l = static_cast<List*>(userdata);
            if (eol < 0) l->failed = true;
            if (eol == 0 && i && i->name) {
              HardwareDevice d = describe(i);
              d.isMonitor = i->monitor_of_sink != PA_INVALID_INDEX;
              l->devices.push_back(std::move(d));
            }
            if (eol != 0) {
              l->done = true;
              l->c->signal();
            }
          },
          &sources),
      [&] { return sources.done; });
  List sinks;
  sinks.c = &c;
  const bool sinksRead = c.finish(pa_context_get_sink_info_list(
                                      c.context(),
                                      [](pa_context*, const pa_sink_info* i, int eol, void* userdata) {
                                        auto* l = static_cast<List*>(userdata);
                                        if (eol < 0) l->failed = true;
                                        if (eol == 0 && i && i->name) l->devices.push_back(describe(i));
                                        if (eol != 0) {
                                          l->done = true;
                                          l->c->signal();
                                        }
                                      },
                                      &sinks),
                                  [&] { return sinks.done; });
  if (sourcesRead && sources.done && !sources.failed) out.inputs = std::move(sources.devices);
  if (sinksRead && sinks.done && !sinks.failed) out.outputs = std::move(sinks.devices);
  for (const auto& d : out.inputs) {
    if (!defaults.source.empty() && d.uid == defaults.source) out.defaultInput = d.id;
  }
  for (const auto& d : out.outputs) {
    if (!defaults.sink.empty() && d.uid == defaults.sink) out.defaultOutput = d.id;
  }
  return out;
}

void PulseAudioSystem::listen(std::function<void()> changed) { connection_->subscribe(std::move(changed)); }

std::optional<std::string> PulseAudioSystem::defaultOutputUid() {
  const auto snapshot = read();
  if (!snapshot.defaultOutput) return std::nullopt;
  for (const auto& d : snapshot.outputs) {
    if (d.id == *snapshot.defaultOutput && !d.uid.empty()) return d.uid;
  }
  return std::nullopt;
}

bool PulseAudioSystem::exists(const std::string& uid) {
  if (!connected()) return false;
  Lock lock(*connection_);
  return sinkFacts(*connection_, uid).has_value();
}

std::optional<float> PulseAudioSystem::volume(const std::string& uid) {
  if (!connected()) return std::nullopt;
  Lock lock(*connection_);
  const auto facts = sinkFacts(*connection_, uid);
  if (!facts || !pa_cvolume_valid(&facts->volume)) return std::nullopt;
  return static_cast<float>(pa_cvolume_max(&facts->volume)) / static_cast<float>(PA_VOLUME_NORM);
}

bool PulseAudioSystem::setVolume(const std::string& uid, float volume) {
  if (!connected()) return false;
  Lock lock(*connection_);
  auto facts = sinkFacts(*connection_, uid);
  if (!facts || !pa_cvolume_valid(&facts->volume)) return false;
  // Scaled as a whole, so the balance between the channels stays.
  const auto target = static_cast<pa_volume_t>(static_cast<double>(volume) * PA_VOLUME_NORM + 0.5);
  pa_cvolume_scale(&facts->volume, target);
  Outcome outcome{connection_.get()};
  return outcome.run(pa_context_set_sink_volume_by_name(connection_->context(), uid.c_str(), &facts->volume,
                                                        &Outcome::callback, &outcome));
}

OutputControl::Mute PulseAudioSystem::mute(const std::string& uid) {
  if (!connected()) return Mute::unavailable;
  Lock lock(*connection_);
  const auto facts = sinkFacts(*connection_, uid);
  if (!facts) return Mute::unavailable;
  return facts->muted ? Mute::muted : Mute::notMuted;
}

bool PulseAudioSystem::setMute(const std::string& uid, bool muted) {
  if (!connected()) return false;
  Lock lock(*connection_);
  Outcome outcome{connection_.get()};
  return outcome.run(pa_context_set_sink_mute_by_name(connection_->context(), uid.c_str(), muted ? 1 : 0,
                                                      &Outcome::callback, &outcome));
}

std::unique_ptr<SoundPlayer> PulseAudioSystem::makePlayer(const std::filesystem::path& file,
                                                          const std::optional<std::string>& outputUid) {
  if (!connected()) return nullptr;
  const auto data = readSoundFile(file);
  if (!data) return nullptr;
  static std::atomic<int> serial{0};
  const std::string name = "talvenor-" + std::to_string(::getpid()) + "-" + std::to_string(++serial) + "-" +
                           file.filename().string();
  {
    Lock lock(*connection_);
    if (!upload(*connection_, name, *data)) return nullptr;
  }
  return std::make_unique<PulseSoundPlayer>(connection_, name, outputUid);
}

}  // namespace talvenor
