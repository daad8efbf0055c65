#pragma once
// Turns the kernel key codes of a key source into the events the trigger-key
// monitor reads: key down and key up of ordinary keys, and a flags change
// with the full set of modifier flags whenever a modifier key moves. Left and
// right modifiers are tracked apart, each with its own device bit beside the
// flag of its kind.
#include <cstdint>
#include <optional>
#include <set>

#include "platform/keys/key_source.h"

namespace talvenor {

namespace eventflags {
inline constexpr std::uint64_t kCapsLock = 0x10000;
inline constexpr std::uint64_t kShift = 0x20000;
inline constexpr std::uint64_t kControl = 0x40000;
inline constexpr std::uint64_t kOption = 0x80000;
inline constexpr std::uint64_t kCommand = 0x100000;
inline constexpr std::uint64_t kFunction = 0x800000;
// Device bits: which of the two keys of a kind is down.
inline constexpr std::uint64_t kLeftControl = 0x1;
inline constexpr std::uint64_t kLeftShift = 0x2;
inline constexpr std::uint64_t kRightShift = 0x4;
inline constexpr std::uint64_t kLeftCommand = 0x8;
inline constexpr std::uint64_t kRightCommand = 0x10;
inline constexpr std::uint64_t kLeftOption = 0x20;
inline constexpr std::uint64_t kRightOption = 0x40;
inline constexpr std::uint64_t kRightControl = 0x2000;
inline constexpr std::uint64_t kDeviceBits = kLeftControl | kLeftShift | kRightShift | kLeftCommand |
                                             kRightCommand | kLeftOption | kRightOption | kRightControl;
}  // namespace eventflags

struct MonitorKeyEvent {
  enum class Kind { keyDown, keyUp, flagsChanged };

  Kind kind = Kind::keyDown;
  std::uint16_t keyCode = 0;  // virtual key code (input/key_codes.h)
  std::uint64_t flags = 0;    // for flagsChanged: every modifier held after the change
  bool autoRepeat = false;    // for keyDown
  std::optional<double> time; // seconds on the monotonic clock

  friend bool operator==(const MonitorKeyEvent&, const MonitorKeyEvent&) = default;
};

class KeyTranslator {
 public:
  // Right Control then acts as the Fn key (key code 63, the Fn flag, and no
  // Control flag), for keyboards that never report their Fn key.
  void setRightControlIsFn(bool on) { rightControlIsFn_ = on; }
  bool rightControlIsFn() const { return rightControlIsFn_; }

  // None for events that change nothing: a modifier's auto-repeat, the
  // release of a modifier that was not seen going down.
  std::optional<MonitorKeyEvent> translate(const RawKeyEvent& event);
  std::uint64_t flags() const;
  // Some key, modifier or other, is down.
  bool anyHeld() const { return !heldModifiers_.empty() || !heldKeys_.empty(); }
  // Forgets every held key (the source was replaced).
  void reset();

 private:
  struct Modifier {
    std::uint16_t keyCode;
    std::uint64_t flags;
  };
  std::optional<Modifier> modifierFor(std::uint16_t kernel) const;

  bool rightControlIsFn_ = false;
  std::set<std::uint16_t> heldModifiers_;
  std::set<std::uint16_t> heldKeys_;
};

}  // namespace talvenor
