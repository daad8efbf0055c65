#include "platform/insertion/wayland_keymap.h"

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <memory>
#include <string_view>

namespace talvenor {

namespace {

struct Reader {
  wl_seat* seat = nullptr;
  std::unique_ptr<KeymapWatch> watch;
  bool capabilitiesSeen = false;
  bool hasKeyboard = false;
  bool hasKeymap() const { return watch && watch->keymap(); }
};

void onCapabilities(void* data, wl_seat* seat, uint32_t capabilities) {
  auto* reader = static_cast<Reader*>(data);
  reader->capabilitiesSeen = true;
  reader->hasKeyboard = (capabilities & WL_SEAT_CAPABILITY_KEYBOARD) != 0;
  if (reader->hasKeyboard && !reader->watch) reader->watch = std::make_unique<KeymapWatch>(seat);
}
void onSeatName(void*, wl_seat*, const char*) {}
const wl_seat_listener seatListener = {onCapabilities, onSeatName};

void onGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  auto* reader = static_cast<Reader*>(data);
  if (reader->seat || std::strcmp(interface, wl_seat_interface.name) != 0) return;
  reader->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, std::min(version, 5u)));
  wl_seat_add_listener(reader->seat, &seatListener, reader);
}
void onGlobalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener = {onGlobal, onGlobalRemove};

// One round trip, given up after the deadline: a compositor that stopped
// answering must not hold the caller.
bool roundtrip(wl_display* display, std::chrono::steady_clock::time_point deadline) {
  wl_callback* callback = wl_display_sync(display);
  bool done = false;
  static const wl_callback_listener listener = {
      [](void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }};
  wl_callback_add_listener(callback, &listener, &done);
  bool ok = true;
  while (!done) {
    while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
    if (wl_display_flush(display) < 0 && errno != EAGAIN) {
      wl_display_cancel_read(display);
      ok = false;
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd pfd{wl_display_get_fd(display), POLLIN, 0};
    if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0) {
      wl_display_cancel_read(display);
      ok = false;
      break;
    }
    if (wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0) {
      ok = false;
      break;
    }
  }
  wl_callback_destroy(callback);
  return ok;
}

}  // namespace

KeymapWatch::KeymapWatch(wl_seat* seat) : keyboard_(wl_seat_get_keyboard(seat)) {
  static const wl_keyboard_listener listener = {
      &KeymapWatch::onKeymap,
      [](void*, wl_keyboard*, uint32_t, wl_surface*, wl_array*) {},
      [](void*, wl_keyboard*, uint32_t, wl_surface*) {},
      [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t) {},
      [](void*, wl_keyboard*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {},
      [](void*, wl_keyboard*, int32_t, int32_t) {}};
  wl_keyboard_add_listener(keyboard_, &listener, this);
}

KeymapWatch::~KeymapWatch() {
  if (wl_keyboard_get_version(keyboard_) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) wl_keyboard_release(keyboard_);
  else wl_keyboard_destroy(keyboard_);
}

void KeymapWatch::onKeymap(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size) {
  auto* self = static_cast<KeymapWatch*>(data);
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
    void* map = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map != MAP_FAILED) {
      // The text ends with a NUL that is counted in the size.
      self->keymap_ = std::string(static_cast<const char*>(map), strnlen(static_cast<const char*>(map), size));
      munmap(map, size);
    }
  }
  close(fd);
}

std::optional<KeyboardLayoutData> readWaylandKeymap(const std::string& name, double limitSeconds) {
  std::unique_ptr<wl_display, decltype(&wl_display_disconnect)> display(
      wl_display_connect(name.empty() ? nullptr : name.c_str()), &wl_display_disconnect);
  if (!display) return std::nullopt;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                               std::chrono::duration<double>(limitSeconds));
  Reader reader;
  wl_registry* registry = wl_display_get_registry(display.get());
  wl_registry_add_listener(registry, &registryListener, &reader);
  // Globals, then the seat's capabilities, then the keyboard's keymap.
  for (int i = 0; i < 3 && !reader.hasKeymap(); ++i) {
    if (!roundtrip(display.get(), deadline)) break;
    if (reader.capabilitiesSeen && !reader.hasKeyboard) break;
  }
  std::optional<std::string> keymap = reader.watch ? reader.watch->keymap() : std::nullopt;
  reader.watch.reset();
  if (reader.seat) wl_seat_release(reader.seat);
  wl_registry_destroy(registry);
  if (!keymap) return std::nullopt;
  return KeyboardLayoutData{*keymap, 0, layoutIDFromKeymap(*keymap, 0)};
}

namespace {

std::string between(std::string_view text, std::string_view open, std::string_view close, std::size_t from,
                    std::size_t limit) {
  const auto start = text.find(open, from);
  if (start == std::string_view::npos || start >= limit) return {};
  const auto end = text.find(close, start + open.size());
  if (end == std::string_view::npos || end > limit) return {};
  return std::string(text.substr(start + open.size(), end - start - open.size()));
}

std::string decodedEntities(std::string text) {
  for (auto [entity, plain] : {std::pair{"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}}) {
    for (auto pos = text.find(entity); pos != std::string::npos; pos = text.find(entity, pos + 1))
      text.replace(pos, std::strlen(entity), plain);
  }
  return text;
}

}  // namespace

std::map<std::string, std::string> layoutIDsByDescription(const std::string& rules) {
  std::map<std::string, std::string> ids;
  std::size_t pos = 0;
  while ((pos = rules.find("<layout>", pos)) != std::string::npos) {
    const std::size_t end = std::min(rules.find("</layout>", pos), rules.size());
    const std::size_t variants = std::min(rules.find("<variantList>", pos), end);
    const std::string layout = between(rules, "<name>", "</name>", pos, variants);
    const std::string description = decodedEntities(between(rules, "<description>", "</description>", pos, variants));
    if (!layout.empty() && !description.empty()) ids.emplace(description, layout);
    for (std::size_t v = rules.find("<variant>", variants); v < end; v = rules.find("<variant>", v + 1)) {
      const std::size_t vend = std::min(rules.find("</variant>", v), end);
      const std::string variant = between(rules, "<name>", "</name>", v, vend);
      const std::string vdescription = decodedEntities(between(rules, "<description>", "</description>", v, vend));
      if (!variant.empty() && !vdescription.empty()) ids.emplace(vdescription, layout + "(" + variant + ")");
    }
    pos = end;
  }
  return ids;
}

std::string layoutIDFromKeymap(const std::string& keymap, std::uint32_t group) {
  // A keymap written out by xkbcommon keeps no layout names, only each
  // group's description ("German"); XKB's own list turns it back.
  const std::string description =
      between(keymap, "name[Group" + std::to_string(group + 1) + "]=\"", "\"", 0, keymap.size());
  if (description.empty()) return {};
  static const std::map<std::string, std::string> ids = [] {
    const char* root = std::getenv("XKB_CONFIG_ROOT");
    std::ifstream in(std::string(root && *root ? root : "/usr/share/X11/xkb") + "/rules/evdev.xml");
    std::stringstream text;
    text << in.rdbuf();
    return layoutIDsByDescription(text.str());
  }();
  auto it = ids.find(decodedEntities(description));
  return it == ids.end() ? std::string() : it->second;
}

}  // namespace talvenor
