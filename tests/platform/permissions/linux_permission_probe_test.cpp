#include <gtest/gtest.h>
#include <gio/gio.h>
#include <stdlib.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <tuple>

#include "platform/permissions/linux_permission_probe.h"

namespace talvenor {
namespace {

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = ::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

bool inTestSession() { return ::getenv("DISPLAY") && ::getenv("DBUS_SESSION_BUS_ADDRESS"); }

// The first call activates the accessibility bus and its registry, which can
// take longer than the program's one-second limit on a loaded test machine.
constexpr std::chrono::seconds kPatient{15};

// Waits for the session's accessibility bus and its registry to answer,
// started by the first call; on a loaded machine that start may take
// longer than any one call's limit. False when they never answer.
bool accessibilityBusStarted(LinuxPermissionProbe& probe) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(4);
  while (!probe.accessibilityBusAnswers()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return true;
}

bool soundServerRunning() {
  const char* runtime = ::getenv("XDG_RUNTIME_DIR");
  return runtime && std::filesystem::exists(std::filesystem::path(runtime) / "pulse" / "native");
}

TEST(LinuxPermissionProbe, MicrophoneIsGrantedWhenTheSoundServerOffersASource) {
  if (!soundServerRunning()) GTEST_SKIP() << "no sound server (run inside scripts/test-session.sh)";
  LinuxPermissionProbe probe(kPatient);
  EXPECT_EQ(probe.microphoneAuthorization(), MicrophoneAuthorization::authorized);
  EXPECT_TRUE(probe.requestMicrophoneAccess());
}

TEST(LinuxPermissionProbe, NoReachableSoundServerIsNotAGrant) {
  ScopedEnv server("PULSE_SERVER", "unix:/nonexistent/talvenor/pulse");
  LinuxPermissionProbe probe(std::chrono::milliseconds(500));
  EXPECT_EQ(probe.microphoneAuthorization(), MicrophoneAuthorization::notDetermined);
}

TEST(LinuxPermissionProbe, AccessibilityNeedsTheBusAndXTest) {
  if (!inTestSession()) GTEST_SKIP() << "needs the test session's X server and AT-SPI bus";
  LinuxPermissionProbe probe(kPatient);
  EXPECT_TRUE(probe.xtestAvailable());
  ASSERT_TRUE(accessibilityBusStarted(probe)) << "the accessibility bus never answered";
  EXPECT_TRUE(probe.isTrustedForAccessibility());
  EXPECT_TRUE(probe.inputMonitoringGranted()) << "an X11 session shows key events";
  {
    ScopedEnv display("DISPLAY", ":9999");
    EXPECT_FALSE(probe.xtestAvailable());
    EXPECT_FALSE(probe.isTrustedForAccessibility());
  }
  {
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/talvenor/bus");
    EXPECT_FALSE(probe.accessibilityBusAnswers());
    EXPECT_FALSE(probe.isTrustedForAccessibility());
  }
  // GNOME on Wayland: no X server answers (none, or one not ready), and the
  // AT-SPI bus on the session bus is the whole answer.
  for (const auto& [type, waylandDisplay] : {std::pair<const char*, const char*>{"wayland", nullptr},
                                             std::pair<const char*, const char*>{nullptr, "wayland-0"}}) {
    ScopedEnv session("XDG_SESSION_TYPE", type);
    ScopedEnv wayland("WAYLAND_DISPLAY", waylandDisplay);
    ScopedEnv display("DISPLAY", ":9999");
    EXPECT_FALSE(probe.xtestAvailable());
    EXPECT_TRUE(probe.isTrustedForAccessibility()) << (type ? type : waylandDisplay);
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/talvenor/bus");
    EXPECT_FALSE(probe.isTrustedForAccessibility());
  }
  {
    // No bus at all: answered at once, no bus is started.
    ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", nullptr);
    ScopedEnv runtime("XDG_RUNTIME_DIR", "/nonexistent/talvenor/run");
    EXPECT_FALSE(probe.accessibilityBusAnswers());
  }
}

TEST(LinuxPermissionProbe, SwitchingAccessibilityOnSetsTheSessionFlag) {
  if (!inTestSession()) GTEST_SKIP() << "needs the test session's D-Bus";
  LinuxPermissionProbe probe(kPatient);
  ASSERT_TRUE(accessibilityBusStarted(probe)) << "the accessibility bus never answered";
  probe.switchOnAccessibility();
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  g_dbus_connection_set_exit_on_close(bus, FALSE);
  GVariant* reply = g_dbus_connection_call_sync(bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties",
                                                "Get", g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"),
                                                G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
  ASSERT_NE(reply, nullptr);
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  EXPECT_TRUE(g_variant_get_boolean(value));
  g_variant_unref(value);
  g_variant_unref(reply);
  g_object_unref(bus);
}

// An X server that takes connections and never answers, as a hung one does:
// the abstract socket of a free display number, where clients look first
// (no file is made).
class SilentDisplay {
 public:
  SilentDisplay() {
    for (int number = 4100; number < 4400 && fd_ < 0; ++number) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (fd < 0) return;
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
      path.copy(address.sun_path + 1, sizeof address.sun_path - 2);
      const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
      if (::bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 && ::listen(fd, 16) == 0) {
        fd_ = fd;
        name_ = ":" + std::to_string(number);
      } else {
        ::close(fd);
      }
    }
  }
  ~SilentDisplay() { close(); }
  bool listening() const { return fd_ >= 0; }
  const std::string& name() const { return name_; }
  // Gone: the connections it kept waiting end.
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
  std::string name_;
};

// A display that takes the connection and never answers holds the probe no
// longer than its limit; once it is gone a display that answers is found
// again.
TEST(LinuxPermissionProbe, ADisplayThatNeverAnswersIsNoDisplay) {
  SilentDisplay silent;
  ASSERT_TRUE(silent.listening());
  const char* real = ::getenv("DISPLAY");
  const std::string realDisplay = real ? real : "";
  LinuxPermissionProbe probe(std::chrono::milliseconds(300));
  {
    ScopedEnv display("DISPLAY", silent.name().c_str());
    ScopedEnv session("XDG_SESSION_TYPE", "x11");
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    // Asked on a thread of the test: a probe that waits on the display fails
    // the test instead of holding it.
    auto asked = std::async(std::launch::async, [&probe] {
      return std::make_tuple(probe.xtestAvailable(), probe.syntheticTypingAvailable(),
                             probe.isTrustedForAccessibility(), probe.inputMonitoringGranted());
    });
    const bool returned = asked.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
    silent.close();  // a probe still waiting hears the end now
    ASSERT_TRUE(returned) << "the probe waited on a display that never answers";
    const auto [xtest, typing, trusted, keys] = asked.get();
    EXPECT_FALSE(xtest);
    EXPECT_EQ(typing, std::optional<bool>(false));
    EXPECT_FALSE(trusted);
    (void)keys;  // the input devices decide without a display
  }
  if (!inTestSession()) return;
  // The connection left waiting ends with the silent display; the test
  // session's display answers the next question.
  ScopedEnv display("DISPLAY", realDisplay.c_str());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  bool found = false;
  while (!(found = probe.xtestAvailable()) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_TRUE(found) << "the display that answers was not found again";
}

TEST(LinuxPermissionProbe, ThereIsNoPermissionEntryToReset) {
  LinuxPermissionProbe probe;
  EXPECT_EQ(probe.resetPermission("Accessibility", "com.talvenor.app").kind, PermissionReset::Kind::notNeeded);
}

}  // namespace
}  // namespace talvenor
