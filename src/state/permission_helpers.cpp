#include "state/permission_helpers.h"

#include "core/base/localization.h"
#include "core/base/log.h"
#include "core/base/serial_worker.h"

namespace talvenor {

PermissionHelpers::PermissionHelpers(std::shared_ptr<PermissionProbe> probe, DesktopServices& desktop, CodeIdentity& identity,
                                     LoginItemService& loginItem, SettingsFile& defaults, MainQueue& mainQueue,
                                     AccessibilityQuestion askForAccessibility)
    : probe_(std::move(probe)),
      desktop_(desktop),
      identity_(identity),
      loginItem_(loginItem),
      defaults_(defaults),
      mainQueue_(mainQueue),
      askForAccessibility_(std::move(askForAccessibility)) {}

PermissionHelpers::~PermissionHelpers() {
  *alive_ = false;
  worker_.reset();
  microphoneWorker_.reset();
}

namespace {

PermissionSnapshot probeRights(PermissionProbe& probe, bool withTypingWay) {
  PermissionSnapshot rights;
  rights.accessibility = probe.isTrustedForAccessibility();
  rights.inputMonitoring = probe.inputMonitoringGranted();
  rights.syntheticTyping = probe.syntheticTypingAvailable();
  if (withTypingWay) rights.typingWay = probe.typingWay();
  return rights;
}

}  // namespace

void PermissionHelpers::readRights(RightsAnswer done, bool withTypingWay) {
  if (probing_) {
    next_.answers.push_back(std::move(done));
    next_.withTypingWay = next_.withTypingWay || withTypingWay;
    return;
  }
  RightsRequest request;
  request.answers.push_back(std::move(done));
  request.withTypingWay = withTypingWay;
  startProbe(std::move(request));
}

void PermissionHelpers::startProbe(RightsRequest request) {
  probing_ = true;
  if (!worker_) worker_ = std::make_unique<SerialWorker>("permission-probe");
  std::weak_ptr<bool> alive = alive_;
  PermissionProbe* probe = probe_.get();
  MainQueue* queue = &mainQueue_;
  auto shared = std::make_shared<RightsRequest>(std::move(request));
  worker_->submit([this, alive, probe, queue, shared] {
    PermissionSnapshot rights = probeRights(*probe, shared->withTypingWay);
    queue->post([this, alive, shared, rights]() mutable {
      const auto living = alive.lock();
      if (!living || !*living) return;
      if (!shared->withTypingWay && last_) rights.typingWay = last_->typingWay;
      rights.microphone = lastMicrophone_.value_or(MicrophoneAuthorization::notDetermined);
      last_ = rights;
      probing_ = false;
      if (!next_.answers.empty()) {
        RightsRequest next = std::move(next_);
        next_ = RightsRequest();
        startProbe(std::move(next));
      }
      for (auto& answer : shared->answers)
        if (answer) answer(rights);
    });
  });
}

void PermissionHelpers::readMicrophone() {
  if (microphoneProbing_) return;
  microphoneProbing_ = true;
  if (!microphoneWorker_) microphoneWorker_ = std::make_unique<SerialWorker>("microphone-probe");
  std::weak_ptr<bool> alive = alive_;
  PermissionProbe* probe = probe_.get();
  MainQueue* queue = &mainQueue_;
  microphoneWorker_->submit([this, alive, probe, queue] {
    const MicrophoneAuthorization answer = probe->microphoneAuthorization();
    queue->post([this, alive, answer] {
      const auto living = alive.lock();
      if (!living || !*living) return;
      microphoneProbing_ = false;
      lastMicrophone_ = answer;
      if (last_) last_->microphone = answer;
    });
  });
}

const PermissionSnapshot& PermissionHelpers::readRightsNow() {
  PermissionSnapshot rights = probeRights(*probe_, true);
  lastMicrophone_ = rights.microphone = probe_->microphoneAuthorization();
  last_ = rights;
  return *last_;
}

const PermissionSnapshot& PermissionHelpers::knownRights() {
  if (last_) return *last_;
  return readRightsNow();
}

void PermissionHelpers::logPermissions(std::string_view context) { logPermissions(context, readRightsNow()); }

void PermissionHelpers::logPermissions(std::string_view context, const PermissionSnapshot& rights) {
  appLog().notice(
      "permissions [%{public}s] mic=%{bool,public}d accessibility=%{bool,public}d inputMonitoring=%{bool,public}d "
      "path=%{public}s",
      std::string(context), rights.microphoneGranted(), rights.accessibility, rights.inputMonitoring,
      desktop_.executablePath().string());
}

std::optional<std::string> PermissionHelpers::keyAccessAdvice() {
  if (knownRights().inputMonitoring) return std::nullopt;
  // Without an X server to show them, key events come only from the input
  // devices, which the group "input" may read.
  return localized(
      "Talvenor cannot read the keyboard, so the trigger key does nothing. Without an X11 session it needs read "
      "access to the input devices: add your user to the group “input” (sudo usermod -aG input $USER), then log out "
      "and back in.");
}

void PermissionHelpers::requestMicrophoneAccess(std::function<void(bool)> done) {
  bool granted = probe_->requestMicrophoneAccess();
  mainQueue_.post([done = std::move(done), granted] {
    if (done) done(granted);
  });
}

void PermissionHelpers::requestAccessibility() {
  if (asking_ || knownRights().accessibility) return;
  // The desktop keeps the switch as a setting of its own, beyond this
  // session: it is turned only with the user's consent, and a refusal
  // stands until the entry is reset.
  if (defaults_.readBool(kAccessibilityDeniedKey).valueOr(false)) {
    appLog().notice("accessibility request denied before, not asked again");
    return;
  }
  if (!askForAccessibility_) return;
  asking_ = true;
  askForAccessibility_([this](AccessibilityAnswer answer) {
    asking_ = false;
    switch (answer) {
      case AccessibilityAnswer::switchOn:
        appLog().notice("accessibility switched on at the user's request");
        probe_->switchOnAccessibility();
        break;
      case AccessibilityAnswer::deny:
        defaults_.set(kAccessibilityDeniedKey, true);
        appLog().notice("accessibility request denied, not asked again");
        break;
      case AccessibilityAnswer::dismissed:
        appLog().notice("accessibility request dismissed");
        break;
    }
  });
}

void PermissionHelpers::repairPermissions() {
  const PermissionSnapshot rights = knownRights();
  if (!rights.accessibility) {
    resetPermission("Accessibility");
    requestAccessibility();
    openPrivacySettings(kAccessibilityAnchor);
  }
  switch (rights.microphone) {
    case MicrophoneAuthorization::restricted:
    case MicrophoneAuthorization::denied:
      resetPermission("Microphone");
      [[fallthrough]];
    case MicrophoneAuthorization::notDetermined:
      mainQueue_.post([this] { requestMicrophoneAccess(nullptr); });
      break;
    case MicrophoneAuthorization::authorized: break;
  }
}

void PermissionHelpers::resetPermission(std::string_view service) {
  if (service == "Accessibility" && defaults_.contains(kAccessibilityDeniedKey)) {
    defaults_.remove(kAccessibilityDeniedKey);
    appLog().notice("accessibility refusal forgotten");
  }
  PermissionReset outcome = probe_->resetPermission(service, kBundleIdentifier);
  switch (outcome.kind) {
    case PermissionReset::Kind::ran:
      appLog().notice("tccutil reset %{public}s: %{public}d", std::string(service), outcome.exitStatus);
      break;
    case PermissionReset::Kind::failedToStart:
      appLog().notice("tccutil reset %{public}s failed: %{public}s", std::string(service), outcome.error);
      break;
    case PermissionReset::Kind::notNeeded: break;  // nothing is kept that could go stale
  }
}

bool PermissionHelpers::openPrivacySettings(std::string_view anchor) {
  return desktop_.openPrivacySettings(anchor);
}

std::optional<std::string> PermissionHelpers::currentDesignatedRequirement() {
  return identity_.designatedRequirement();
}

bool PermissionHelpers::codeSignatureChanged() {
  std::optional<std::string> current = currentDesignatedRequirement();
  auto stored = defaults_.readString(kLastRequirementKey);
  std::optional<std::string> previous = stored.present() ? std::optional(stored.value) : std::nullopt;
  if (current) defaults_.set(kLastRequirementKey, *current);
  else defaults_.remove(kLastRequirementKey);
  if (previous && current && *previous != *current) {
    appLog().notice("code signature changed since last launch, permission entries may be stale");
    return true;
  }
  return false;
}

void PermissionHelpers::relaunchApp(std::function<void()> terminate) {
  // Whether or not the new instance started, this one ends, as asked.
  (void)desktop_.launchNewInstance();
  mainQueue_.post([terminate = std::move(terminate)] {
    if (terminate) terminate();
  });
}

std::optional<std::string> PermissionHelpers::setLaunchAtLogin(bool on) {
  std::optional<std::string> failure = on ? loginItem_.registerItem() : loginItem_.unregisterItem();
  if (onLaunchAtLogin) onLaunchAtLogin(failure);
  if (failure) {
    appLog().error("login item could not be changed: %{public}s", *failure);
    return failure;
  }
  appLog().notice("login item %{public}s, status %{public}ld", std::string(on ? "registered" : "unregistered"),
                  static_cast<long>(loginItem_.status()));
  return std::nullopt;
}

}  // namespace talvenor
