#pragma once
// Handing the keyboard focus back: a quick panel takes the focus to read the
// user's keys, and the window that had it must get it back before a paste.
// Written without window-system types; X11 answers, other sessions leave the
// focus to the compositor, which gives it back when the panel closes.
#include <cstdint>
#include <memory>
#include <optional>

namespace talvenor {

class WindowFocus {
 public:
  virtual ~WindowFocus() = default;
  // The window that has the keyboard focus now; none where the session does not say.
  virtual std::optional<std::uint64_t> focusedWindow() = 0;
  // Asks for the focus to go back to that window; false when it could not be asked.
  virtual bool giveFocusTo(std::uint64_t window) = 0;
};

// The X11 facility when an X server answers and the session is not Wayland; otherwise one that knows nothing.
std::unique_ptr<WindowFocus> makeWindowFocus();

}  // namespace talvenor
