#include <gtest/gtest.h>
#include <gio/gio.h>
#include <stdlib.h>

#include <filesystem>
#include <thread>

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

TEST(LinuxPermissionProbe, ThereIsNoPermissionEntryToReset) {
  LinuxPermissionProbe probe;
  EXPECT_EQ(probe.resetPermission("Accessibility", "com.talvenor.app").kind, PermissionReset::Kind::notNeeded);
}

}  // namespace
}  // namespace talvenor
