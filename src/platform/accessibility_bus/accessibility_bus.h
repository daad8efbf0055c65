#pragma once
// The session's accessibility bus as the AT-SPI readers of this program use
// it: whether a session bus is known, one library set-up per process, and
// the session's accessibility flag.

namespace talvenor::accessibility_bus {

// A session bus is known already. Without one GIO and libdbus would start a
// bus of their own through X11.
bool sessionBusKnown();

// Sets up the AT-SPI library once per process with the given time limit for
// its calls; false when there is no bus or the set-up failed.
bool initializeOnce(int messagingTimeoutMs);

// Sets org.a11y.Status.IsEnabled, so that applications publish their text to
// the accessibility bus; false when the bus did not take it.
bool switchOnAccessibility(int messagingTimeoutMs);

}  // namespace talvenor::accessibility_bus
