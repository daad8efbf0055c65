#include "platform/insertion/kwin_fake_keyboard.h"

#include <wayland-client.h>

#include <algorithm>
#include <string_view>

#include "fake-input-client-protocol.h"
#include "platform/insertion/wayland_keymap.h"

namespace talvenor {

namespace {

// Evdev codes are XKB key codes less 8.
constexpr std::uint32_t kXkbOffset = 8;
constexpr std::uint32_t kPressed = 1;
constexpr std::uint32_t kReleased = 0;

struct Globals {
  WaylandOffer offer;
  std::uint32_t seatName = 0;
  std::uint32_t seatVersion = 0;
  std::uint32_t fakeInputName = 0;
  std::uint32_t fakeInputVersion = 0;
};

void onGlobal(void* data, wl_registry*, std::uint32_t name, const char* interface, std::uint32_t version) {
  auto* globals = static_cast<Globals*>(data);
  const std::string_view i = interface;
  if (i == "org_kde_kwin_fake_input") {
    globals->offer.fakeInput = true;
    globals->fakeInputName = name;
    globals->fakeInputVersion = version;
  } else if (i == "zwlr_data_control_manager_v1") {
    globals->offer.dataControl = true;
  } else if (i == "wl_seat" && globals->seatName == 0) {
    globals->seatName = name;
    globals->seatVersion = version;
  }
  // Interfaces only KWin offers, to every client (other compositors offer
  // some of KDE's, such as its server-side decorations, too).
  if (i == "kde_output_device_v2" || i == "org_kde_kwin_outputdevice" ||
      i == "org_kde_plasma_virtual_desktop_management")
    globals->offer.kwin = true;
}
void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener{&onGlobal, &onGlobalRemove};

}  // namespace

struct KwinFakeKeyboard::Impl {
  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_seat* seat = nullptr;
  org_kde_kwin_fake_input* fakeInput = nullptr;
  Globals globals;
  // On this connection, which the keys keep open anyway: a keymap read
  // afresh for each insertion would cost a connection and three round trips.
  std::unique_ptr<KeymapWatch> keymap;

  ~Impl() {
    if (!display) return;
    keymap.reset();
    // The protocol has no destructor request: this only frees the proxy.
    if (fakeInput) org_kde_kwin_fake_input_destroy(fakeInput);
    if (seat) wl_seat_destroy(seat);
    if (registry) wl_registry_destroy(registry);
    wl_display_disconnect(display);
  }

  static void onCapabilities(void* data, wl_seat* seat, std::uint32_t caps) {
    auto* self = static_cast<Impl*>(data);
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !self->keymap) self->keymap = std::make_unique<KeymapWatch>(seat);
  }
  static void onSeatName(void*, wl_seat*, const char*) {}

  bool connect() {
    display = wl_display_connect(nullptr);
    if (!display) return false;
    registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &globals);
    return wl_display_roundtrip(display) >= 0;
  }
};

std::optional<WaylandOffer> KwinFakeKeyboard::probe() {
  Impl impl;
  if (!impl.connect()) return std::nullopt;
  return impl.globals.offer;
}

std::unique_ptr<KwinFakeKeyboard> KwinFakeKeyboard::open() {
  auto impl = std::make_unique<Impl>();
  if (!impl->connect() || !impl->globals.offer.fakeInput || impl->globals.seatName == 0) return nullptr;
  impl->fakeInput = static_cast<org_kde_kwin_fake_input*>(
      wl_registry_bind(impl->registry, impl->globals.fakeInputName, &org_kde_kwin_fake_input_interface,
                       std::min<std::uint32_t>(impl->globals.fakeInputVersion, 4)));
  // keyboard_key came with version 4.
  if (org_kde_kwin_fake_input_get_version(impl->fakeInput) < ORG_KDE_KWIN_FAKE_INPUT_KEYBOARD_KEY_SINCE_VERSION)
    return nullptr;
  impl->seat = static_cast<wl_seat*>(wl_registry_bind(impl->registry, impl->globals.seatName, &wl_seat_interface,
                                                      std::min<std::uint32_t>(impl->globals.seatVersion, 5)));
  static const wl_seat_listener seatListener{&Impl::onCapabilities, &Impl::onSeatName};
  wl_seat_add_listener(impl->seat, &seatListener, impl.get());
  org_kde_kwin_fake_input_authenticate(impl->fakeInput, "Talvenor", "Types what you dictate");
  // The capabilities, then the keymap.
  if (wl_display_roundtrip(impl->display) < 0 || wl_display_roundtrip(impl->display) < 0) return nullptr;
  return std::unique_ptr<KwinFakeKeyboard>(new KwinFakeKeyboard(std::move(impl)));
}

KwinFakeKeyboard::KwinFakeKeyboard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

KwinFakeKeyboard::~KwinFakeKeyboard() { releaseAll(); }

void KwinFakeKeyboard::key(std::uint16_t code, bool down) {
  if (code < kXkbOffset) return;
  org_kde_kwin_fake_input_keyboard_key(impl_->fakeInput, code - kXkbOffset, down ? kPressed : kReleased);
}

void KwinFakeKeyboard::applyFlags(std::uint32_t flags) {
  std::set<std::uint16_t> needed;
  if ((flags & kControlFlag) && !explicitHeld_.count(keycode::kLeftControl)) needed.insert(keycode::kLeftControl);
  if ((flags & kShiftFlag) && !explicitHeld_.count(keycode::kLeftShift)) needed.insert(keycode::kLeftShift);
  for (auto it = implicitHeld_.begin(); it != implicitHeld_.end();) {
    if (!needed.count(*it)) {
      key(*it, false);
      it = implicitHeld_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto code : needed)
    if (implicitHeld_.insert(code).second) key(code, true);
}

void KwinFakeKeyboard::post(const KeyEvent& event) {
  switch (event.kind) {
    case KeyEvent::Kind::modifierDown:
      key(event.code, true);
      explicitHeld_.insert(event.code);
      break;
    case KeyEvent::Kind::modifierUp:
      key(event.code, false);
      explicitHeld_.erase(event.code);
      break;
    case KeyEvent::Kind::down:
    case KeyEvent::Kind::up: {
      // Fake input cannot remap a key: a character without one is left out.
      if (event.code == 0) break;
      const bool down = event.kind == KeyEvent::Kind::down;
      if (down) applyFlags(event.flags);
      key(event.code, down);
      if (down) keysHeld_.insert(event.code);
      else keysHeld_.erase(event.code);
      break;
    }
  }
  wl_display_flush(impl_->display);
}

void KwinFakeKeyboard::releaseAll() {
  for (auto code : keysHeld_) key(code, false);
  for (auto code : implicitHeld_) key(code, false);
  for (auto code : explicitHeld_) key(code, false);
  keysHeld_.clear();
  implicitHeld_.clear();
  explicitHeld_.clear();
  wl_display_flush(impl_->display);
}

std::optional<std::string> KwinFakeKeyboard::keymap() {
  wl_display_roundtrip(impl_->display);
  return impl_->keymap ? impl_->keymap->keymap() : std::nullopt;
}

}  // namespace talvenor
