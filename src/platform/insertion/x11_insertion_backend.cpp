#include "platform/insertion/x11_insertion_backend.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/extensions/XTest.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "core/base/log.h"
#include "core/base/own_key_events.h"
#include "platform/insertion/key_script_player.h"
#include "platform/insertion/x11_errors.h"
#include "platform/insertion/xkb_names.h"
#include "platform/x11/x11_connection.h"

namespace talvenor {

namespace {

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t end = s.find(sep, start);
    parts.push_back(s.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

}  // namespace

struct X11InsertionBackend::Keys {
  Display* display = nullptr;
  xcb_connection_t* xcb = nullptr;
  bool xtest = false;
  bool xkb = false;
  std::set<std::uint16_t> explicitHeld;  // pressed by modifier events
  std::set<std::uint16_t> implicitHeld;  // pressed for the flags of a key event
  std::vector<KeyCode> spares;           // key codes without any symbol
  bool sparesFound = false;
  std::size_t nextSpare = 0;
  std::map<std::uint32_t, KeyCode> remapped;  // keysym to the spare carrying it
  TaskHandle restoreTimer;
  bool capsLockTurnedOff = false;

  ~Keys() {
    if (display) {
      if (!x11::displayLost(display)) {
        releaseAll();
        restoreSpares();
      }
      stopIgnoringErrorsOn(display);
      x11::closeDisplay(display);
    }
    if (xcb) xcb_disconnect(xcb);
  }

  void key(std::uint16_t code, bool down) {
    // Noted first: the key monitor must not take it for the user's.
    OwnKeyEvents::shared().sent(code, down, SystemMonotonicClock().now());
    XTestFakeKeyEvent(display, code, down ? True : False, CurrentTime);
  }

  void applyFlags(std::uint32_t flags) {
    std::set<std::uint16_t> needed;
    if ((flags & kControlFlag) && !explicitHeld.count(keycode::kLeftControl)) needed.insert(keycode::kLeftControl);
    if ((flags & kShiftFlag) && !explicitHeld.count(keycode::kLeftShift)) needed.insert(keycode::kLeftShift);
    for (auto it = implicitHeld.begin(); it != implicitHeld.end();) {
      if (!needed.count(*it)) {
        key(*it, false);
        it = implicitHeld.erase(it);
      } else {
        ++it;
      }
    }
    for (auto code : needed)
      if (implicitHeld.insert(code).second) key(code, true);
  }

  // Caps Lock would turn typed letters round; it is off while a script
  // types and on again afterwards.
  void capsLockOff(const KeyScript& script) {
    bool types = false;
    for (const auto& step : script)
      if (const auto* e = std::get_if<KeyEvent>(&step); e && !e->character.empty()) types = true;
    XkbStateRec state{};
    if (!types || XkbGetState(display, XkbUseCoreKbd, &state) != Success || !(state.locked_mods & LockMask)) return;
    toggleCapsLock();
    capsLockTurnedOff = true;
  }
  void capsLockBack() {
    if (!capsLockTurnedOff) return;
    toggleCapsLock();
    capsLockTurnedOff = false;
  }
  void toggleCapsLock() {
    KeyCode code = XKeysymToKeycode(display, XKB_KEY_Caps_Lock);
    if (code == 0) return;
    key(code, true);
    key(code, false);
    XFlush(display);
  }

  void releaseAll() {
    for (auto code : implicitHeld) key(code, false);
    for (auto code : explicitHeld) key(code, false);
    implicitHeld.clear();
    explicitHeld.clear();
    XFlush(display);
  }

  void findSpares() {
    sparesFound = true;
    int minCode = 0, maxCode = 0;
    XDisplayKeycodes(display, &minCode, &maxCode);
    int perCode = 0;
    KeySym* syms = XGetKeyboardMapping(display, static_cast<KeyCode>(minCode), maxCode - minCode + 1, &perCode);
    if (!syms) return;
    for (int code = maxCode; code >= minCode; --code) {
      bool empty = true;
      for (int i = 0; i < perCode; ++i)
        if (syms[(code - minCode) * perCode + i] != NoSymbol) empty = false;
      if (empty) spares.push_back(static_cast<KeyCode>(code));
    }
    XFree(syms);
  }

  // The spare key code that types the symbol, remapped now when needed.
  KeyCode spareFor(std::uint32_t keysym) {
    if (keysym == 0) return 0;
    if (auto it = remapped.find(keysym); it != remapped.end()) return it->second;
    if (!sparesFound) findSpares();
    if (spares.empty()) return 0;
    KeyCode code = spares[nextSpare++ % spares.size()];
    std::erase_if(remapped, [&](const auto& entry) { return entry.second == code; });
    KeySym sym = keysym;
    XChangeKeyboardMapping(display, code, 1, &sym, 1);
    XSync(display, False);
    remapped[keysym] = code;
    return code;
  }

  void restoreSpares() {
    if (remapped.empty()) return;
    for (const auto& [sym, code] : remapped) {
      KeySym none = NoSymbol;
      XChangeKeyboardMapping(display, code, 1, &none, 1);
    }
    remapped.clear();
    XSync(display, False);
  }

  void post(const KeyEvent& event) {
    switch (event.kind) {
      case KeyEvent::Kind::modifierDown:
        key(event.code, true);
        explicitHeld.insert(event.code);
        break;
      case KeyEvent::Kind::modifierUp:
        key(event.code, false);
        explicitHeld.erase(event.code);
        break;
      case KeyEvent::Kind::down:
      case KeyEvent::Kind::up: {
        const bool down = event.kind == KeyEvent::Kind::down;
        std::uint16_t code = event.code;
        if (code == 0) code = spareFor(event.keysym);
        if (code == 0) break;
        if (down) applyFlags(event.flags);
        key(code, down);
        break;
      }
    }
    XFlush(display);
  }

