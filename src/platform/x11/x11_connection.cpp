#include "platform/x11/x11_connection.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/base/log.h"

namespace talvenor::x11 {

namespace {

struct Connection {
  Display* display = nullptr;
  std::atomic<bool> lost{false};
};

std::mutex& mutex() {
  static std::mutex m;
  return m;
}
// Entries, not addresses, are removed: a display closed on one thread may
// come back at the same address from XOpenDisplay on another.
std::vector<std::shared_ptr<Connection>>& connections() {
  static std::vector<std::shared_ptr<Connection>> c;
  return c;
}
XIOErrorHandler previous = nullptr;

std::shared_ptr<Connection> find(Display* display) {
  std::lock_guard lock(mutex());
  for (auto it = connections().rbegin(); it != connections().rend(); ++it)
    if ((*it)->display == display) return *it;
  return nullptr;
}

void noteLost(Connection& connection) {
  if (!connection.lost.exchange(true))
    appLog().error("x11: the connection to the X server %{public}s was lost", DisplayString(connection.display));
}

int onConnectionBroken(Display* display) {
  if (auto connection = find(display)) {
    noteLost(*connection);
    return 0;
  }
  XIOErrorHandler before;
  {
    std::lock_guard lock(mutex());
    before = previous;
  }
  return before ? before(display) : 0;
}

// Runs after the handler above, in place of Xlib's exit. Xlib took the
// display's user lock for the exit and never gives it back; without this a
// call on the display from any other thread would wait for ever.
void onConnectionEnd(Display* display, void* data) {
  noteLost(*static_cast<Connection*>(data));
  XUnlockDisplay(display);
}

}  // namespace

Display* openDisplay(const std::string& name) {
  Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (!display) return nullptr;
  auto connection = std::make_shared<Connection>();
  connection->display = display;
  {
    std::lock_guard lock(mutex());
    connections().push_back(connection);
    // Again for each connection: a handler set since (Qt sets its own when
    // it connects) would end the process for ours too.
    const XIOErrorHandler before = XSetIOErrorHandler(onConnectionBroken);
    if (before != onConnectionBroken) previous = before;
  }
  XSetIOErrorExitHandler(display, onConnectionEnd, connection.get());
  return display;
}

void closeDisplay(Display* display) {
  if (!display) return;
  // Kept known while it closes: the close itself may find it broken.
  const auto connection = find(display);
  XCloseDisplay(display);
  if (!connection) return;
  std::lock_guard lock(mutex());
  std::erase(connections(), connection);
}

bool displayLost(Display* display) {
  const auto connection = find(display);
  return connection && connection->lost.load();
}

}  // namespace talvenor::x11
