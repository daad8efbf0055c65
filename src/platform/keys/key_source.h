#pragma once
// Where the program watches the keyboard: the X server's raw key events, or
// the kernel's input devices where no X server shows them (Wayland). Both
// speak the kernel's key codes (linux/input-event-codes.h); an X key code is
// the kernel's plus 8.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "core/base/clock.h"

namespace talvenor {

struct RawKeyEvent {
  enum class Action { press, release, repeat };

  std::uint16_t code = 0;  // kernel key code; KEY_FN also for a key the keymap calls XF86Fn
  Action action = Action::press;
  std::optional<MonoTime> time;  // when the key moved, on the monotonic clock; none when unknown

  friend bool operator==(const RawKeyEvent&, const RawKeyEvent&) = default;
};

class KeySource {
 public:
  using Sink = std::function<void(const RawKeyEvent&)>;

  virtual ~KeySource() = default;
  // "x11" or "evdev", for the log.
  virtual std::string_view kind() const = 0;
  virtual void setSink(Sink sink) = 0;
  // A descriptor that becomes readable when `dispatch` has work; -1 for none.
  virtual int fd() const = 0;
  // Hands every event that is waiting to the sink, without blocking.
  virtual void dispatch() = 0;
  // Whether what `fd` watches is gone for good (its X server went away):
  // the descriptor then stays readable with nothing to read.
  virtual bool ended() const { return false; }
  // Whether Escape can be kept from the application in front.
  virtual bool canSwallowEscape() const = 0;
  // While grabbed, Escape presses reach only this program.
  virtual void setEscapeGrabbed(bool grabbed) = 0;
  virtual bool escapeGrabbed() const = 0;
};

}  // namespace talvenor
