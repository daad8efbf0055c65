#pragma once
// Xlib reports protocol errors to one process-wide handler whose default ends
// the process. A requestor window that vanished mid-transfer, or a key code
// that cannot be remapped, must not do that: errors on our own connections
// are ignored, the others go to the handler that was there before.
#include <X11/Xlib.h>

namespace talvenor {

void ignoreErrorsOn(Display* display);
void stopIgnoringErrorsOn(Display* display);

}  // namespace talvenor
