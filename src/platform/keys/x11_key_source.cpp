#include "platform/keys/x11_key_source.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include "platform/keys/x11_support.h"

namespace talvenor {
namespace {

// The keysym XF86Fn: keyboards whose Fn key the X server sees carry it.
constexpr KeySym kFnKeysym = 0x100811D0;

}  // namespace

std::unique_ptr<X11KeySource> X11KeySource::open() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  int opcode = 0, event = 0, error = 0;
  int major = 2, minor = 2;
  // 2.1 and later deliver raw events to every client that selects them, also
  // while another client holds a grab.
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
      XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
    XCloseDisplay(display);
    return nullptr;
  }
  int xkbOpcode = 0, xkbEvent = -1, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
  if (!XkbQueryExtension(display, &xkbOpcode, &xkbEvent, &xkbError, &xkbMajor, &xkbMinor)) xkbEvent = -1;
  return std::unique_ptr<X11KeySource>(new X11KeySource(display, opcode, xkbEvent));
}

X11KeySource::X11KeySource(Display* display, int xiOpcode, int xkbEventBase)
    : display_(display), root_(DefaultRootWindow(display)), xiOpcode_(xiOpcode), xkbEventBase_(xkbEventBase) {
  unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(bits, XI_RawKeyPress);
  XISetMask(bits, XI_RawKeyRelease);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  XISelectEvents(display_, root_, &mask, 1);
  if (xkbEventBase_ >= 0)
    XkbSelectEvents(display_, XkbUseCoreKbd, XkbMapNotifyMask | XkbNewKeyboardNotifyMask,
                    XkbMapNotifyMask | XkbNewKeyboardNotifyMask);
  loadKeymap();
  XFlush(display_);
}

X11KeySource::~X11KeySource() {
  setEscapeGrabbed(false);
  XCloseDisplay(display_);
}

int X11KeySource::fd() const { return ConnectionNumber(display_); }

void X11KeySource::loadKeymap() {
  int minKey = 0, maxKey = 0;
  XDisplayKeycodes(display_, &minKey, &maxKey);
  int perKey = 0;
  KeySym* syms = XGetKeyboardMapping(display_, static_cast<KeyCode>(minKey), maxKey - minKey + 1, &perKey);
  minKeycode_ = minKey;
  firstSyms_.assign(static_cast<size_t>(maxKey - minKey + 1), NoSymbol);
  if (syms && perKey > 0)
    for (size_t i = 0; i < firstSyms_.size(); ++i) firstSyms_[i] = syms[i * static_cast<size_t>(perKey)];
  if (syms) XFree(syms);
}

std::uint16_t X11KeySource::kernelCode(unsigned keycode) const {
  long index = static_cast<long>(keycode) - minKeycode_;
  if (index >= 0 && index < static_cast<long>(firstSyms_.size()) && firstSyms_[static_cast<size_t>(index)] == kFnKeysym)
    return KEY_FN;
  return keycode >= 8 ? static_cast<std::uint16_t>(keycode - 8) : 0;
}

void X11KeySource::dispatch() {
  // XPending also reads what arrived meanwhile, and events that a round trip
  // in a sink call left in the queue.
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    handleEvent(event);
  }
}

void X11KeySource::handleEvent(XEvent& event) {
  if (event.type == MappingNotify) {
    XRefreshKeyboardMapping(&event.xmapping);
    loadKeymap();
    return;
  }
  if (xkbEventBase_ >= 0 && event.type == xkbEventBase_) {
    auto& xkb = reinterpret_cast<XkbEvent&>(event);
    if (xkb.any.xkb_type == XkbMapNotify) XkbRefreshKeyboardMapping(&xkb.map);
    loadKeymap();
    return;
  }
  // The key events of the Escape grab need nothing: the grab itself keeps
  // Escape away from the application, and the raw event reports it.
  if (event.type != GenericEvent || event.xcookie.extension != xiOpcode_) return;
  if (!XGetEventData(display_, &event.xcookie)) return;
  const int type = event.xcookie.evtype;
  if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
    const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
    RawKeyEvent out;
    out.code = kernelCode(static_cast<unsigned>(raw->detail));
    if (type == XI_RawKeyRelease) out.action = RawKeyEvent::Action::release;
    else out.action = (raw->flags & XIKeyRepeat) ? RawKeyEvent::Action::repeat : RawKeyEvent::Action::press;
    out.time = x11::fromServerTime(static_cast<std::uint32_t>(raw->time), SystemMonotonicClock().now());
    XFreeEventData(display_, &event.xcookie);
    if (out.code != 0 && sink_) sink_(out);
    return;
  }
  XFreeEventData(display_, &event.xcookie);
}

void X11KeySource::setEscapeGrabbed(bool grabbed) {
  if (grabbed == escapeGrabbed_) return;
  x11::ErrorTrap trap(display_);
  if (grabbed) {
    escapeKeycode_ = XKeysymToKeycode(display_, XK_Escape);
    if (escapeKeycode_ == 0) return;
    // Only Escape alone: a grab under any modifier would fail when the
    // window manager already holds Alt+Escape.
    int taken = 0;
    for (unsigned mods : x11::lockMaskCombinations(display_)) {
      XGrabKey(display_, escapeKeycode_, mods, root_, False, GrabModeAsync, GrabModeAsync);
      if (trap.sync() != 0) ++taken;
    }
    escapeGrabbed_ = taken < 4;
  } else {
    for (unsigned mods : x11::lockMaskCombinations(display_)) XUngrabKey(display_, escapeKeycode_, mods, root_);
    trap.sync();
    escapeGrabbed_ = false;
  }
}

}  // namespace talvenor
