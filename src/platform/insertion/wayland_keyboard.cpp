#include "platform/insertion/wayland_keyboard.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon-keysyms.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstring>
#include <map>
#include <vector>

#include "text/text.h"

// The virtual-keyboard protocol (virtual-keyboard-unstable-v1), written out
// here as Debian ships no description of it.
extern "C" {
extern const wl_interface zwp_virtual_keyboard_manager_v1_interface;
extern const wl_interface zwp_virtual_keyboard_v1_interface;
}

namespace {

const wl_interface* keyboardTypes[] = {
    nullptr,
    &wl_seat_interface,                  // create_virtual_keyboard: seat
    &zwp_virtual_keyboard_v1_interface,  // create_virtual_keyboard: id
};
const wl_message managerRequests[] = {
    {"create_virtual_keyboard", "on", keyboardTypes + 1},
};
const wl_message keyboardRequests[] = {
    {"keymap", "uhu", keyboardTypes + 0},
    {"key", "uuu", keyboardTypes + 0},
    {"modifiers", "uuuu", keyboardTypes + 0},
    {"destroy", "", keyboardTypes + 0},
};

}  // namespace

extern "C" {
const wl_interface zwp_virtual_keyboard_manager_v1_interface = {"zwp_virtual_keyboard_manager_v1", 1, 1,
                                                                managerRequests, 0, nullptr};
const wl_interface zwp_virtual_keyboard_v1_interface = {"zwp_virtual_keyboard_v1", 1, 4, keyboardRequests, 0,
                                                        nullptr};
}

namespace talvenor {

namespace {

constexpr std::uint32_t kFirstKey = 9;  // XKB key code of the first character key
constexpr std::uint32_t kShiftMask = 1u << 0;
constexpr std::uint32_t kControlMask = 1u << 2;
constexpr std::uint32_t kKeymapFormatXkbV1 = 1;

}  // namespace

struct WaylandKeyboard::Impl {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_proxy* seat = nullptr;
  wl_proxy* manager = nullptr;
  wl_proxy* keyboard = nullptr;

  std::set<std::uint32_t> uploaded;            // symbols of the keymap in force
  std::map<std::uint32_t, std::uint32_t> keys;  // symbol to XKB key code
  std::set<std::uint32_t> pressed;             // key codes down
  std::uint32_t modifiers = 0;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();

  ~Impl() {
    if (display) {
      if (keyboard) wl_proxy_marshal_flags(keyboard, 3, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
      if (manager) wl_proxy_destroy(manager);
      if (seat) wl_proxy_destroy(seat);
      if (registry) wl_registry_destroy(registry);
      wl_display_disconnect(display);
    }
  }

  static void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t) {
    auto* self = static_cast<Impl*>(data);
    if (std::strcmp(interface, "wl_seat") == 0 && !self->seat)
      self->seat = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, "zwp_virtual_keyboard_manager_v1") == 0 && !self->manager)
      self->manager =
          static_cast<wl_proxy*>(wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  }
  static void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}

  std::uint32_t now() const {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  }

  void upload(const std::set<std::uint32_t>& symbols) {
    const std::string text = keymapFor(symbols);
    int fd = memfd_create("talvenor-keymap", MFD_CLOEXEC);
    if (fd < 0) return;
    const std::size_t size = text.size() + 1;  // with its terminating NUL
    if (::write(fd, text.c_str(), size) != static_cast<ssize_t>(size)) {
      ::close(fd);
      return;
    }
    wl_proxy_marshal_flags(keyboard, 0, nullptr, 1, 0, kKeymapFormatXkbV1, fd, static_cast<std::uint32_t>(size));
    ::close(fd);
    uploaded = symbols;
    keys.clear();
    std::uint32_t code = kFirstKey;
    for (auto sym : symbols) keys[sym] = code++;
    wl_display_roundtrip(display);
  }

  void setModifiers(std::uint32_t mask) {
    if (mask == modifiers) return;
    modifiers = mask;
    wl_proxy_marshal_flags(keyboard, 2, nullptr, 1, 0, mask, 0u, 0u, 0u);
  }

  void key(std::uint32_t code, bool down) {
    // The protocol takes evdev codes, XKB's less 8.
    wl_proxy_marshal_flags(keyboard, 1, nullptr, 1, 0, now(), code - 8, down ? 1u : 0u);
    if (down) pressed.insert(code);
    else pressed.erase(code);
  }
};

