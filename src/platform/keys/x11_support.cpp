#include "platform/keys/x11_support.h"

#include <X11/keysym.h>

namespace talvenor::x11 {
namespace {
ErrorTrap* innermost = nullptr;
}

ErrorTrap::ErrorTrap(Display* display) : display_(display), outer_(innermost) {
  // Requests sent before the trap belong to no one here.
  XSync(display_, False);
  innermost = this;
  previous_ = XSetErrorHandler(&ErrorTrap::handle);
}

ErrorTrap::~ErrorTrap() {
  XSync(display_, False);
  XSetErrorHandler(previous_);
  innermost = outer_;
}

int ErrorTrap::sync() {
  XSync(display_, False);
  int error = error_;
  error_ = 0;
  return error;
}

int ErrorTrap::handle(Display* display, XErrorEvent* error) {
  for (ErrorTrap* trap = innermost; trap; trap = trap->outer_) {
    if (trap->display_ != display) continue;
    if (trap->error_ == 0) trap->error_ = error->error_code;
    return 0;
  }
  // Not ours: whoever handled errors before the outermost trap decides.
  ErrorTrap* outermost = innermost;
  while (outermost && outermost->outer_) outermost = outermost->outer_;
  return outermost && outermost->previous_ ? outermost->previous_(display, error) : 0;
}

unsigned numLockMask(Display* display) {
  KeyCode numLock = XKeysymToKeycode(display, XK_Num_Lock);
  if (numLock == 0) return 0;
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return 0;
  unsigned mask = 0;
  for (int modifier = 0; modifier < 8 && mask == 0; ++modifier)
    for (int i = 0; i < map->max_keypermod; ++i)
      if (map->modifiermap[modifier * map->max_keypermod + i] == numLock) {
        mask = 1u << modifier;
        break;
      }
  XFreeModifiermap(map);
  return mask;
}

std::array<unsigned, 4> lockMaskCombinations(Display* display) {
  unsigned num = numLockMask(display);
  return {0u, static_cast<unsigned>(LockMask), num, static_cast<unsigned>(LockMask) | num};
}

MonoTime fromServerTime(std::uint32_t serverMs, MonoTime now) {
  auto nowMs = std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
  std::uint32_t age = static_cast<std::uint32_t>(static_cast<std::uint64_t>(nowMs)) - serverMs;
  return now - std::chrono::milliseconds(age);
}

}  // namespace talvenor::x11
