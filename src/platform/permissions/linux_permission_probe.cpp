#include "platform/permissions/linux_permission_probe.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gio/gio.h>
#include <glob.h>
#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "core/base/thread_start.h"
#include "platform/insertion/kwin_fake_keyboard.h"
#include "platform/x11/x11_connection.h"

namespace talvenor {
namespace {

using Clock = std::chrono::steady_clock;

// Runs the private main loop until `done` or the deadline.
template <class Done>
void iterateUntil(pa_mainloop* loop, Clock::time_point deadline, Done done) {
  while (!done()) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    if (left <= 0) return;
    if (pa_mainloop_prepare(loop, static_cast<int>(left)) < 0) return;
    if (pa_mainloop_poll(loop) < 0) return;
    if (pa_mainloop_dispatch(loop) < 0) return;
  }
}

struct SourceCount {
  int sources = 0;
  bool finished = false;
};

void countSource(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* count = static_cast<SourceCount*>(data);
  if (eol != 0) {
    count->finished = true;
    return;
  }
  if (info) ++count->sources;
}

// Connects, giving up at `limit`: a bus whose socket takes the connection
// but never finishes the handshake would otherwise hold the probe for ever.
GDBusConnection* connectWithin(const gchar* address, std::chrono::milliseconds limit, GError** error) {
  GCancellable* cancel = g_cancellable_new();
  std::mutex mutex;
  std::condition_variable changed;
  bool done = false;
  std::thread timer = startThread("bus-connect", [&] {
    std::unique_lock lock(mutex);
    if (!changed.wait_for(lock, limit, [&] { return done; })) g_cancellable_cancel(cancel);
  });
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, cancel, error);
  {
    std::lock_guard lock(mutex);
    done = true;
  }
  changed.notify_all();
  timer.join();
  g_object_unref(cancel);
  return bus;
}

// A private connection to the session bus: the shared one would end the
// process when the bus goes away.
GDBusConnection* openSessionBus(std::chrono::milliseconds limit, GError** error) {
  // Without a known bus GIO would start one through X11 autolaunch; a check
  // that runs every few seconds must not start daemons.
  const char* known = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!known || !*known) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || ::access((std::string(runtime) + "/bus").c_str(), F_OK) != 0) return nullptr;
  }
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, error);
  if (!address) return nullptr;
  GDBusConnection* bus = connectWithin(address, limit, error);
  g_free(address);
  return bus;
}

void closeBus(GDBusConnection* bus) {
  if (!bus) return;
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
}

bool isWaylandSession() {
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return type && std::strcmp(type, "wayland") == 0;
}

}  // namespace

LinuxPermissionProbe::LinuxPermissionProbe(std::chrono::milliseconds timeLimit) : timeLimit_(timeLimit) {}
LinuxPermissionProbe::~LinuxPermissionProbe() = default;

MicrophoneAuthorization LinuxPermissionProbe::probeSoundServer(bool allowAutospawn) {
  auto deadline = Clock::now() + timeLimit_;
  pa_mainloop* loop = pa_mainloop_new();
  if (!loop) return MicrophoneAuthorization::notDetermined;
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Talvenor");
  MicrophoneAuthorization result = MicrophoneAuthorization::notDetermined;
  if (context &&
      pa_context_connect(context, nullptr, allowAutospawn ? PA_CONTEXT_NOFLAGS : PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    iterateUntil(loop, deadline, [&] {
      auto state = pa_context_get_state(context);
      return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    });
    if (pa_context_get_state(context) == PA_CONTEXT_READY) {
      SourceCount count;
      if (pa_operation* op = pa_context_get_source_info_list(context, countSource, &count)) {
        iterateUntil(loop, deadline, [&] { return count.finished; });
        pa_operation_unref(op);
      }
      // Any source counts, the monitor of an output included: capture works.
      // Whether a real microphone is plugged in is the recorder's concern.
      if (count.sources > 0) result = MicrophoneAuthorization::authorized;
    } else if (pa_context_errno(context) == PA_ERR_ACCESS) {
      result = MicrophoneAuthorization::denied;  // the server refuses this program
    }
    pa_context_disconnect(context);
  }
  if (context) pa_context_unref(context);
  pa_mainloop_free(loop);
  return result;
}

MicrophoneAuthorization LinuxPermissionProbe::microphoneAuthorization() { return probeSoundServer(false); }

bool LinuxPermissionProbe::requestMicrophoneAccess() {
  // Asking is connecting, letting the client library start a sound server.
  return probeSoundServer(true) == MicrophoneAuthorization::authorized;
}

bool LinuxPermissionProbe::accessibilityBusAnswers() {
  GError* error = nullptr;
  GDBusConnection* session = openSessionBus(timeLimit_, &error);
  if (!session) {
    g_clear_error(&error);
    return false;
  }
  int timeout = static_cast<int>(timeLimit_.count());
  GVariant* reply = g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                                                "GetAddress", nullptr, G_VARIANT_TYPE("(s)"),
                                                G_DBUS_CALL_FLAGS_NONE, timeout, nullptr, &error);
  closeBus(session);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  const gchar* address = nullptr;
  g_variant_get(reply, "(&s)", &address);
  GDBusConnection* a11y = connectWithin(address, timeLimit_, &error);
  g_variant_unref(reply);
  if (!a11y) {
    g_clear_error(&error);
    return false;
  }
  // The registry is the one peer every accessible application talks to.
  GVariant* pong = g_dbus_connection_call_sync(a11y, "org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                                               "org.freedesktop.DBus.Peer", "Ping", nullptr, nullptr,
                                               G_DBUS_CALL_FLAGS_NONE, timeout, nullptr, &error);
  closeBus(a11y);
  if (!pong) {
    g_clear_error(&error);
    return false;
  }
  g_variant_unref(pong);
  return true;
}

