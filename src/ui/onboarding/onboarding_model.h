#pragma once
// The rules of the welcome window and of the sections it shares with the
// settings pages (access rows, key check, local models), without widgets.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/phase.h"
#include "services/services.h"
#include "core/types/settings_types.h"
#include "platform/autostart/login_item.h"
#include "platform/permissions/permission_probe.h"
#include "ui/kit/tint.h"

namespace talvenor {

class AppState;
class PermissionHelpers;
struct PermissionSnapshot;

// ---- Access rows ----

// The kind of desktop session: it decides how keys are read and how text
// reaches other windows.
enum class SessionKind { x11, wlroots, gnomeWayland, kdeWayland, otherWayland };
// From WAYLAND_DISPLAY, XDG_SESSION_TYPE and XDG_CURRENT_DESKTOP (any may be null).
SessionKind sessionKindFrom(const char* waylandDisplay, const char* sessionType, const char* currentDesktop);
SessionKind currentSessionKind();
bool isWayland(SessionKind kind);

// `limited`: works another way (text left on the clipboard).
enum class RightState { granted, missing, unknown, limited };

// What came of the microphone row's "Allow" while the input stays missing.
enum class MicrophoneCheck {
  none,            // not pressed (or the input was found)
  settingsOpened,  // checked again; the desktop's sound settings were opened
  noSettings,      // checked again; the desktop has no sound settings to open
};

// Everything the rows show, read afresh at every evaluation.
struct PermissionFacts {
  SessionKind session = SessionKind::x11;
  MicrophoneAuthorization microphone = MicrophoneAuthorization::notDetermined;
  bool microphoneRead = true;  // false until the sound server first answered
  bool accessibility = false;
  bool keyAccess = false;              // key events may be read
  std::optional<bool> syntheticTyping;  // none: the probe cannot tell
  std::string typingWay;                // what the session offers for keys ("mutter", "kwin"), empty if nothing
  bool hotkeyActive = false;
  bool signatureChanged = false;
  MicrophoneCheck microphoneCheck = MicrophoneCheck::none;  // kept by the section, not probed
};
// What the probe answers besides the microphone, on the probe's thread: each
// answer may ask the session (a display connection, the bus with its time
// limits, KWin).
struct ProbedRights {
  bool accessibility = false;
  bool keyAccess = false;
  std::optional<bool> syntheticTyping;
  std::string typingWay;
};
// From an answer of the probe's thread.
ProbedRights rightsFrom(const PermissionSnapshot& rights, SessionKind session);
// The facts from answers read elsewhere; the microphone's (`microphone`: its
// last answer, none before the first) comes from a thread of its own.
PermissionFacts permissionFacts(const ProbedRights& rights, const AppState* state, SessionKind session,
                                std::optional<MicrophoneAuthorization> microphone);

enum class PermissionFix {
  none,
  requestMicrophone,  // ask the sound server, then name the sound settings
  askAccessibility,   // the ask-first question, then the desktop's flag
  copyKeyCommand,     // the command that adds the user to "input"
  activateKey,        // start the key watch
};

struct PermissionRow {
  std::string id;  // "microphone", "accessibility", "keys", "typing", "dictationKey"
  std::string title;
  std::string explanation;
  RightState state = RightState::unknown;
  std::string symbol;
  std::optional<Tint> tint;  // none: the secondary text colour
  std::optional<std::string> advice;  // how to fix it, shown while not granted
  std::optional<std::string> button;
  PermissionFix fix = PermissionFix::none;
};

struct PermissionsContent {
  std::vector<PermissionRow> rights;  // microphone, accessibility, keys, typing
  PermissionRow dictationKey;
  bool showsRepair = false;
  std::string repairText;
  bool repairWarning = false;  // orange: the program was replaced
};

inline constexpr const char* kInputGroupCommand = "sudo usermod -aG input $USER";

PermissionsContent permissionsContent(const PermissionFacts& facts, bool inForm);

// ---- Key check ----

enum class KeyTestStatus { notStarted, success, failure, waiting };
inline constexpr double kKeyTestSeconds = 10.0;
using WallTime = std::chrono::system_clock::time_point;

// `now` is the check's own clock, refreshed once a second; a press at the
// instant the test began counts.
KeyTestStatus keyTestStatus(std::optional<WallTime> started, std::optional<WallTime> lastPress, WallTime now);
std::string keyTestText(KeyTestStatus status, TriggerKey key);
// "Test key" before the first test, then "Test again".
std::string keyTestButton(std::optional<WallTime> started);

struct ConflictBlock {
  bool shown = false;        // only for fn
  bool free = false;         // fn with no conflicts
  bool offersKeyboardSettings = false;
};
ConflictBlock conflictBlock(TriggerKey key, const std::vector<KeyConflict>& conflicts);

// ---- Local models ----

// "Loading … 42 %": the whole percent, cut towards zero.
std::string progressLabel(double progress);
// The compact model below 12 GB.
CleanupBackend recommendedBackendFor(std::int64_t gigabytes);
// "Switch to Veltro Kompakt" / "Switch to Veltro".
std::string switchButtonTitle(std::int64_t gigabytes);

struct ModelRowContent {
  std::string title;
  std::string status;  // the progress label, the failure, "Not loaded", "Ready"
  ModelState::Kind kind = ModelState::Kind::notLoaded;
  double progress = 0;
  bool offersRetry = false;
  std::string help;  // under a failure: how to do without the download
  // Under a failed clean-up model: the button that switches to the compact
  // model, which lies on this computer already; empty when none is offered.
  std::string offer;
};
struct ModelsContent {
  ModelRowContent speech;
  std::optional<ModelRowContent> cleanup;  // none when the clean-up is off
  bool showsHint = false;
  std::string hintDetail;
  std::string switchTitle;
};
// `compactOnComputer`: the compact model's file lies on this computer.
ModelsContent modelsContent(const ModelState& speech, const ModelState& cleanup, CleanupBackend backend,
                            std::int64_t gigabytes, bool showsBackendHint, bool compactOnComputer = false);

// ---- The welcome window ----

inline constexpr int kWelcomePages = 4;
int clampWelcomeStep(int step);

// The page, the switch of the last page, and what finishing does.
class WelcomeNavigation {
 public:
  explicit WelcomeNavigation(int startStep) : step_(clampWelcomeStep(startStep)) {}

  int step() const { return step_; }
  bool forward() const { return forward_; }
  void move(int delta);
  bool backVisible() const { return step_ > 0; }
  // "Get started" on page 0 is the intro's own; "Continue" on 1 and 2.
  std::string forwardTitle() const;
  // "Start practice" needs the speech model and the key watch.
  static bool canStartPractice(const ModelState& speech, bool hotkeyActive);

  bool launchAtLogin = true;
  // Registers the login item when the switch is on and it is neither
  // enabled nor waiting for approval; never removes one.
  void finish(PermissionHelpers& permissions) const;

 private:
  int step_;
  bool forward_ = true;
};

// Set once the user ended the welcome window with "Done" or "Start practice".
inline constexpr const char* kWelcomeFinishedKey = "welcomeFinished";

// At launch: a first start (no earlier launch left its mark) or a missing
// accessibility right opens the welcome window; a missing microphone does
// only until the user has been through the welcome once, since a computer
// without a sound input would otherwise meet it at every start.
bool welcomeAtLaunch(bool firstLaunch, bool welcomeFinished, MicrophoneAuthorization microphone,
                     bool accessibility);

}  // namespace talvenor
