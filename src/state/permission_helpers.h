#pragma once
// Reading, logging, requesting and repairing the program's permissions; the
// check for a replaced program; relaunching; the login item. Main thread.
//
// A probe may wait on the session: the sound server, the session bus with
// its time limits, the X server. Windows, the tray and the state's watch
// therefore never probe themselves: they show the last answer (`lastRights`)
// and ask for a new one (`readRights`), which a thread of its own finds.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// What the probe answered about every right at one time.
struct PermissionSnapshot {
  MicrophoneAuthorization microphone = MicrophoneAuthorization::notDetermined;
  bool accessibility = false;
  bool inputMonitoring = false;
  std::optional<bool> syntheticTyping;
  // How keys reach other windows through the session; read only when asked
  // for (`withTypingWay`), else kept from the answer before.
  std::string typingWay;

  bool microphoneGranted() const { return microphone == MicrophoneAuthorization::authorized; }
  bool operator==(const PermissionSnapshot&) const = default;
};

class SerialWorker;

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
  // The probe is shared with the probe's threads.
  PermissionHelpers(std::shared_ptr<PermissionProbe> probe, DesktopServices& desktop, CodeIdentity& identity,
                    LoginItemService& loginItem, SettingsFile& defaults, MainQueue& mainQueue,
                    AccessibilityQuestion askForAccessibility = {});
  ~PermissionHelpers();

  using RightsAnswer = std::function<void(const PermissionSnapshot&)>;
  // Probes the rights on the probe thread; `done` gets the answer on the
  // main queue, which also becomes `lastRights`. A request made while a
  // probe runs is answered by the one after it, so that the answer reflects
  // the time of the request; requests meanwhile share that next probe. The
  // microphone is not probed here (a sound server that hangs must not hold
  // the other rights): the answer carries its last reading.
  void readRights(RightsAnswer done, bool withTypingWay = false);
  // Reads the microphone's state on a thread of its own into `lastRights`,
  // unless a reading is still out.
  void readMicrophone();
  // A reading of rights or microphone is still out.
  bool reading() const { return probing_ || microphoneProbing_; }
  // The last answer; none before the first.
  const std::optional<PermissionSnapshot>& lastRights() const { return last_; }
  // Probes on the calling thread and keeps the answer: for the launch,
  // before any window is there.
  const PermissionSnapshot& readRightsNow();

  // "permissions [<context>] mic=… accessibility=… inputMonitoring=… path=…"
  // with a probe now (the launch), or with an answer at hand.
  void logPermissions(std::string_view context);
  void logPermissions(std::string_view context, const PermissionSnapshot& rights);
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
  // Told the outcome of every change of the login item: the reason for the
  // user when it failed, none when it worked.
  std::function<void(std::optional<std::string> failure)> onLaunchAtLogin;

  MicrophoneAuthorization microphoneAuthorization() { return probe_->microphoneAuthorization(); }
  LoginItemStatus loginItemStatus() { return loginItem_.status(); }
  bool microphoneGranted() { return probe_->microphoneAuthorization() == MicrophoneAuthorization::authorized; }
  bool accessibilityTrusted() { return probe_->isTrustedForAccessibility(); }
  bool inputMonitoringGranted() { return probe_->inputMonitoringGranted(); }
  std::optional<bool> syntheticTypingAvailable() { return probe_->syntheticTypingAvailable(); }
  std::string typingWay() { return probe_->typingWay(); }
  // Which right is missing to watch the keyboard and how to get it; none
  // when key events may be read (by the last answer, when there is one).
  std::optional<std::string> keyAccessAdvice();

 private:
  struct RightsRequest {
    std::vector<RightsAnswer> answers;
    bool withTypingWay = false;
  };
  void startProbe(RightsRequest request);
  // The last answer, or one probed now when there is none yet.
  const PermissionSnapshot& knownRights();

  std::shared_ptr<PermissionProbe> probe_;
  DesktopServices& desktop_;
  CodeIdentity& identity_;
  LoginItemService& loginItem_;
  SettingsFile& defaults_;
  MainQueue& mainQueue_;
  AccessibilityQuestion askForAccessibility_;
  bool asking_ = false;
  std::optional<PermissionSnapshot> last_;
  std::optional<MicrophoneAuthorization> lastMicrophone_;
  bool probing_ = false;
  bool microphoneProbing_ = false;
  RightsRequest next_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Last, so that it ends first: a probe still running answers nobody.
  std::unique_ptr<SerialWorker> worker_;
  std::unique_ptr<SerialWorker> microphoneWorker_;
};

}  // namespace talvenor
