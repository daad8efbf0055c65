#include "platform/keys/x11_key_source.h"

#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include "core/base/own_key_events.h"
#include "platform/keys/x11_support.h"
#include "platform/x11/x11_connection.h"

namespace talvenor {
namespace {

// The keysym XF86Fn: keyboards whose Fn key the X server sees carry it.
constexpr KeySym kFnKeysym = 0x100811D0;
constexpr unsigned kEscapeModifiers[] = {0, ControlMask};

}  // namespace

std::unique_ptr<X11KeySource> X11KeySource::open() {
  Display* display = x11::openDisplay();
  if (!display) return nullptr;
  int opcode = 0, event = 0, error = 0;
  int major = 2, minor = 2;
  // 2.1 and later deliver raw events to every client that selects them, also
  // while another client holds a grab.
  if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
      XIQueryVersion(display, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
    x11::closeDisplay(display);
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
  unsigned char hierarchy[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(hierarchy, XI_HierarchyChanged);
  XIEventMask devices{XIAllDevices, static_cast<int>(sizeof hierarchy), hierarchy};
  XISelectEvents(display_, root_, &devices, 1);
  // Keys held under the Escape grab then repeat as presses alone.
  XkbSetDetectableAutoRepeat(display_, True, nullptr);
  findXTestDevices();
  OwnKeyEvents::shared().startWatching();
  if (xkbEventBase_ >= 0)
    XkbSelectEvents(display_, XkbUseCoreKbd, XkbMapNotifyMask | XkbNewKeyboardNotifyMask,
                    XkbMapNotifyMask | XkbNewKeyboardNotifyMask);
  loadKeymap();
  XFlush(display_);
}

X11KeySource::~X11KeySource() {
  OwnKeyEvents::shared().stopWatching();
  setEscapeGrabbed(false);
  x11::closeDisplay(display_);
}

int X11KeySource::fd() const { return ConnectionNumber(display_); }

bool X11KeySource::ended() const { return x11::displayLost(display_); }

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

void X11KeySource::findXTestDevices() {
  xtestDevices_.clear();
  int count = 0;
  XIDeviceInfo* info = XIQueryDevice(display_, XIAllDevices, &count);
  if (!info) return;
  // The server names them "<master> XTEST keyboard".
  static constexpr std::string_view kXTest = "XTEST keyboard";
  for (int i = 0; i < count; ++i) {
    std::string_view name = info[i].name ? info[i].name : "";
    if (info[i].use == XISlaveKeyboard && name.size() >= kXTest.size() &&
        name.substr(name.size() - kXTest.size()) == kXTest)
      xtestDevices_.insert(info[i].deviceid);
  }
  XIFreeDeviceInfo(info);
}

void X11KeySource::deliver(unsigned keycode, RawKeyEvent::Action action, unsigned long serverTime, bool maybeOwn) {
  const MonoTime now = SystemMonotonicClock().now();
  if (maybeOwn && action != RawKeyEvent::Action::repeat &&
      OwnKeyEvents::shared().take(static_cast<std::uint16_t>(keycode), action == RawKeyEvent::Action::press, now))
    return;
  RawKeyEvent out;
  out.code = kernelCode(keycode);
  out.action = action;
  out.time = x11::fromServerTime(static_cast<std::uint32_t>(serverTime), now);
  if (out.code != 0 && sink_) sink_(out);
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
  // Key events of the core protocol come only from the Escape grab: from
  // the press that started it to the release that ends it the server sends
  // the grabbing client no raw events, so these stand in for them. The
  // grab's first press follows the raw press of the same key and counts as
  // its repeat, which changes nothing.
  if (event.type == KeyPress || event.type == KeyRelease) {
    deliver(event.xkey.keycode, event.type == KeyPress ? RawKeyEvent::Action::press : RawKeyEvent::Action::release,
            event.xkey.time, true);
    return;
  }
  if (event.type != GenericEvent || event.xcookie.extension != xiOpcode_) return;
  if (!XGetEventData(display_, &event.xcookie)) return;
  const int type = event.xcookie.evtype;
  if (type == XI_HierarchyChanged) {
    XFreeEventData(display_, &event.xcookie);
    findXTestDevices();
    return;
  }
  if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
    const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
    const unsigned keycode = static_cast<unsigned>(raw->detail);
    RawKeyEvent::Action action = RawKeyEvent::Action::release;
    if (type == XI_RawKeyPress)
      action = (raw->flags & XIKeyRepeat) ? RawKeyEvent::Action::repeat : RawKeyEvent::Action::press;
    const bool fromXTest = xtestDevices_.contains(raw->sourceid);
    const unsigned long time = raw->time;
    XFreeEventData(display_, &event.xcookie);
    deliver(keycode, action, time, fromXTest);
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
    // Escape alone and with Ctrl (Right Ctrl is the default trigger key,
    // held through push-to-talk), not under any modifier: such a grab would
    // fail when the window manager already holds Alt+Escape.
    int granted = 0;
    for (unsigned base : kEscapeModifiers)
      for (unsigned mods : x11::lockMaskCombinations(display_)) {
        XGrabKey(display_, escapeKeycode_, base | mods, root_, False, GrabModeAsync, GrabModeAsync);
        if (trap.sync() == 0) ++granted;
      }
    escapeGrabbed_ = granted > 0;
  } else {
    for (unsigned base : kEscapeModifiers)
      for (unsigned mods : x11::lockMaskCombinations(display_))
        XUngrabKey(display_, escapeKeycode_, base | mods, root_);
    trap.sync();
    escapeGrabbed_ = false;
  }
}

}  // namespace talvenor
