#pragma once
// Reading, logging, requesting and repairing the program's permissions; the
// check for a replaced program; relaunching; the login item. Main thread.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/main_queue.h"
#include "core/base/settings_file.h"
#include "platform/autostart/login_item.h"
#include "platform/desktop/desktop_services.h"
#include "platform/permissions/permission_probe.h"
#include "platform/signature/code_identity.h"

namespace talvenor {

// The user's answer to the question whether accessibility may be switched on.
enum class AccessibilityAnswer {
  switchOn,   // agreed
  deny,       // refused: remembered, not asked again
  dismissed,  // closed without an answer: asked again at the next request
};

class PermissionHelpers {
 public:
  static constexpr const char* kBundleIdentifier = "com.talvenor.app";
  static constexpr const char* kLastRequirementKey = "lastDesignatedRequirement";
  static constexpr const char* kAccessibilityAnchor = "Privacy_Accessibility";
  // Set once the user denied switching accessibility on; a reset of the
  // "Accessibility" entry removes it, as the system forgets a refusal.
  static constexpr const char* kAccessibilityDeniedKey = "accessibilityRequestDenied";

  // Puts the accessibility question to the user, without blocking; the
  // answer arrives once, later, on the main thread.
  using AccessibilityQuestion = std::function<void(std::function<void(AccessibilityAnswer)> answer)>;

  // Without a question accessibility is never switched on.
  PermissionHelpers(PermissionProbe& probe, DesktopServices& desktop, CodeIdentity& identity,
                    LoginItemService& loginItem, SettingsFile& defaults, MainQueue& mainQueue,
                    AccessibilityQuestion askForAccessibility = {});

  // "permissions [<context>] mic=… accessibility=… inputMonitoring=… path=…"
  void logPermissions(std::string_view context);
  // The answer arrives once, on the main queue.
  void requestMicrophoneAccess(std::function<void(bool granted)> done);
  // The request for accessibility, as the system's own request behaves:
  // nothing when trusted; when the user denied it before, nothing either;
  // otherwise the user is asked, and only on consent the desktop's
  // accessibility support is switched on. One question at a time.
  void requestAccessibility();
  // Resets and asks again for what is missing; does nothing when all is granted.
  void repairPermissions();
  // Resets the system's entry; for "Accessibility" also a remembered refusal.
  void resetPermission(std::string_view service);
  // False when this desktop has no settings program with such a page.
  bool openPrivacySettings(std::string_view anchor);
  std::optional<std::string> currentDesignatedRequirement();
  // Compares the running code with the one of the last launch and remembers it.
  bool codeSignatureChanged();
  // Starts a new instance, then ends this one through `terminate` on the main queue.
  void relaunchApp(std::function<void()> terminate);
  // None on success, else the reason to show.
  std::optional<std::string> setLaunchAtLogin(bool on);

  MicrophoneAuthorization microphoneAuthorization() { return probe_.microphoneAuthorization(); }
  LoginItemStatus loginItemStatus() { return loginItem_.status(); }
  bool microphoneGranted() { return probe_.microphoneAuthorization() == MicrophoneAuthorization::authorized; }
  bool accessibilityTrusted() { return probe_.isTrustedForAccessibility(); }
  bool inputMonitoringGranted() { return probe_.inputMonitoringGranted(); }
  std::optional<bool> syntheticTypingAvailable() { return probe_.syntheticTypingAvailable(); }
  std::string typingWay() { return probe_.typingWay(); }
  // Which right is missing to watch the keyboard and how to get it; none
  // when key events may be read.
  std::optional<std::string> keyAccessAdvice();

 private:
  PermissionProbe& probe_;
  DesktopServices& desktop_;
  CodeIdentity& identity_;
  LoginItemService& loginItem_;
  SettingsFile& defaults_;
  MainQueue& mainQueue_;
  AccessibilityQuestion askForAccessibility_;
  bool asking_ = false;
};

}  // namespace talvenor
