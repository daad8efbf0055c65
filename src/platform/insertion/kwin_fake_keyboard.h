#pragma once
// Keys on KDE Plasma's Wayland session: KWin's fake-input protocol, on a
// connection of its own used from the main thread. KWin offers the protocol
// only to a program that an installed desktop file names, so the keys can
// only be the compositor's own key codes: nothing is remapped, and the
// compositor's keymap (which reaches a client without focus) says which code
// makes which character.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/insertion/insertion_backend.h"

namespace talvenor {

// What the compositor of WAYLAND_DISPLAY offers this program.
struct WaylandOffer {
  bool kwin = false;         // KWin's own interfaces are there
  bool fakeInput = false;    // and it lets this program send keys
  bool dataControl = false;  // the clipboard without focus
};

class KwinFakeKeyboard {
 public:
  // None without a Wayland display.
  static std::optional<WaylandOffer> probe();
  // None unless the compositor offers this program fake input and a seat.
  static std::unique_ptr<KwinFakeKeyboard> open();
  ~KwinFakeKeyboard();
  KwinFakeKeyboard(const KwinFakeKeyboard&) = delete;
  KwinFakeKeyboard& operator=(const KwinFakeKeyboard&) = delete;

  // A key event of a script; a key without a code of the layout is left out.
  void post(const KeyEvent& event);
  // Lets go of every key and modifier still held.
  void releaseAll();
  // The compositor's keymap in XKB's text form, after the events that
  // arrived so far; none before the compositor sent one.
  std::optional<std::string> keymap();

  struct Impl;

 private:
  explicit KwinFakeKeyboard(std::unique_ptr<Impl> impl);
  void key(std::uint16_t code, bool down);
  void applyFlags(std::uint32_t flags);

  std::unique_ptr<Impl> impl_;
  std::set<std::uint16_t> explicitHeld_;  // pressed by modifier events
  std::set<std::uint16_t> implicitHeld_;  // pressed for the flags of a key event
  std::set<std::uint16_t> keysHeld_;      // other keys down
};

}  // namespace talvenor
