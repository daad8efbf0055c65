#include "platform/insertion/insertion_backend_factory.h"

#include <cstdlib>

#include "core/base/log.h"
#include "platform/insertion/clipboard_only_backend.h"
#include "platform/insertion/kwin_insertion_backend.h"
#include "platform/insertion/mutter_insertion_backend.h"
#include "platform/insertion/wayland_clipboard.h"
#include "platform/insertion/wayland_keymap.h"
#include "platform/insertion/wlroots_insertion_backend.h"
#include "platform/insertion/x11_clipboard.h"
#include "platform/insertion/x11_insertion_backend.h"
#include "platform/text_fields/atspi_text_fields.h"

namespace talvenor {

namespace {

bool set(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

}  // namespace

std::shared_ptr<InsertionBackend> makeInsertionBackend(MainQueue& queue) {
  std::shared_ptr<InsertionBackend> backend;
  auto offer = set("WAYLAND_DISPLAY") ? KwinFakeKeyboard::probe() : std::nullopt;
  if (offer && offer->kwin) {
    backend = openKwinBackend(queue, *offer);
  } else if (set("WAYLAND_DISPLAY")) {
    if (auto clipboard = WaylandClipboard::open()) {
      auto keyboard = clipboard->hasVirtualKeyboard() ? WaylandKeyboard::open() : nullptr;
      if (keyboard) {
        backend = std::make_shared<WlrootsInsertionBackend>(queue, std::move(clipboard), std::move(keyboard));
      } else {
        backend = std::make_shared<ClipboardOnlyBackend>(std::move(clipboard));
      }
    } else {
      // What the session offers decides, not the desktop's name: mutter's
      // remote desktop is on the bus wherever mutter runs.
      std::unique_ptr<ClipboardAccess> x11;
      if (set("DISPLAY")) x11 = X11Clipboard::open();
      if (auto desktop = MutterRemoteDesktop::open()) {
        // GNOME runs the accessibility bus: the application in front is
        // found there and asked whether it has taken the paste in.
        backend = std::make_shared<MutterInsertionBackend>(queue, std::move(desktop), std::move(x11),
                                                           [] { return readWaylandKeymap(); },
                                                           std::make_unique<AtspiTextFields>());
      } else {
        backend = std::make_shared<ClipboardOnlyBackend>(std::move(x11));
      }
    }
  } else if (set("DISPLAY")) {
    backend = X11InsertionBackend::open(queue);
  }
  if (!backend) backend = std::make_shared<ClipboardOnlyBackend>(nullptr);
  appLog().notice("insertion back end: %{public}s", backend->name());
  return backend;
}

}  // namespace talvenor
