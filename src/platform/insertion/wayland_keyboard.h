#pragma once
// A virtual keyboard on wlroots compositors (the virtual-keyboard protocol),
// on a connection of its own used from the main thread. Each script gets a
// keymap made of the characters it types, one key per character, so any
// character can be typed whatever layout the user has; Ctrl and Shift are
// sent as modifier state for the paste keys.
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "platform/insertion/insertion_backend.h"

namespace talvenor {

class WaylandKeyboard {
 public:
  // None without a Wayland display, a seat or the virtual-keyboard protocol.
  static std::unique_ptr<WaylandKeyboard> open();
  ~WaylandKeyboard();
  WaylandKeyboard(const WaylandKeyboard&) = delete;
  WaylandKeyboard& operator=(const WaylandKeyboard&) = delete;

  // Makes the keys of the script's characters (and Return, Tab, the paste
  // key) available; call before posting the script's events.
  void prepare(const KeyScript& script);
  void post(const KeyEvent& event);
  // Lets go of every key and modifier still held.
  void releaseAll();

  // The keymap holding exactly these symbols, in XKB's text form.
  static std::string keymapFor(const std::set<std::uint32_t>& keysyms);

  struct Impl;

 private:
  explicit WaylandKeyboard(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace talvenor
