#pragma once
// Small helpers the X11 key source and shortcut grabber share.
#include <X11/Xlib.h>

#include <array>
#include <cstdint>

#include "core/base/clock.h"

namespace talvenor::x11 {

// Catches the protocol errors of one display while it lives; errors of other
// displays go on to the handler that was installed before. Main thread only.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  // Waits for the server to handle every request so far; the first error
  // code caught since the trap was set or last synced, 0 for none.
  int sync();

 private:
  static int handle(Display* display, XErrorEvent* error);

  Display* display_;
  XErrorHandler previous_;
  ErrorTrap* outer_;
  int error_ = 0;
};

// The modifier masks a grab must also be made under, so that it works with
// Caps Lock and Num Lock on: none, Lock, Num Lock, both.
std::array<unsigned, 4> lockMaskCombinations(Display* display);
// The mask of the modifier that Num Lock sets; 0 when no key sets one.
unsigned numLockMask(Display* display);

// The moment of an X server timestamp (milliseconds of the monotonic clock,
// wrapping at 32 bits) on our monotonic clock, seen from `now`.
MonoTime fromServerTime(std::uint32_t serverMs, MonoTime now);

}  // namespace talvenor::x11
