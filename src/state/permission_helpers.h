#pragma once
// Reading, logging, requesting and repairing the program's permissions; the
// check for a replaced program; relaunching; the login item. Main thread.
//
// A probe may wait on the session: the sound server, the session bus with
// its time limits, the X server. Nothing on the main thread probes, the
// launch neither: windows, the tray and the state's watch show the last
// answer (`lastRights`) and ask for a new one (`readRights`, `knownRights`),
// which a thread of its own finds. The end of the program waits for none.
#include <deque>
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

  // Without a question accessibility is never switched on. The probe is
  // shared with the probe's threads, which may outlive the helpers.
  PermissionHelpers(std::shared_ptr<PermissionProbe> probe, DesktopServices& desktop, CodeIdentity& identity,
                    LoginItemService& loginItem, SettingsFile& defaults, MainQueue& mainQueue,
                    AccessibilityQuestion askForAccessibility = {});
  // Waits for no probe: a question still out ends on its thread, unanswered.
  ~PermissionHelpers();

  using RightsAnswer = std::function<void(const PermissionSnapshot&)>;
  using MicrophoneAnswer = std::function<void(MicrophoneAuthorization)>;
  // Probes the rights on the probe thread; `done` gets the answer on the
  // main queue, which also becomes `lastRights`. A request made while a
  // probe runs is answered by the one after it, so that the answer reflects
  // the time of the request; requests meanwhile share that next probe. The
  // microphone is not probed here (a sound server that hangs must not hold
  // the other rights): the answer carries its last reading.
  void readRights(RightsAnswer done, bool withTypingWay = false);
  // The last answer, at once, when there is one; before the first, the
  // first probe's answer on the main queue, joining a probe under way. With
  // the microphone, once a reading of it is in as well (made if none was).
  void knownRights(RightsAnswer done, bool withMicrophone = false);
  // Reads the microphone's state on a thread of its own into `lastRights`;
  // `done` gets the reading on the main queue. A reading still out answers
  // the requests made meanwhile.
  void readMicrophone(MicrophoneAnswer done = {});
  // A question to the probe is still out.
  bool reading() const { return questionsOut_ > 0; }
  // The last answer; none before the first.
  const std::optional<PermissionSnapshot>& lastRights() const { return last_; }
  // Told every answer that changes `lastRights`.
  void addRightsObserver(RightsAnswer observer) { observers_.push_back(std::move(observer)); }

  // "permissions [<context>] mic=… accessibility=… inputMonitoring=… path=…"
  void logPermissions(std::string_view context, const PermissionSnapshot& rights);
  // Asked on the microphone's thread; the answer arrives once, on the main queue.
  void requestMicrophoneAccess(std::function<void(bool granted)> done);
  // The request for accessibility, as the system's own request behaves:
  // nothing when trusted (by the last answer, or the first when none is in
  // yet); when the user denied it before, nothing either; otherwise the user
  // is asked, and only on consent the desktop's accessibility support is
  // switched on. One question at a time.
  void requestAccessibility();
  // Resets and asks again for what is missing; does nothing when all is granted.
  void repairPermissions();
  // Resets the system's entry; for "Accessibility" also a remembered
  // refusal. The reset runs on the probe's thread and its outcome is logged.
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

  LoginItemStatus loginItemStatus() { return loginItem_.status(); }
  // Which right is missing to watch the keyboard and how to get it, by the
  // last answer; none when key events may be read, and none before the first.
  std::optional<std::string> keyAccessAdvice();

 private:
  class ProbeLine;
  struct RightsRequest {
    std::vector<RightsAnswer> answers;
    bool withTypingWay = false;
  };
  void startProbe(std::shared_ptr<RightsRequest> request);
  // Puts `question` to the probe on `line`; what it returns runs on the main
  // queue while the helpers live.
  void ask(std::unique_ptr<ProbeLine>& line, const char* name,
           std::function<std::function<void()>(PermissionProbe&)> question);
  // Keeps an answer as the last; the observers hear it when it changed.
  void keep(const PermissionSnapshot& rights);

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
  std::vector<RightsAnswer> observers_;
  // The probe of the rights under way (none when none is) and the requests
  // for the one after it.
  std::shared_ptr<RightsRequest> running_;
  RightsRequest next_;
  // The callers waiting for the microphone's reading under way; none when
  // no reading is out.
  std::optional<std::vector<MicrophoneAnswer>> microphoneWaiting_;
  // The callers of microphone requests still out, in the order asked.
  std::deque<std::function<void(bool)>> microphoneRequests_;
  int questionsOut_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // The session's rights (its bus, the display) and the sound server, each
  // on a thread of its own, so that one that hangs holds not the other.
  std::unique_ptr<ProbeLine> rightsLine_;
  std::unique_ptr<ProbeLine> microphoneLine_;
};

}  // namespace talvenor
