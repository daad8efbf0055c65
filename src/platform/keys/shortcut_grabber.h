#pragma once
// System-wide key combinations: each one registered under an id is reported
// when pressed, whatever application is in front.
#include <cstdint>
#include <functional>

namespace talvenor {

struct KeyChord {
  static constexpr unsigned kCtrl = 1, kAlt = 2, kShift = 4, kSuper = 8;

  std::uint16_t code = 0;    // kernel key code
  std::uint32_t keysym = 0;  // the key's X keysym, for keymaps without kernel codes
  unsigned modifiers = 0;    // of the constants above

  friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

// Outcomes of `grab`: 0 or the X protocol error (BadAccess when another
// program holds the combination), or one of these.
constexpr int kGrabOk = 0;
constexpr int kGrabTaken = 10;        // X11 BadAccess
constexpr int kGrabNoSuchKey = -1;    // the keyboard has no such key
constexpr int kGrabUnavailable = -2;  // no way to watch the keyboard

class ShortcutGrabber {
 public:
  using Fired = std::function<void(int id)>;

  virtual ~ShortcutGrabber() = default;
  virtual void setOnFired(Fired fired) = 0;
  // Registers the chord under `id`; kGrabOk or the reason it failed.
  virtual int grab(int id, const KeyChord& chord) = 0;
  virtual void ungrabAll() = 0;
  virtual int fd() const = 0;
  virtual void dispatch() = 0;
  // As KeySource::ended.
  virtual bool ended() const { return false; }
};

}  // namespace talvenor
