#pragma once
// The key events this process sends itself through the X server's XTest
// device (pastes, typing, the copy of a selection). The key monitor watches
// the same device, where a tester's xdotool presses arrive too: an event of
// that device counts as the program's own only when it matches one noted
// here, key for key and in order, and not long after it was sent.
#include <cstdint>
#include <deque>
#include <mutex>

#include "core/base/clock.h"

namespace talvenor {

class OwnKeyEvents {
 public:
  // An event the server has not reported back by then never will be.
  static constexpr Seconds kLifetime{5.0};

  // The one ledger of the process; the inserter and the key source share it.
  static OwnKeyEvents& shared();

  // Only while a key source watches the XTest device is anything noted: an
  // event no one reads back would otherwise wait to hide a tester's key.
  void startWatching();
  void stopWatching();

  // `keycode` is the X key code. Any thread.
  void sent(std::uint16_t keycode, bool press, MonoTime now);
  // Whether the event is the oldest one noted for this key and direction;
  // that entry is used up. Entries past their lifetime go first.
  bool take(std::uint16_t keycode, bool press, MonoTime now);
  bool empty() const;

 private:
  struct Entry {
    std::uint16_t keycode;
    bool press;
    MonoTime at;
  };
  void dropExpired(MonoTime now);

  mutable std::mutex mutex_;
  std::deque<Entry> entries_;
  int watchers_ = 0;
};

}  // namespace talvenor
