#pragma once
// The application in front on Linux. On X11 the window manager names the
// active window (_NET_ACTIVE_WINDOW; without a window manager the window with
// the input focus); its WM_CLASS leads to the desktop-file id and its
// _NET_WM_PID to the process. On Wayland no window list is offered to
// ordinary programs: the application that last took the focus on the
// accessibility bus counts as the one in front. The focused element and its
// selection come from the accessibility bus in both.
#include <memory>

#include "platform/frontmost/frontmost.h"

namespace talvenor {

class AtspiDesktop;
class DesktopEntries;

class LinuxFrontmost final : public FrontmostFacility {
 public:
  enum class Session { x11, wayland };
  // The session of the environment: Wayland when WAYLAND_DISPLAY is set or
  // XDG_SESSION_TYPE says "wayland", else X11.
  static Session currentSession();

  explicit LinuxFrontmost(Session session = currentSession());
  ~LinuxFrontmost() override;

  std::optional<FrontmostApplication> frontmostApplication() override;
  std::optional<std::string> windowTitle(const FrontmostApplication& app) override;
  std::optional<std::string> documentLocation(const FrontmostApplication& app) override;
  FocusedElement focusedElement() override;
  bool enableAccessibility(const FrontmostApplication& app) override;

 private:
  struct X11;
  std::optional<FrontmostApplication> waylandFrontmost();

  Session session_;
  std::unique_ptr<X11> x11_;
  std::unique_ptr<AtspiDesktop> atspi_;
  std::unique_ptr<DesktopEntries> entries_;
};

}  // namespace talvenor