// Shared by the thread that connects and the one that waits for it.
struct LinuxPermissionProbe::DisplayQuestion {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  DisplayAnswer answer;
};

LinuxPermissionProbe::DisplayAnswer LinuxPermissionProbe::askDisplay() {
  const char* name = std::getenv("DISPLAY");
  if (!name || !*name) return {};
  std::shared_ptr<DisplayQuestion> question;
  {
    std::lock_guard lock(displayMutex_);
    if (displayOut_) {
      std::lock_guard out(displayOut_->mutex);
      if (!displayOut_->done) return {};  // the last server still keeps its connection waiting
    }
    question = displayOut_ = std::make_shared<DisplayQuestion>();
  }
  try {
    // The thread holds only the question and its own copy of the name.
    startThread("display-probe", [question, display = std::string(name)] {
      DisplayAnswer answer;
      if (Display* x = x11::openDisplay(display)) {
        answer.opened = true;
        int event = 0, error = 0, major = 0, minor = 0;
        answer.xtest = XTestQueryExtension(x, &event, &error, &major, &minor);
        x11::closeDisplay(x);
      }
      {
        std::lock_guard lock(question->mutex);
        question->answer = answer;
        question->done = true;
      }
      question->answered.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(question->mutex);
    question->done = true;  // no thread: no display now, and none out
    return {};
  }
  std::unique_lock lock(question->mutex);
  if (!question->answered.wait_for(lock, timeLimit_, [&] { return question->done; })) return {};
  return question->answer;
}

bool LinuxPermissionProbe::xtestAvailable() { return askDisplay().xtest; }

bool LinuxPermissionProbe::isTrustedForAccessibility() {
  // In a Wayland session the keys go through the compositor, not XTest: an
  // X server may be missing or slow there, and accessibility is the AT-SPI
  // bus alone.
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (isWaylandSession() || (wayland && *wayland)) return accessibilityBusAnswers();
  return xtestAvailable() && accessibilityBusAnswers();
}

void LinuxPermissionProbe::switchOnAccessibility() {
  GError* error = nullptr;
  GDBusConnection* session = openSessionBus(timeLimit_, &error);
  if (!session) {
    g_clear_error(&error);
    return;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      session, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
      g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, static_cast<int>(timeLimit_.count()), nullptr, &error);
  if (reply) g_variant_unref(reply);
  g_clear_error(&error);
  closeBus(session);
}

std::optional<bool> LinuxPermissionProbe::syntheticTypingAvailable() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (isWaylandSession() || (wayland && *wayland)) return std::nullopt;
  return xtestAvailable();
}

std::string LinuxPermissionProbe::typingWay() {
  GError* error = nullptr;
  GDBusConnection* session = openSessionBus(timeLimit_, &error);
  GVariant* reply = nullptr;
  if (session) {
    reply = g_dbus_connection_call_sync(
        session, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", "org.gnome.Mutter.RemoteDesktop"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
        static_cast<int>(timeLimit_.count()), nullptr, &error);
    closeBus(session);
  }
  g_clear_error(&error);
  gboolean owned = FALSE;
  if (reply) {
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
  }
  if (owned) return "mutter";
  // KWin shows itself by its globals; the keys it may still refuse until a
  // desktop file names the program, which the back end writes itself.
  auto offer = KwinFakeKeyboard::probe();
  return offer && offer->kwin && offer->dataControl ? "kwin" : std::string();
}

bool LinuxPermissionProbe::inputMonitoringGranted() {
  // An X server shows every client the key events.
  if (!isWaylandSession() && askDisplay().opened) return true;
  glob_t found{};
  bool readable = false;
  if (glob("/dev/input/event*", 0, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc && !readable; ++i) readable = ::access(found.gl_pathv[i], R_OK) == 0;
  }
  globfree(&found);
  return readable;
}

PermissionReset LinuxPermissionProbe::resetPermission(std::string_view, std::string_view) {
  return PermissionReset{PermissionReset::Kind::notNeeded, 0, {}};
}

}  // namespace talvenor
