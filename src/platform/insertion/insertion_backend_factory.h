#pragma once
// The back end for the session the program runs in, chosen once at start by
// what the session offers: KDE Plasma's KWin when the compositor offers its
// own interfaces; wlroots Wayland when it offers data control and virtual
// keyboards; mutter (GNOME) when its remote desktop is on the session bus;
// X11 when there is an X display and no Wayland one; else the clipboard alone.
#include <memory>

#include "core/base/main_queue.h"
#include "platform/insertion/insertion_backend.h"

namespace talvenor {

std::shared_ptr<InsertionBackend> makeInsertionBackend(MainQueue& queue);

}  // namespace talvenor
