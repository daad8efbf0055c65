#pragma once
// What the system grants the program: capture from a microphone, the
// accessibility route (reading other applications' text and typing into
// them) and the right to watch key events.
#include <optional>
#include <string>
#include <string_view>

namespace talvenor {

enum class MicrophoneAuthorization { notDetermined, restricted, denied, authorized };

// The outcome of resetting one permission entry of the system.
struct PermissionReset {
  enum class Kind {
    ran,           // the reset tool ran and exited with `exitStatus`
    failedToStart, // it could not be started; `error` says why
    notNeeded,     // the system keeps no entry to reset
  };
  Kind kind = Kind::notNeeded;
  int exitStatus = 0;
  std::string error;
};

class PermissionProbe {
 public:
  virtual ~PermissionProbe() = default;

  virtual MicrophoneAuthorization microphoneAuthorization() = 0;
  // Asks for capture access; answers whether it is granted now.
  virtual bool requestMicrophoneAccess() = 0;
  virtual bool isTrustedForAccessibility() = 0;
  // Switches the system's accessibility support on (never blocks for an
  // answer). The program asks the user first; nothing calls this unasked.
  virtual void switchOnAccessibility() = 0;
  // Whether key events can be watched; never prompts.
  virtual bool inputMonitoringGranted() = 0;
  // Whether synthetic key events reach other windows; none when the probe
  // cannot tell (a Wayland session, where the insertion back end decides).
  virtual std::optional<bool> syntheticTypingAvailable() { return std::nullopt; }
  // How keys reach other windows where the session itself offers a way,
  // found by what it offers: "mutter" (GNOME's remote-desktop interface),
  // "kwin" (KDE Plasma's compositor with its clipboard and fake input).
  // Empty when nothing such was found.
  virtual std::string typingWay() { return {}; }
  // Resets the system's entry of one service ("Accessibility", "Microphone")
  // for the program and waits for it.
  virtual PermissionReset resetPermission(std::string_view service, std::string_view bundleIdentifier) = 0;
};

}  // namespace talvenor
