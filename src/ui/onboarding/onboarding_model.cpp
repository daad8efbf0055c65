/*
 * Turns raw answers about permissions, the dictation key and the local models into texts, symbols,
 * button labels and flags that a view can show as they are. For the access rows the data runs from
 * a permission snapshot through rightsFrom and permissionFacts into permissionsContent, which
 * fills each right's row for the ungranted case and lets grantedOr settle its final look. The
 * environment is read in currentSessionKind, and a login item is registered in
 * WelcomeNavigation::finish; the rest works on its arguments or on the page number. The order of
 * the rows matters, because the section pairs them with its widgets by index.
 */
#include "ui/onboarding/onboarding_model.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

#include "core/base/localization.h"
#include "state/permission_helpers.h"
#include "core/settings/model_recommendation.h"
#include "state/app_state.h"

namespace talvenor {

namespace {

// Compares whole entries without regard to case: "ubuntu:GNOME" holds "gnome", but "GNOME-Classic"
// alone does not hold "GNOME", since the lengths differ. A null list, as from an unset variable,
// holds nothing.
bool contains(const char* list, std::string_view name) {
  if (!list) return false;
  // XDG_CURRENT_DESKTOP is a colon-separated list ("ubuntu:GNOME").
  std::string_view rest(list);
  while (!rest.empty()) {
    const auto colon = rest.find(':');
    std::string_view part = rest.substr(0, colon);
    if (part.size() == name.size()) {
      bool same = true;
      // std::tolower is undefined for negative values, and a plain char above 127 may be negative,
      // hence the casts to unsigned char. The `same` in the condition ends the loop at the first
      // difference.
      for (size_t i = 0; i < part.size() && same; ++i)
        same = std::tolower(static_cast<unsigned char>(part[i])) == std::tolower(static_cast<unsigned char>(name[i]));
      if (same) return true;
    }
    // The last entry has no colon after it. Without this exit npos + 1 would wrap to 0, nothing
    // would be removed and the loop would never end. With "ubuntu:GNOME" the first round finds 6
    // and removes 7 characters, and the second round stops here.
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

// Takes a row filled for the ungranted case and strips what does not fit the state. The row is a
// copy, so title and explanation pass through untouched. Callers must set advice, button and fix
// before this call, or a granted row would keep them.
PermissionRow grantedOr(PermissionRow row, RightState state) {
  row.state = state;
  switch (state) {
    case RightState::granted:
      row.symbol = "checkmark.circle.fill";
      row.tint = Tint::green;
      row.advice.reset();
      row.button.reset();
      row.fix = PermissionFix::none;
      break;
    // The advice stays, because it tells the user the other way of working; button and fix go, as
    // there is nothing to press.
    case RightState::limited:
      row.symbol = "exclamationmark.circle";
      row.tint = Tint::orange;
      row.button.reset();
      row.fix = PermissionFix::none;
      break;
    // Both look the same and keep advice, button and fix. They stay apart in row.state, from which
    // the section picks the tone of the advice.
    case RightState::missing:
    case RightState::unknown:
      row.symbol = "circle";
      row.tint.reset();
      break;
  }
  return row;
}

}  // namespace

// Wayland or X11 is settled first, and the desktop's name counts only under Wayland:
// "ubuntu:GNOME" with WAYLAND_DISPLAY "wayland-0" gives gnomeWayland, while the same name without
// any sign of Wayland gives x11.
SessionKind sessionKindFrom(const char* waylandDisplay, const char* sessionType, const char* currentDesktop) {
  // Either sign is enough. A WAYLAND_DISPLAY that is set but empty counts as unset, and the
  // session type must be exactly "wayland" in lower case.
  const bool wayland = (waylandDisplay && *waylandDisplay) || (sessionType && std::string_view(sessionType) == "wayland");
  if (!wayland) return SessionKind::x11;
  // The order of these tests decides, not the order in the list: "KDE:GNOME" comes out as
  // gnomeWayland.
  if (contains(currentDesktop, "GNOME") || contains(currentDesktop, "Unity")) return SessionKind::gnomeWayland;
  if (contains(currentDesktop, "KDE")) return SessionKind::kdeWayland;
  for (const char* name : {"sway", "Hyprland", "river", "wlroots", "labwc", "Wayfire", "niri"})
    if (contains(currentDesktop, name)) return SessionKind::wlroots;
  return SessionKind::otherWayland;
}

SessionKind currentSessionKind() {
  // getenv gives null for an unset variable, which sessionKindFrom accepts. The pointers belong to
  // the environment and are not kept beyond the call.
  return sessionKindFrom(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_SESSION_TYPE"),
                         std::getenv("XDG_CURRENT_DESKTOP"));
}

bool isWayland(SessionKind kind) { return kind != SessionKind::x11; }

ProbedRights rightsFrom(const PermissionSnapshot& rights, SessionKind session) {
  ProbedRights probed;
  probed.accessibility = rights.accessibility;
  probed.keyAccess = rights.inputMonitoring;
  probed.syntheticTyping = rights.syntheticTyping;
  // Under X11 the field stays empty, so that permissionsContent judges typing by syntheticTyping
  // instead of by what a compositor offers.
  if (isWayland(session)) probed.typingWay = rights.typingWay;
  return probed;
}

// Copies the answers side by side without judging them. Without a state the hotkey and signature
// flags keep their false defaults. microphoneCheck is left at none, so a caller that remembers an
// earlier "Allow" must set it again after each call.
PermissionFacts permissionFacts(const ProbedRights& rights, const AppState* state, SessionKind session,
                                std::optional<MicrophoneAuthorization> microphone) {
  PermissionFacts facts;
  facts.session = session;
  // An absent answer and a real notDetermined get the same value here; microphoneRead on the next
  // line keeps them apart, and it decides whether the row may claim that no input was found.
  facts.microphone = microphone.value_or(MicrophoneAuthorization::notDetermined);
  facts.microphoneRead = microphone.has_value();
  facts.accessibility = rights.accessibility;
  facts.keyAccess = rights.keyAccess;
  facts.syntheticTyping = rights.syntheticTyping;
  facts.typingWay = rights.typingWay;
  if (state) {
    facts.hotkeyActive = state->hotkeyActive();
    facts.signatureChanged = state->signatureChanged();
  }
  return facts;
}

// Pushes microphone, accessibility, keys and typing in this order; PermissionsSection creates its
// rows in the same order, so a new or moved row has to change in both places. inForm affects
// nothing but the repair block.
PermissionsContent permissionsContent(const PermissionFacts& facts, bool inForm) {
  PermissionsContent content;

  PermissionRow microphone;
  microphone.id = "microphone";
  microphone.title = localized("Microphone");
  microphone.explanation = localized("To record your dictation.");
  microphone.button = localized("Allow");
  microphone.fix = PermissionFix::requestMicrophone;
  microphone.advice = localized(
      "Talvenor finds no sound input. Check in the sound settings that an input device is connected and not "
      "muted.");
  // A denied and a restricted microphone both count as missing. An undetermined one stays unknown,
  // which looks the same but gives the advice a calmer tone.
  RightState micState = RightState::unknown;
  switch (facts.microphone) {
    case MicrophoneAuthorization::authorized: micState = RightState::granted; break;
    case MicrophoneAuthorization::denied:
    case MicrophoneAuthorization::restricted: micState = RightState::missing; break;
    case MicrophoneAuthorization::notDetermined: micState = RightState::unknown; break;
  }
  // The answer to "Allow", so that the press is seen to have done something.
  if (facts.microphoneCheck == MicrophoneCheck::settingsOpened)
    microphone.advice = localized(
        "Checked again: Talvenor still finds no sound input. The sound settings are now open: connect an input "
        "device there, or switch it on and turn it up.");
  else if (facts.microphoneCheck == MicrophoneCheck::noSettings)
    microphone.advice = localized(
        "Checked again: Talvenor still finds no sound input. Open your desktop's sound settings and connect an "
        "input device, or switch it on and turn it up.");
  // Not yet answered: no advice that the server found nothing.
  if (!facts.microphoneRead) microphone.advice.reset();
  // Comes after all changes to the advice, so that an authorized microphone loses whichever text
  // was chosen above.
  content.rights.push_back(grantedOr(microphone, micState));

  PermissionRow accessibility;
  accessibility.id = "accessibility";
  accessibility.title = localized("Accessibility");
  accessibility.explanation = localized("To detect the dictation key and insert text at the cursor.");
  accessibility.button = localized("Allow");
  accessibility.fix = PermissionFix::askAccessibility;
  accessibility.advice =
      localized("The desktop's accessibility support is off. “Allow” asks you before switching it on.");
  content.rights.push_back(grantedOr(accessibility, facts.accessibility ? RightState::granted : RightState::missing));

  PermissionRow keys;
  keys.id = "keys";
  keys.title = localized("Reading keys");
  keys.explanation = localized("To notice the dictation key in every window.");
  // The group command helps only where the keyboard devices are read directly, so the copy button
  // belongs to Wayland. Under X11 the row has advice but no button, and with access it has
  // neither.
  if (!facts.keyAccess && isWayland(facts.session)) {
    keys.advice = localizedFormat(
        "Without an X11 session Talvenor reads the keyboard devices. Add your user to the group “input” with "
        "this command, then log out and back in: %@",
        {kInputGroupCommand});
    keys.button = localized("Copy command");
    keys.fix = PermissionFix::copyKeyCommand;
  } else if (!facts.keyAccess) {
    keys.advice = localized("The X server does not answer. Is Talvenor running in a desktop session?");
  }
  content.rights.push_back(grantedOr(keys, facts.keyAccess ? RightState::granted : RightState::missing));

  PermissionRow typing;
  typing.id = "typing";
  typing.title = localized("Typing into other windows");
  typing.explanation = localized("To put the text where your cursor is.");
  RightState typingState = RightState::unknown;
  // What the session offers decides; the desktop's name only says what to
  // expect otherwise.
  if (facts.typingWay == "mutter") {
    typing.explanation = localized(
        "To put the text where your cursor is. GNOME lets Talvenor paste through its remote-desktop interface; "
        "there is nothing to allow. While Talvenor inserts, the top bar shows the screen-sharing indicator for "
        "a few seconds.");
    // Settled by the offered interface alone: syntheticTyping and the session kind are not looked
    // at in this branch or the next.
    typingState = RightState::granted;
  } else if (facts.typingWay == "kwin") {
    typing.explanation = localized(
        "To put the text where your cursor is. KDE Plasma lets Talvenor paste through KWin; there is nothing to "
        "allow. A copy of Talvenor from outside the package writes a desktop file on its first start so that KWin "
        "accepts its keys.");
    typingState = RightState::granted;
  } else {
    // Reached when typingWay is empty or names something else, so GNOME and KDE sessions end up
    // here too when their own interface was not offered.
    switch (facts.session) {
      case SessionKind::x11:
        // Two levels: without a value the probe could not tell and the state stays unknown; with
        // one, the inner bool chooses between granted and missing.
        if (facts.syntheticTyping) typingState = *facts.syntheticTyping ? RightState::granted : RightState::missing;
        typing.advice = localized("The X server offers no XTest extension, so Talvenor cannot type.");
        break;
      case SessionKind::wlroots:
        // The virtual-keyboard protocol; the insertion back end finds out.
        typingState = facts.syntheticTyping ? (*facts.syntheticTyping ? RightState::granted : RightState::missing)
                                            : RightState::unknown;
        typing.advice = localized("Talvenor types through the compositor's virtual keyboard when it offers one.");
        break;
      case SessionKind::gnomeWayland:
      case SessionKind::kdeWayland:
      case SessionKind::otherWayland:
        // Set whatever syntheticTyping says. As limited keeps its advice, the user still reads
        // about the clipboard and Ctrl+V.
        typingState = RightState::limited;
        typing.advice = localized(
            "This desktop lets no program type into other windows. Talvenor leaves the text on the clipboard; "
            "paste it with Ctrl+V.");
        break;
    }
  }
  content.rights.push_back(grantedOr(typing, typingState));

  PermissionRow key;
  key.id = "dictationKey";
  key.title = facts.hotkeyActive ? localized("Dictation key active") : localized("Dictation key not active yet");
  // This row does not pass through grantedOr: an inactive key shows an orange exclamation mark,
  // where grantedOr would give a missing right a plain circle without tint.
  key.state = facts.hotkeyActive ? RightState::granted : RightState::missing;
  key.symbol = facts.hotkeyActive ? "checkmark.circle.fill" : "exclamationmark.circle";
  key.tint = facts.hotkeyActive ? Tint::green : Tint::orange;
  // Without a way to read keys the watch cannot start: the text alone.
  if (!facts.hotkeyActive && (facts.accessibility || facts.keyAccess)) {
    key.button = localized("Activate");
    key.fix = PermissionFix::activateKey;
  }
  content.dictationKey = key;

  // The rows for keys and typing are left out on purpose of the rule: a desktop where typing is
  // merely limited does not keep the repair block open.
  const bool allGranted = facts.microphone == MicrophoneAuthorization::authorized && facts.accessibility &&
                          facts.hotkeyActive;
  // Inside the form the block is shown at all times; outside it disappears once everything above
  // is granted.
  content.showsRepair = !(allGranted && !inForm);
  content.repairWarning = facts.signatureChanged;
  content.repairText =
      facts.signatureChanged
          ? localized(
                "Talvenor was installed anew. Access granted to the earlier build may no longer apply to it. "
                "“Repair permissions” checks and asks again; then restart Talvenor.")
          : localized(
                "Already allowed but still shown as missing? “Repair permissions” checks everything again and "
                "restarts the key watch; if that does not help, restart Talvenor.");
  return content;
}

// ---- Key check ----

KeyTestStatus keyTestStatus(std::optional<WallTime> started, std::optional<WallTime> lastPress, WallTime now) {
  // The press is tested before the time limit, so a success stays one. Started at 100 s with a
  // press at 103 s, the result at 120 s is still success. Without a press, 110 s is still waiting
  // and 110.5 s is failure, and a press at 112 s turns that failure into success.
  if (!started) return KeyTestStatus::notStarted;
  if (lastPress && *lastPress >= *started) return KeyTestStatus::success;
  if (std::chrono::duration<double>(now - *started).count() > kKeyTestSeconds) return KeyTestStatus::failure;
  return KeyTestStatus::waiting;
}

std::string keyTestText(KeyTestStatus status, TriggerKey key) {
  switch (status) {
    case KeyTestStatus::notStarted: return localized("Check whether the key reaches Talvenor.");
    case KeyTestStatus::success: return localizedFormat("%@ detected, the key works", {label(key)});
    case KeyTestStatus::failure: return localizedFormat("No %@ key press arrived", {label(key)});
    case KeyTestStatus::waiting: return localizedFormat("Press %@ briefly now …", {label(key)});
  }
  return {};
}

std::string keyTestButton(std::optional<WallTime> started) {
  return started ? localized("Test again") : localized("Test key");
}

ConflictBlock conflictBlock(TriggerKey key, const std::vector<KeyConflict>& conflicts) {
  ConflictBlock block;
  // Other keys get the default block, hidden and with both flags false, even if conflicts were
  // passed in.
  if (key != TriggerKey::fn) return block;
  block.shown = true;
  block.free = conflicts.empty();
  // Searching backwards from position 0 tests for a prefix: "app-x" matches, "my-app-x" does not.
  // One conflict without that prefix is enough to offer the keyboard settings.
  for (const KeyConflict& conflict : conflicts)
    if (conflict.id.rfind("app-", 0) != 0) block.offersKeyboardSettings = true;
  return block;
}

// ---- Local models ----

std::string progressLabel(double progress) {
  // Truncating keeps 100 % for a finished download: 0.999 gives 99. The value is not clamped, so
  // the range 0 to 1 is up to the caller.
  const auto percent = static_cast<long long>(std::trunc(progress * 100));
  return localized("Loading …") + " " + std::to_string(percent) + " %";
}

CleanupBackend recommendedBackendFor(std::int64_t gigabytes) { return recommendedBackend(gigabytes); }

std::string switchButtonTitle(std::int64_t gigabytes) {
  // 11 gives the compact model, 12 the large one. The limit is written out here and not taken from
  // recommendedBackendFor, so both must change together or the button names a different model than
  // the hint recommends.
  return localizedFormat("Switch to %@", {gigabytes < 12 ? "Veltro Kompakt" : "Veltro"});
}

namespace {

// Fields that do not belong to the state keep their defaults, so progress is 0 unless loading, and
// help and retry appear only after a failure.
ModelRowContent modelRow(std::string title, const ModelState& state) {
  ModelRowContent row;
  row.title = std::move(title);
  row.kind = state.kind;
  switch (state.kind) {
    case ModelState::Kind::loading:
      row.progress = state.progress;
      row.status = progressLabel(state.progress);
      break;
    case ModelState::Kind::failed:
      row.status = state.message;
      row.help = state.help;
      row.offersRetry = true;
      break;
    case ModelState::Kind::notLoaded: row.status = localized("Not loaded"); break;
    case ModelState::Kind::ready: row.status = localized("Ready"); break;
  }
  return row;
}

}  // namespace

// The cleanup row is absent when the backend is off, so readers must test it before use. The offer
// of the compact model needs a failed mlx model and the compact file on this computer.
ModelsContent modelsContent(const ModelState& speech, const ModelState& cleanup, CleanupBackend backend,
                            std::int64_t gigabytes, bool showsBackendHint, bool compactOnComputer) {
  ModelsContent content;
  content.speech = modelRow(localized("Speech recognition (Parakeet v3, about 1.3 GB)"), speech);
  if (backend != CleanupBackend::off)
    // "(recommended)" goes inside the one pair of brackets, not into a second.
    content.cleanup = modelRow(localizedFormat(backend == recommendedBackendFor(gigabytes) ? "AI cleanup (%@, recommended)"
                                                                                            : "AI cleanup (%@)",
                                               {label(backend)}),
                               cleanup);
  // The large model could not be fetched, the compact one is here already:
  // offered, so that the clean-up works without the network.
  if (content.cleanup && cleanup.isFailed() && backend == CleanupBackend::mlx && compactOnComputer)
    content.cleanup->offer = localized("Use Veltro Kompakt, which is on this computer");
  // Needs both the caller's wish and a backend other than the recommended one. The detail and the
  // button title below are filled either way, so showsHint is what decides about showing them.
  content.showsHint = showsBackendHint && backend != recommendedBackendFor(gigabytes);
  content.hintDetail = detail(backend, gigabytes);
  content.switchTitle = switchButtonTitle(gigabytes);
  return content;
}

// ---- The welcome window ----

int clampWelcomeStep(int step) { return step < 0 ? 0 : (step > kWelcomePages - 1 ? kWelcomePages - 1 : step); }

void WelcomeNavigation::move(int delta) {
  // Follows the sign of delta and not the actual change: on the last page move(1) leaves the page
  // at 3 but still sets forward, and move(0) counts as backward.
  forward_ = delta > 0;
  step_ = clampWelcomeStep(step_ + delta);
}

std::string WelcomeNavigation::forwardTitle() const {
  if (step_ == 0) return localized("Get started");
  // Measured against kWelcomePages: with four pages, 1 and 2 continue and 3 starts the practice. A
  // further page would get "Continue" without a change here.
  if (step_ < kWelcomePages - 1) return localized("Continue");
  return localized("Start practice");
}

bool WelcomeNavigation::canStartPractice(const ModelState& speech, bool hotkeyActive) {
  return speech.isReady() && hotkeyActive;
}

void WelcomeNavigation::finish(PermissionHelpers& permissions) const {
  if (!launchAtLogin) return;
  const LoginItemStatus status = permissions.loginItemStatus();
  if (status == LoginItemStatus::enabled || status == LoginItemStatus::requiresApproval) return;
  // A failure is logged by the helpers and told by the program's notice
  // (the main window and the tray); the window closes all the same.
  (void)permissions.setLaunchAtLogin(true);
}

bool welcomeAtLaunch(bool firstLaunch, bool welcomeFinished, MicrophoneAuthorization microphone,
                     bool accessibility) {
  // A missing accessibility right opens the window at every start, even after the welcome was
  // finished. With that right in place, a denied or undetermined microphone opens it while
  // welcomeFinished is false and no longer once it is true.
  if (firstLaunch || !accessibility) return true;
  return microphone != MicrophoneAuthorization::authorized && !welcomeFinished;
}

}  // namespace talvenor