  std::optional<std::string> layoutID(std::uint32_t group) {
    Atom names = XInternAtom(display, "_XKB_RULES_NAMES", True);
    if (names == None) return std::nullopt;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), names, 0, 4096, False, XA_STRING, &type, &format,
                           &count, &after, &data) != Success ||
        !data)
      return std::nullopt;
    std::string raw(reinterpret_cast<char*>(data), count);
    XFree(data);
    auto fields = split(raw, '\0');  // rules, model, layout, variant, options
    if (fields.size() < 4) return std::nullopt;
    auto layouts = split(fields[2], ',');
    auto variants = split(fields[3], ',');
    if (group >= layouts.size() || layouts[group].empty()) return std::nullopt;
    return layoutIdentifier(layouts[group], group < variants.size() ? variants[group] : std::string());
  }

  std::optional<KeyboardLayoutData> layout() {
    if (!xkb) return std::nullopt;
    std::int32_t device = xkb_x11_get_core_keyboard_device_id(xcb);
    if (device < 0) return std::nullopt;
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(
        xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES), &xkb_context_unref);
    if (!context) return std::nullopt;
    xkb_context_set_log_level(context.get(), XKB_LOG_LEVEL_CRITICAL);
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
        xkb_x11_keymap_new_from_device(context.get(), xcb, device, XKB_KEYMAP_COMPILE_NO_FLAGS), &xkb_keymap_unref);
    if (!keymap) return std::nullopt;
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(
        xkb_x11_state_new_from_device(keymap.get(), xcb, device), &xkb_state_unref);
    std::uint32_t group = state ? xkb_state_serialize_layout(state.get(), XKB_STATE_LAYOUT_EFFECTIVE) : 0;
    char* text = xkb_keymap_get_as_string(keymap.get(), XKB_KEYMAP_FORMAT_TEXT_V1);
    if (!text) return std::nullopt;
    KeyboardLayoutData data{text, group, layoutID(group).value_or("")};
    std::free(text);
    return data;
  }
};

std::shared_ptr<X11InsertionBackend> X11InsertionBackend::open(MainQueue& queue, const std::string& displayName) {
  auto clipboard = X11Clipboard::open(displayName);
  if (!clipboard) {
    appLog().error("insertion: the X clipboard cannot be reached");
    return nullptr;
  }
  auto keys = std::make_unique<Keys>();
  keys->display = x11::openDisplay(displayName);
  if (!keys->display) {
    appLog().error("insertion: the X display cannot be opened");
    return nullptr;
  }
  ignoreErrorsOn(keys->display);
  int event = 0, error = 0, major = 0, minor = 0;
  keys->xtest = XTestQueryExtension(keys->display, &event, &error, &major, &minor);
  keys->xcb = xcb_connect(displayName.empty() ? nullptr : displayName.c_str(), nullptr);
  if (keys->xcb && !xcb_connection_has_error(keys->xcb)) {
    keys->xkb = xkb_x11_setup_xkb_extension(keys->xcb, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr,
                                            nullptr) == 1;
  }
  return std::shared_ptr<X11InsertionBackend>(
      new X11InsertionBackend(queue, std::move(clipboard), std::move(keys)));
}

X11InsertionBackend::X11InsertionBackend(MainQueue& queue, std::unique_ptr<X11Clipboard> clipboard,
                                         std::unique_ptr<Keys> keys)
    : queue_(queue), clipboard_(std::move(clipboard)), keys_(std::move(keys)), reads_(queue) {
  clipboard_->setOnServe(reads_.serveHook());
}

X11InsertionBackend::~X11InsertionBackend() { keys_->restoreTimer.cancel(); }

std::optional<std::vector<ClipboardItem>> X11InsertionBackend::readClipboard(const CancellationToken& token) {
  return clipboard_->read(token);
}

bool X11InsertionBackend::writeClipboard(const std::vector<ClipboardItem>& items) { return clipboard_->write(items); }

std::uint64_t X11InsertionBackend::clipboardChangeCount() { return clipboard_->changeCount(); }

// Not to a server that went away (the session's end).
bool X11InsertionBackend::canSendKeys() const { return keys_->xtest && !x11::displayLost(keys_->display); }

bool X11InsertionBackend::canTypeWithoutKey() const {
  if (!keys_->xtest) return false;
  if (!keys_->sparesFound) keys_->findSpares();
  return !keys_->spares.empty();
}

void X11InsertionBackend::play(const KeyScript& script, std::function<void()> done) {
  if (!keys_->xtest) {
    if (done) done();
    return;
  }
  keys_->restoreTimer.cancel();
  Keys* keys = keys_.get();
  // The layout may have changed since the spare key codes were looked for.
  if (keys->remapped.empty()) keys->sparesFound = false;
  keys->capsLockOff(script);
  reads_.keysStarting();
  std::weak_ptr<X11InsertionBackend> self = weak_from_this();
  static const SystemMonotonicClock clock;
  playOnQueue(
      queue_, clock, script,
      [self](const KeyEvent& event) {
        if (auto backend = self.lock()) backend->keys_->post(event);
      },
      [self, keys, done = std::move(done)] {
        if (auto backend = self.lock()) {
          keys->releaseAll();
          keys->capsLockBack();
          if (!keys->remapped.empty())
            keys->restoreTimer = backend->queue_.postAfter(kSpareKeyHold, [self] {
              if (auto b = self.lock()) b->keys_->restoreSpares();
            });
        }
        if (done) done();
      });
}

std::optional<KeyboardLayoutData> X11InsertionBackend::currentLayout() { return keys_->layout(); }

}  // namespace talvenor
