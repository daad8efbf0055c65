#include "platform/keys/key_backend.h"

#include <cstdlib>
#include <cstring>

#include "platform/keys/evdev_key_source.h"
#include "platform/keys/stream_shortcuts.h"
#include "platform/keys/x11_key_source.h"
#include "platform/keys/x11_shortcut_grabber.h"

namespace talvenor {

bool waylandSessionRunning() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  return (wayland && *wayland) || (type && std::strcmp(type, "wayland") == 0);
}

std::unique_ptr<KeySource> openKeySource() {
  if (!waylandSessionRunning())
    if (auto x11 = X11KeySource::open()) return x11;
  return EvdevKeySource::openKeyboards();
}

std::unique_ptr<ShortcutGrabber> openShortcutGrabber() {
  if (!waylandSessionRunning())
    if (auto x11 = X11ShortcutGrabber::open()) return x11;
  if (auto devices = EvdevKeySource::openKeyboards()) return std::make_unique<StreamShortcuts>(std::move(devices));
  return nullptr;
}

}  // namespace talvenor
