#include "platform/frontmost/linux_frontmost.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/desktop/desktop_entries.h"
#include "platform/frontmost/atspi_desktop.h"

namespace talvenor {
namespace {

std::string latin1ToUtf8(const std::string& in) {
  std::string out;
  for (unsigned char c : in) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string lowered(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// The entry of the first name that is a desktop-file id or a window class
// an entry names ("Firefox" also finds "firefox.desktop").
std::optional<DesktopEntry> entryFor(const DesktopEntries& entries, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    if (name.empty()) continue;
    if (auto entry = entries.find(name)) return entry;
    if (auto entry = entries.find(lowered(name))) return entry;
  }
  return std::nullopt;
}

std::string executableOf(std::int32_t pid) {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  return ec ? std::string() : exe.filename().string();
}

// The desktop file a launcher recorded in the process's environment.
std::optional<std::string> launchedDesktopId(std::int32_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::string var;
  while (std::getline(in, var, '\0')) {
    for (const char* key : {"GIO_LAUNCHED_DESKTOP_FILE=", "BAMF_DESKTOP_FILE_HINT="}) {
      if (var.rfind(key, 0) != 0) continue;
      std::filesystem::path file = var.substr(std::strlen(key));
      if (file.extension() == ".desktop") return file.stem().string();
    }
  }
  return std::nullopt;
}

}  // namespace

struct LinuxFrontmost::X11 {
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0;
  xcb_atom_t activeWindow = 0, wmPid = 0, netWmName = 0, utf8 = 0;

  X11() {
    int screenNumber = 0;
    connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
      xcb_disconnect(connection);
      connection = nullptr;
      return;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    root = it.data ? it.data->root : 0;
    activeWindow = atom("_NET_ACTIVE_WINDOW");
    wmPid = atom("_NET_WM_PID");
    netWmName = atom("_NET_WM_NAME");
    utf8 = atom("UTF8_STRING");
  }
  ~X11() {
    if (connection) xcb_disconnect(connection);
  }

  xcb_atom_t atom(const char* name) {
    auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    if (!reply) return 0;
    xcb_atom_t a = reply->atom;
    std::free(reply);
    return a;
  }

  // The property's bytes; none when the window has no such property.
  std::optional<std::string> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
    if (!connection || !name) return std::nullopt;
    auto cookie = xcb_get_property(connection, 0, window, name, type, 0, 1 << 16);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (!reply) return std::nullopt;
    std::optional<std::string> value;
    if (reply->type != XCB_ATOM_NONE) {
      const int length = xcb_get_property_value_length(reply);
      value = std::string(static_cast<const char*>(xcb_get_property_value(reply)), static_cast<size_t>(length));
    }
    std::free(reply);
    return value;
  }

  std::optional<uint32_t> cardinal(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
    auto bytes = property(window, name, type);
    if (!bytes || bytes->size() < 4) return std::nullopt;
    uint32_t v = 0;
    std::memcpy(&v, bytes->data(), 4);
    return v;
  }

  xcb_window_t parentOf(xcb_window_t window) {
    xcb_query_tree_reply_t* reply = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    if (!reply) return 0;
    xcb_window_t parent = reply->parent;
    std::free(reply);
    return parent;
  }

  // The window in front: the window manager's active window, else the window
  // with the input focus, raised to the client window that carries WM_CLASS.
  std::optional<xcb_window_t> frontWindow() {
    if (!connection) return std::nullopt;
    xcb_window_t window = cardinal(root, activeWindow, XCB_ATOM_WINDOW).value_or(0);
    if (window == 0) {
      xcb_get_input_focus_reply_t* focus =
          xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
      if (!focus) return std::nullopt;
      window = focus->focus;
      std::free(focus);
      if (window == XCB_NONE || window == XCB_INPUT_FOCUS_POINTER_ROOT) return std::nullopt;
    }
    for (int depth = 0; depth < 16 && window != 0 && window != root; ++depth) {
      if (property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING)) return window;
      window = parentOf(window);
    }
    return std::nullopt;
  }

