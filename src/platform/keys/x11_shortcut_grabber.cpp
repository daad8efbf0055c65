#include "platform/keys/x11_shortcut_grabber.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include "platform/keys/x11_support.h"
#include "platform/x11/x11_connection.h"

namespace talvenor {

std::unique_ptr<X11ShortcutGrabber> X11ShortcutGrabber::open() {
  Display* display = x11::openDisplay();
  if (!display) return nullptr;
  return std::unique_ptr<X11ShortcutGrabber>(new X11ShortcutGrabber(display));
}

X11ShortcutGrabber::X11ShortcutGrabber(Display* display) : display_(display), root_(DefaultRootWindow(display)) {
  // A held combination then repeats as presses alone, without releases in
  // between, so that one hold is one action.
  XkbSetDetectableAutoRepeat(display_, True, nullptr);
  XFlush(display_);
}

X11ShortcutGrabber::~X11ShortcutGrabber() {
  ungrabAll();
  x11::closeDisplay(display_);
}

int X11ShortcutGrabber::fd() const { return ConnectionNumber(display_); }

bool X11ShortcutGrabber::ended() const { return x11::displayLost(display_); }

unsigned X11ShortcutGrabber::modifierMask(unsigned modifiers) {
  unsigned mask = 0;
  if (modifiers & KeyChord::kCtrl) mask |= ControlMask;
  if (modifiers & KeyChord::kAlt) mask |= Mod1Mask;
  if (modifiers & KeyChord::kShift) mask |= ShiftMask;
  if (modifiers & KeyChord::kSuper) mask |= Mod4Mask;
  return mask;
}

unsigned X11ShortcutGrabber::keycodeFor(const KeyChord& chord) const {
  int minKey = 0, maxKey = 0;
  XDisplayKeycodes(display_, &minKey, &maxKey);
  int keycode = chord.code + 8;
  // The kernel's code where the server's keymap follows it (every server on
  // the evdev or libinput driver); else wherever the keymap puts the keysym.
  if (chord.code != 0 && keycode >= minKey && keycode <= maxKey &&
      XkbKeycodeToKeysym(display_, static_cast<KeyCode>(keycode), 0, 0) != NoSymbol)
    return static_cast<KeyCode>(keycode);
  return chord.keysym ? XKeysymToKeycode(display_, chord.keysym) : 0;
}

void X11ShortcutGrabber::ungrab(unsigned keycode, unsigned mask) {
  for (unsigned locks : x11::lockMaskCombinations(display_)) XUngrabKey(display_, static_cast<int>(keycode), mask | locks, root_);
}

int X11ShortcutGrabber::grab(int id, const KeyChord& chord) {
  unsigned keycode = keycodeFor(chord);
  if (keycode == 0) return kGrabNoSuchKey;
  unsigned mask = modifierMask(chord.modifiers);
  x11::ErrorTrap trap(display_);
  int status = kGrabOk;
  for (unsigned locks : x11::lockMaskCombinations(display_)) {
    XGrabKey(display_, static_cast<int>(keycode), mask | locks, root_, False, GrabModeAsync, GrabModeAsync);
    if (int error = trap.sync(); error != 0 && status == kGrabOk) status = error;
  }
  if (status != kGrabOk) {
    // Half a combination would work only with some lock keys on: give back
    // what was taken.
    ungrab(keycode, mask);
    trap.sync();
    return status;
  }
  grabs_[id] = Grab{keycode, mask};
  return kGrabOk;
}

void X11ShortcutGrabber::ungrabAll() {
  if (grabs_.empty()) return;
  x11::ErrorTrap trap(display_);
  for (const auto& [id, grab] : grabs_) ungrab(grab.keycode, grab.mask);
  trap.sync();
  grabs_.clear();
  down_.reset();
}

void X11ShortcutGrabber::dispatch() {
  const unsigned relevant = ControlMask | Mod1Mask | ShiftMask | Mod4Mask;
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == MappingNotify) {
      XRefreshKeyboardMapping(&event.xmapping);
    } else if (event.type == KeyRelease) {
      if (down_ == event.xkey.keycode) down_.reset();
    } else if (event.type == KeyPress) {
      if (down_ == event.xkey.keycode) continue;  // auto-repeat
      for (const auto& [id, grab] : grabs_) {
        if (grab.keycode != event.xkey.keycode || grab.mask != (event.xkey.state & relevant)) continue;
        down_ = grab.keycode;
        if (fired_) fired_(id);
        break;
      }
    }
  }
}

}  // namespace talvenor
