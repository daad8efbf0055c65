#pragma once
// Global shortcuts of an X11 session: a passive key grab on the root window
// per combination, under every Caps Lock and Num Lock state. A combination
// that another client holds is refused by the server and reported.
#include <map>
#include <memory>
#include <optional>

#include "platform/keys/shortcut_grabber.h"

struct _XDisplay;

namespace talvenor {

class X11ShortcutGrabber final : public ShortcutGrabber {
 public:
  // Connects to $DISPLAY; none without an X server.
  static std::unique_ptr<X11ShortcutGrabber> open();
  ~X11ShortcutGrabber() override;

  void setOnFired(Fired fired) override { fired_ = std::move(fired); }
  int grab(int id, const KeyChord& chord) override;
  void ungrabAll() override;
  int fd() const override;
  void dispatch() override;
  bool ended() const override;

 private:
  explicit X11ShortcutGrabber(_XDisplay* display);
  unsigned keycodeFor(const KeyChord& chord) const;
  static unsigned modifierMask(unsigned modifiers);
  void ungrab(unsigned keycode, unsigned mask);

  struct Grab {
    unsigned keycode;
    unsigned mask;
  };
  _XDisplay* display_;
  unsigned long root_;
  std::map<int, Grab> grabs_;
  std::optional<unsigned> down_;  // the grabbed key held now: its auto-repeats fire nothing
  Fired fired_;
};

}  // namespace talvenor