  std::optional<std::string> title(xcb_window_t window) {
    if (auto name = property(window, netWmName, utf8); name && !name->empty()) return name;
    if (auto name = property(window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING); name && !name->empty())
      return latin1ToUtf8(*name);
    return std::nullopt;
  }
};

LinuxFrontmost::Session LinuxFrontmost::currentSession() {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* type = std::getenv("XDG_SESSION_TYPE");
  if ((wayland && *wayland) || (type && std::strcmp(type, "wayland") == 0)) return Session::wayland;
  return Session::x11;
}

LinuxFrontmost::LinuxFrontmost(Session session)
    : session_(session),
      atspi_(std::make_unique<AtspiDesktop>()),
      entries_(std::make_unique<DesktopEntries>()) {
  if (session_ == Session::x11) x11_ = std::make_unique<X11>();
}

LinuxFrontmost::~LinuxFrontmost() = default;

std::optional<FrontmostApplication> LinuxFrontmost::frontmostApplication() {
  if (session_ == Session::wayland) return waylandFrontmost();
  auto window = x11_->frontWindow();
  if (!window) return std::nullopt;
  FrontmostApplication app;
  const std::string wmClass = x11_->property(*window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).value_or("");
  // Two strings, each ending in NUL: the instance name and the class.
  const std::string instance = wmClass.substr(0, wmClass.find('\0'));
  const size_t second = wmClass.find('\0');
  std::string windowClass =
      second == std::string::npos ? std::string() : wmClass.substr(second + 1, wmClass.find('\0', second + 1) - second - 1);
  app.pid = static_cast<std::int32_t>(x11_->cardinal(*window, x11_->wmPid, XCB_ATOM_CARDINAL).value_or(0));
  app.isThisProgram = app.pid != 0 && app.pid == ::getpid();
  if (auto entry = entryFor(*entries_, {windowClass, instance})) {
    app.appId = entry->id;
    app.name = entry->name;
  } else {
    const std::string& name = windowClass.empty() ? instance : windowClass;
    if (!name.empty()) app.appId = name;
    app.name = name;
  }
  return app;
}

std::optional<FrontmostApplication> LinuxFrontmost::waylandFrontmost() {
  auto focused = atspi_->lastFocusedApplication();
  if (!focused) return std::nullopt;
  FrontmostApplication app;
  app.pid = focused->pid;
  app.isThisProgram = app.pid == ::getpid();
  const std::string executable = executableOf(app.pid);
  // The desktop file a launcher named, else the program's own name as an id
  // or window class; Wayland offers no window class to look at.
  const std::optional<std::string> launched = launchedDesktopId(app.pid);
  std::optional<DesktopEntry> entry = entryFor(*entries_, {launched.value_or(""), executable});
  if (entry) app.appId = entry->id;
  else if (launched) app.appId = launched;
  else if (!executable.empty()) app.appId = executable;
  app.name = entry ? entry->name : (!focused->name.empty() ? focused->name : executable);
  return app;
}

std::optional<std::string> LinuxFrontmost::windowTitle(const FrontmostApplication& app) {
  if (app.isThisProgram) return std::nullopt;
  if (x11_) {
    if (auto window = x11_->frontWindow()) {
      auto pid = x11_->cardinal(*window, x11_->wmPid, XCB_ATOM_CARDINAL);
      if (!pid || static_cast<std::int32_t>(*pid) == app.pid) return x11_->title(*window);
    }
  }
  return atspi_->activeWindowTitle(app.pid);
}

std::optional<std::string> LinuxFrontmost::documentLocation(const FrontmostApplication& app) {
  if (app.isThisProgram) return std::nullopt;
  return atspi_->documentLocation(app.pid);
}

FocusedElement LinuxFrontmost::focusedElement() {
  auto app = frontmostApplication();
  if (!app || app->isThisProgram) return {};
  return atspi_->focusedElement(app->pid);
}

bool LinuxFrontmost::enableAccessibility(const FrontmostApplication& app) {
  if (app.isThisProgram) return false;
  return atspi_->enableAccessibility();
}

}  // namespace talvenor
