#include "input/key_translation.h"

#include <linux/input-event-codes.h>

#include "input/key_codes.h"

namespace talvenor {

using namespace eventflags;

std::optional<KeyTranslator::Modifier> KeyTranslator::modifierFor(std::uint16_t kernel) const {
  switch (kernel) {
    case KEY_LEFTSHIFT: return Modifier{keycodes::kShift, kShift | kLeftShift};
    case KEY_RIGHTSHIFT: return Modifier{keycodes::kRightShift, kShift | kRightShift};
    case KEY_LEFTCTRL: return Modifier{keycodes::kControl, kControl | kLeftControl};
    case KEY_RIGHTCTRL:
      if (rightControlIsFn_) return Modifier{keycodes::kFunction, kFunction};
      return Modifier{keycodes::kRightControl, kControl | kRightControl};
    case KEY_LEFTALT: return Modifier{keycodes::kOption, kOption | kLeftOption};
    case KEY_RIGHTALT: return Modifier{keycodes::kRightOption, kOption | kRightOption};
    case KEY_LEFTMETA: return Modifier{keycodes::kCommand, kCommand | kLeftCommand};
    case KEY_RIGHTMETA: return Modifier{keycodes::kRightCommand, kCommand | kRightCommand};
    case KEY_FN: return Modifier{keycodes::kFunction, kFunction};
    case KEY_CAPSLOCK: return Modifier{keycodes::kCapsLock, kCapsLock};
    default: return std::nullopt;
  }
}

std::uint64_t KeyTranslator::flags() const {
  std::uint64_t out = 0;
  for (std::uint16_t code : heldModifiers_)
    if (auto modifier = modifierFor(code)) out |= modifier->flags;
  return out;
}

void KeyTranslator::reset() {
  heldModifiers_.clear();
  heldKeys_.clear();
}

std::optional<MonitorKeyEvent> KeyTranslator::translate(const RawKeyEvent& event) {
  std::optional<double> time;
  if (event.time) time = std::chrono::duration<double>(*event.time).count();
  const bool release = event.action == RawKeyEvent::Action::release;

  if (auto modifier = modifierFor(event.code)) {
    bool changed = release ? heldModifiers_.erase(event.code) > 0 : heldModifiers_.insert(event.code).second;
    if (!changed) return std::nullopt;
    return MonitorKeyEvent{MonitorKeyEvent::Kind::flagsChanged, modifier->keyCode, flags(), false, time};
  }

  std::uint16_t keyCode = keycodes::macFromKernel(event.code).value_or(keycodes::kUnknown);
  if (release) {
    heldKeys_.erase(event.code);
    return MonitorKeyEvent{MonitorKeyEvent::Kind::keyUp, keyCode, 0, false, time};
  }
  // A second press without a release between is the key repeating.
  bool repeat = !heldKeys_.insert(event.code).second || event.action == RawKeyEvent::Action::repeat;
  return MonitorKeyEvent{MonitorKeyEvent::Kind::keyDown, keyCode, 0, repeat, time};
}

}  // namespace talvenor
