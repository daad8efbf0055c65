#pragma once
// The compositor's keymap, read as an ordinary Wayland client: the seat's
// keyboard sends it to every client at once, with or without focus. Used
// where the compositor keeps the layout to itself (GNOME, KDE Plasma), for
// the paste key and typing.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/insertion/insertion_backend.h"

struct wl_keyboard;
struct wl_seat;

namespace talvenor {

// The keymap that a seat's keyboard sends on a connection the caller holds
// and dispatches: the first one at once, a new one after each change of
// layout.
class KeymapWatch {
 public:
  explicit KeymapWatch(wl_seat* seat);
  ~KeymapWatch();
  KeymapWatch(const KeymapWatch&) = delete;
  KeymapWatch& operator=(const KeymapWatch&) = delete;

  // XKB's text form; none before the compositor sent one.
  const std::optional<std::string>& keymap() const { return keymap_; }

 private:
  static void onKeymap(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size);

  wl_keyboard* keyboard_;
  std::optional<std::string> keymap_;
};

// A fresh connection to the display named by WAYLAND_DISPLAY (or `display`),
// closed again before returning; none when there is no display, the seat has
// no keyboard yet, or no keymap came within `limitSeconds`. The active group
// is only known to a client with focus: it is the first one here, which is
// also where applications look for the letters of their shortcuts.
std::optional<KeyboardLayoutData> readWaylandKeymap(const std::string& display = {}, double limitSeconds = 1.0);

// The layout identifier of a keymap's group ("de", "us(dvorak)"), found by
// the group's description in XKB's list of layouts; empty when unknown.
std::string layoutIDFromKeymap(const std::string& keymap, std::uint32_t group);
// Description to identifier, from XKB's rules list (evdev.xml) as text.
std::map<std::string, std::string> layoutIDsByDescription(const std::string& rules);

}  // namespace talvenor
