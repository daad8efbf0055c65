#pragma once
// The accessibility bus of the desktop (AT-SPI2): the focused element of an
// application, its text selection, the application that last took the focus
// (the only way to learn the application in front on Wayland), and the
// switch that asks applications to expose their accessibility trees.
//
// Main thread only: the focus events arrive through the GLib main context,
// which the Qt event loop runs. Every call to another application waits at
// most 0.25 s.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/frontmost/frontmost.h"

namespace talvenor {

class AtspiDesktop {
 public:
  AtspiDesktop();
  ~AtspiDesktop();
  AtspiDesktop(const AtspiDesktop&) = delete;
  AtspiDesktop& operator=(const AtspiDesktop&) = delete;

  // False when no accessibility bus answered; everything then reads as absent.
  bool available() const;

  // The focused element inside the application with this process id: the
  // last element that reported taking the focus there while it still holds
  // it, else the focused element found in the application's active window.
  FocusedElement focusedElement(std::int32_t pid);
  // The title of the application's active window.
  std::optional<std::string> activeWindowTitle(std::int32_t pid);
  // The location ("DocURL", else "URI") of the nearest document around the
  // focused element, the active window included; none when no element on
  // that way offers the Document interface with one.
  std::optional<std::string> documentLocation(std::int32_t pid);

  struct FocusedApplication {
    std::int32_t pid = 0;
    std::string name;
  };
  // The application of the last focus or window-activation event.
  std::optional<FocusedApplication> lastFocusedApplication();

  // Sets the bus's "IsEnabled" status, which toolkits follow by exposing
  // their trees. True when the bus took the request.
  bool enableAccessibility();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace talvenor
