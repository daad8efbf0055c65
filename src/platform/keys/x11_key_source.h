#pragma once
// Keys of an X11 session: XInput 2 raw key events on the root window, which
// every client may select and which arrive whatever window has the focus.
// Escape is kept from the application in front by a passive grab, set only
// while it is to be swallowed. While such a grab is active the server sends
// this client, the grabbing one, no raw events: the keys then come as the
// grab's own key events. Events of the XTest device that the program sent
// itself (OwnKeyEvents) are left out.
#include <memory>
#include <set>
#include <vector>

#include "platform/keys/key_source.h"

struct _XDisplay;
union _XEvent;

namespace talvenor {

class X11KeySource final : public KeySource {
 public:
  // Connects to $DISPLAY; none when there is no X server or it lacks XInput 2.1.
  static std::unique_ptr<X11KeySource> open();
  ~X11KeySource() override;

  std::string_view kind() const override { return "x11"; }
  void setSink(Sink sink) override { sink_ = std::move(sink); }
  int fd() const override;
  void dispatch() override;
  bool ended() const override;
  bool canSwallowEscape() const override { return true; }
  void setEscapeGrabbed(bool grabbed) override;
  bool escapeGrabbed() const override { return escapeGrabbed_; }

 private:
  X11KeySource(_XDisplay* display, int xiOpcode, int xkbEventBase);
  void loadKeymap();
  std::uint16_t kernelCode(unsigned keycode) const;
  void handleEvent(_XEvent& event);
  void findXTestDevices();
  void deliver(unsigned keycode, RawKeyEvent::Action action, unsigned long serverTime, bool maybeOwn);

  _XDisplay* display_;
  unsigned long root_;
  int xiOpcode_;
  int xkbEventBase_;  // -1 without XKB
  int minKeycode_ = 8;
  std::vector<unsigned long> firstSyms_;  // the first keysym of each key code from minKeycode_
  std::set<int> xtestDevices_;  // the slave keyboards XTest sends through
  bool escapeGrabbed_ = false;
  unsigned char escapeKeycode_ = 0;
  Sink sink_;
};

}  // namespace talvenor