std::string WaylandKeyboard::keymapFor(const std::set<std::uint32_t>& keysyms) {
  std::string codes, symbols;
  std::uint32_t code = kFirstKey;
  for (auto sym : keysyms) {
    char name[64];
    if (xkb_keysym_get_name(sym, name, sizeof name) <= 0) std::snprintf(name, sizeof name, "0x%08x", sym);
    codes += "<K" + std::to_string(code) + "> = " + std::to_string(code) + ";\n";
    symbols += "key <K" + std::to_string(code) + "> {[ " + name + " ]};\n";
    if (sym == XKB_KEY_Shift_L) symbols += "modifier_map Shift { <K" + std::to_string(code) + "> };\n";
    if (sym == XKB_KEY_Control_L) symbols += "modifier_map Control { <K" + std::to_string(code) + "> };\n";
    ++code;
  }
  return "xkb_keymap {\nxkb_keycodes \"(unnamed)\" {\nminimum = 8;\nmaximum = " + std::to_string(std::max(code, 255u)) +
         ";\n" + codes + "};\nxkb_types \"(unnamed)\" { include \"complete\" };\n" +
         "xkb_compatibility \"(unnamed)\" { include \"complete\" };\nxkb_symbols \"(unnamed)\" {\n" + symbols +
         "};\n};\n";
}

std::unique_ptr<WaylandKeyboard> WaylandKeyboard::open() {
  auto impl = std::make_unique<Impl>();
  impl->display = wl_display_connect(nullptr);
  if (!impl->display) return nullptr;
  impl->registry = wl_display_get_registry(impl->display);
  static const wl_registry_listener listener{&Impl::onGlobal, &Impl::onGlobalRemove};
  wl_registry_add_listener(impl->registry, &listener, impl.get());
  wl_display_roundtrip(impl->display);
  if (!impl->seat || !impl->manager) return nullptr;
  impl->keyboard = wl_proxy_marshal_flags(impl->manager, 0, &zwp_virtual_keyboard_v1_interface, 1, 0, impl->seat,
                                          nullptr);
  if (!impl->keyboard) return nullptr;
  // A keyboard needs a keymap before its first key; the modifiers are always there.
  impl->upload({XKB_KEY_Shift_L, XKB_KEY_Control_L, XKB_KEY_Return, XKB_KEY_Tab, XKB_KEY_v});
  if (wl_display_get_error(impl->display) != 0) return nullptr;
  return std::unique_ptr<WaylandKeyboard>(new WaylandKeyboard(std::move(impl)));
}

WaylandKeyboard::WaylandKeyboard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WaylandKeyboard::~WaylandKeyboard() = default;

void WaylandKeyboard::prepare(const KeyScript& script) {
  std::set<std::uint32_t> symbols{XKB_KEY_Shift_L, XKB_KEY_Control_L};
  for (const auto& step : script) {
    const auto* event = std::get_if<KeyEvent>(&step);
    if (!event || event->kind == KeyEvent::Kind::modifierDown || event->kind == KeyEvent::Kind::modifierUp) continue;
    if (!event->character.empty()) {
      std::size_t pos = 0;
      // One symbol per code point: the character's own.
      while (pos < event->character.size()) symbols.insert(xkb_utf32_to_keysym(text::nextCodePoint(event->character, pos)));
    } else if (event->keysym != 0) {
      char name[64];
      if (xkb_keysym_get_name(event->keysym, name, sizeof name) > 0 && std::strncmp(name, "dead_", 5) != 0)
        symbols.insert(event->keysym);
    }
  }
  // Keep the keymap when it already has every symbol: clients rebuild theirs on each change.
  bool covered = true;
  for (auto s : symbols) covered = covered && impl_->uploaded.count(s);
  if (!covered) impl_->upload(symbols);
}

void WaylandKeyboard::post(const KeyEvent& event) {
  Impl& k = *impl_;
  switch (event.kind) {
    case KeyEvent::Kind::modifierDown:
    case KeyEvent::Kind::modifierUp:
      // Only Ctrl matters: characters come from this keyboard's own keymap.
      k.setModifiers(event.flags & kControlFlag ? kControlMask : 0);
      break;
    case KeyEvent::Kind::down:
    case KeyEvent::Kind::up: {
      const bool down = event.kind == KeyEvent::Kind::down;
      std::vector<std::uint32_t> codes;
      if (!event.character.empty()) {
        std::size_t pos = 0;
        while (pos < event.character.size()) {
          auto it = k.keys.find(xkb_utf32_to_keysym(text::nextCodePoint(event.character, pos)));
          if (it != k.keys.end()) codes.push_back(it->second);
        }
        // A character of several code points is typed as one key after another.
        if (codes.size() > 1) {
          if (down) {
            k.setModifiers(0);
            for (auto code : codes) {
              k.key(code, true);
              k.key(code, false);
            }
          }
          break;
        }
        if (!codes.empty()) k.setModifiers(0);
      } else if (auto it = k.keys.find(event.keysym); it != k.keys.end()) {
        codes.push_back(it->second);
        std::uint32_t mask = 0;
        if (event.flags & kControlFlag) mask |= kControlMask;
        if ((event.flags & kControlFlag) && (event.flags & kShiftFlag)) mask |= kShiftMask;
        if (down) k.setModifiers(mask);
      }
      if (codes.size() == 1) k.key(codes.front(), down);
      break;
    }
  }
  wl_display_flush(k.display);
}

void WaylandKeyboard::releaseAll() {
  auto pressed = impl_->pressed;
  for (auto code : pressed) impl_->key(code, false);
  impl_->setModifiers(0);
  wl_display_flush(impl_->display);
}

}  // namespace talvenor
