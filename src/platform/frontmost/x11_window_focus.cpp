#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/frontmost/window_focus.h"

namespace talvenor {
namespace {

class NoWindowFocus final : public WindowFocus {
 public:
  std::optional<std::uint64_t> focusedWindow() override { return std::nullopt; }
  bool giveFocusTo(std::uint64_t) override { return false; }
};

// Through XCB rather than Xlib: a window that vanished in between gives an
// error reply here, where Xlib's default handler would end the program.
class X11WindowFocus final : public WindowFocus {
 public:
  explicit X11WindowFocus(xcb_connection_t* connection, xcb_window_t root)
      : connection_(connection), root_(root), activeWindow_(atom("_NET_ACTIVE_WINDOW")) {}
  ~X11WindowFocus() override { xcb_disconnect(connection_); }

  std::optional<std::uint64_t> focusedWindow() override {
    // A window manager names the active top-level window; without one the
    // window holding the input focus is the one.
    if (auto active = netActiveWindow(); active && *active != 0) return *active;
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
    if (!reply) return std::nullopt;
    const xcb_window_t focus = reply->focus;
    std::free(reply);
    if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT) return std::nullopt;
    return focus;
  }

  bool giveFocusTo(std::uint64_t window) override {
    const auto target = static_cast<xcb_window_t>(window);
    if (netActiveWindow()) {
      // Source 2: a pager-like request, which window managers honour without focus-stealing checks.
      xcb_client_message_event_t event{};
      event.response_type = XCB_CLIENT_MESSAGE;
      event.format = 32;
      event.window = target;
      event.type = activeWindow_;
      event.data.data32[0] = 2;
      event.data.data32[1] = XCB_CURRENT_TIME;
      xcb_send_event(connection_, 0, root_,
                     XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                     reinterpret_cast<const char*>(&event));
    }
    xcb_void_cookie_t cookie =
        xcb_set_input_focus_checked(connection_, XCB_INPUT_FOCUS_PARENT, target, XCB_CURRENT_TIME);
    xcb_generic_error_t* error = xcb_request_check(connection_, cookie);
    const bool ok = error == nullptr;
    std::free(error);
    return ok;
  }

 private:
  xcb_atom_t atom(const char* name) {
    auto cookie = xcb_intern_atom(connection_, 1, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, cookie, nullptr);
    if (!reply) return XCB_NONE;
    const xcb_atom_t value = reply->atom;
    std::free(reply);
    return value;
  }

  // None when no window manager keeps the property.
  std::optional<xcb_window_t> netActiveWindow() {
    if (activeWindow_ == XCB_NONE) return std::nullopt;
    auto cookie = xcb_get_property(connection_, 0, root_, activeWindow_, XCB_ATOM_WINDOW, 0, 1);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection_, cookie, nullptr);
    if (!reply) return std::nullopt;
    std::optional<xcb_window_t> value;
    if (reply->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(reply) >= 4)
      value = *static_cast<const xcb_window_t*>(xcb_get_property_value(reply));
    std::free(reply);
    return value;
  }

  xcb_connection_t* connection_;
  xcb_window_t root_;
  xcb_atom_t activeWindow_;
};

}  // namespace

std::unique_ptr<WindowFocus> makeWindowFocus() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  const bool waylandSession = (wayland && *wayland) || (type && std::string(type) == "wayland");
  const char* display = std::getenv("DISPLAY");
  if (waylandSession || !display || !*display) return std::make_unique<NoWindowFocus>();
  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return std::make_unique<NoWindowFocus>();
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(connection);
    return std::make_unique<NoWindowFocus>();
  }
  return std::make_unique<X11WindowFocus>(connection, it.data->root);
}

}  // namespace talvenor
