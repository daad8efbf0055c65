#pragma once
// Which way the keyboard is watched, chosen at start: the X server when
// $DISPLAY answers and no Wayland session runs (an X server there shows only
// its own clients' keys), else the kernel's input devices.
#include <memory>

#include "platform/keys/key_source.h"
#include "platform/keys/shortcut_grabber.h"

namespace talvenor {

bool waylandSessionRunning();
// None when neither way can start.
std::unique_ptr<KeySource> openKeySource();
std::unique_ptr<ShortcutGrabber> openShortcutGrabber();

}  // namespace talvenor
