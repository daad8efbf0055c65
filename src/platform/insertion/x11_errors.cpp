#include "platform/insertion/x11_errors.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace talvenor {

namespace {

std::mutex& mutex() {
  static std::mutex m;
  return m;
}
std::vector<Display*>& displays() {
  static std::vector<Display*> d;
  return d;
}
XErrorHandler previous = nullptr;
bool installed = false;

int handler(Display* display, XErrorEvent* event) {
  {
    std::lock_guard lock(mutex());
    auto& d = displays();
    if (std::find(d.begin(), d.end(), display) != d.end()) return 0;
  }
  return previous ? previous(display, event) : 0;
}

}  // namespace

void ignoreErrorsOn(Display* display) {
  std::lock_guard lock(mutex());
  displays().push_back(display);
  if (!installed) {
    previous = XSetErrorHandler(handler);
    installed = true;
  }
}

void stopIgnoringErrorsOn(Display* display) {
  std::lock_guard lock(mutex());
  auto& d = displays();
  d.erase(std::remove(d.begin(), d.end(), display), d.end());
}

}  // namespace talvenor
