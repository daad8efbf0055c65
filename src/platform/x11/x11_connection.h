#pragma once
// Xlib ends the process when a connection to the X server breaks: its
// default handlers print "X connection to :0 broken" and call exit. The
// server can go while the program runs on: XWayland crashes or is stopped
// by its Wayland desktop. Connections opened here survive that: the loss
// is logged and noted, Xlib's calls on the connection return at once (their
// answers mean nothing), and the owner asks displayLost() and closes it.
// The loss of any other connection goes to the handler that was there
// before (Qt's, or Xlib's own).
#include <X11/Xlib.h>

#include <string>

namespace talvenor::x11 {

// XOpenDisplay; empty `name` for $DISPLAY. Null when it cannot be opened.
Display* openDisplay(const std::string& name = {});
// XCloseDisplay, also of a connection that was lost.
void closeDisplay(Display* display);
// Any thread: whether Xlib found the connection broken.
bool displayLost(Display* display);

}  // namespace talvenor::x11
