#include "platform/accessibility_bus/accessibility_bus.h"

#include <atspi/atspi.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace talvenor::accessibility_bus {

bool sessionBusKnown() {
  const char* known = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (known && *known) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return runtime && ::access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
}

bool initializeOnce(int messagingTimeoutMs) {
  static const bool ready = [messagingTimeoutMs] {
    if (!sessionBusKnown()) return false;
    const int status = atspi_init();
    if (status != 0 && status != 1) return false;  // 1: someone in the process did it already
    atspi_set_timeout(messagingTimeoutMs, messagingTimeoutMs);
    return true;
  }();
  return ready;
}

bool switchOnAccessibility(int messagingTimeoutMs) {
  if (!sessionBusKnown()) return false;
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) {
    g_clear_error(&error);
    return false;
  }
  // A connection of its own: the shared one would end the process with the bus.
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (!bus) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
      g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, messagingTimeoutMs, nullptr, &error);
  const bool done = reply != nullptr;
  if (reply) g_variant_unref(reply);
  g_clear_error(&error);
  g_dbus_connection_close_sync(bus, nullptr, nullptr);
  g_object_unref(bus);
  return done;
}

}  // namespace talvenor::accessibility_bus
