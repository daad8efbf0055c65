#pragma once
// Permissions on a Linux desktop: the microphone is granted when the sound
// server (PulseAudio, or PipeWire serving its protocol) lets us in and offers
// a capture source; accessibility when the AT-SPI bus answers and, in an X11
// session, the X server has XTest; key events may be watched in an X11 session, or with
// read access to the kernel's input devices.
#include <chrono>
#include <memory>
#include <mutex>

#include "platform/permissions/permission_probe.h"

namespace talvenor {

class LinuxPermissionProbe : public PermissionProbe {
 public:
  explicit LinuxPermissionProbe(std::chrono::milliseconds timeLimit = std::chrono::milliseconds(1000));
  ~LinuxPermissionProbe() override;

  MicrophoneAuthorization microphoneAuthorization() override;
  bool requestMicrophoneAccess() override;
  bool isTrustedForAccessibility() override;
  // Sets the session's accessibility flag (org.a11y.Status.IsEnabled), so
  // that applications publish their text to the accessibility bus. Desktops
  // keep the flag as a setting of their own, beyond this session.
  void switchOnAccessibility() override;
  bool inputMonitoringGranted() override;
  // XTest in an X11 session; none in a Wayland one.
  std::optional<bool> syntheticTypingAvailable() override;
  // "mutter" when GNOME's remote-desktop interface is on the session bus,
  // else "kwin" when the Wayland compositor is KWin with a clipboard to use.
  std::string typingWay() override;
  // Linux keeps no per-program permission entries: nothing to reset.
  PermissionReset resetPermission(std::string_view service, std::string_view bundleIdentifier) override;

  // The parts of the accessibility check, for diagnostics and tests.
  bool accessibilityBusAnswers();
  bool xtestAvailable();

 private:
  struct DisplayAnswer {
    bool opened = false;
    bool xtest = false;
  };
  struct DisplayQuestion;
  MicrophoneAuthorization probeSoundServer(bool allowAutospawn);
  // Connects to the X server of $DISPLAY within the time limit. A server
  // that takes the connection and never answers would hold Xlib for ever:
  // the connection is made on a thread of its own, left to end by itself
  // past the limit, and while it is out no other is tried.
  DisplayAnswer askDisplay();

  std::chrono::milliseconds timeLimit_;
  std::mutex displayMutex_;
  std::shared_ptr<DisplayQuestion> displayOut_;  // the last connection tried
};

}  // namespace talvenor
