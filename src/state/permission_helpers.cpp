/*
 * Keeps the main thread free of slow permission probes by handing each question to a probe thread
 * and bringing the result back as a closure on the main queue. Rights and microphone run on
 * separate lines, each started by its first question, and their readings are merged into one last
 * snapshot on the main thread. The members are changed there alone, so they need no lock; what
 * both threads touch sits behind the line's mutex. Requests made during a probe are gathered
 * rather than probed one by one. Repairing relies on the order within a line: a reset is queued
 * before the request that follows it.
 */
#include "state/permission_helpers.h"

#include <condition_variable>
#include <deque>
#include <mutex>

#include "core/base/localization.h"
#include "core/base/log.h"
#include "core/base/thread_start.h"

namespace talvenor {

// One thread and its questions to the probe, in order. Unlike a SerialWorker
// its end waits for nothing: a question may wait on the session for its
// limits or longer, and the program must end meanwhile. The thread owns what
// it uses (this line's state and the probe) and reaches the main queue only
// while the line is open. A question returns what is to run on the main
// queue; it holds data only, never a caller's callback, so that nothing of
// the main thread's ends on the probe's thread.
class PermissionHelpers::ProbeLine {
 public:
  using Question = std::function<std::function<void()>(PermissionProbe&)>;

  ProbeLine(const char* name, std::shared_ptr<PermissionProbe> probe, MainQueue& queue)
      : shared_(std::make_shared<Shared>()) {
    shared_->name = name;
    shared_->probe = std::move(probe);
    shared_->queue = &queue;
    // The thread holds its own reference to the shared state, so that state outlives this object
    // when a probe is still waiting. Name, probe and queue are filled in before the start and so
    // need no lock here.
    startThread(name, [shared = shared_] { run(*shared); }).detach();
  }
  // Questions not yet begun are discarded. One already running finishes, but finds no queue to
  // post its answer to.
  ~ProbeLine() {
    // Declared outside the locked block, so that the dropped questions and what they captured are
    // destroyed after the mutex is released.
    std::deque<Question> dropped;
    {
      std::lock_guard lock(shared_->mutex);
      shared_->closed = true;
      shared_->queue = nullptr;
      dropped.swap(shared_->questions);
    }
    shared_->changed.notify_all();
  }
  ProbeLine(const ProbeLine&) = delete;
  ProbeLine& operator=(const ProbeLine&) = delete;

  void ask(Question question) {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->questions.push_back(std::move(question));
    }
    shared_->changed.notify_all();
  }

 private:
  struct Shared {
    std::string name;
    std::shared_ptr<PermissionProbe> probe;
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Question> questions;
    bool closed = false;
    MainQueue* queue = nullptr;  // none once closed
  };

  static void run(Shared& shared) {
    for (;;) {
      Question question;
      {
        std::unique_lock lock(shared.mutex);
        // The condition is tested before waiting and after each wake, so a question queued while
        // the thread was busy is not missed, nor a spurious wake taken for one.
        shared.changed.wait(lock, [&] { return shared.closed || !shared.questions.empty(); });
        // Tested before the queue is used: closing wins over questions still waiting.
        if (shared.closed) return;
        question = std::move(shared.questions.front());
        shared.questions.pop_front();
      }
      // The probe is asked without the mutex held. Otherwise `ask` and the destructor, both on the
      // main thread, would wait as long as the probe does.
      std::function<void()> answer;
      auto put = [&] { answer = question(*shared.probe); };
      runGuarded(shared.name, put);
      // Held while posting, so that the helpers' end either comes first or
      // waits for a post under way, never for a probe.
      std::lock_guard lock(shared.mutex);
      if (answer && shared.queue) shared.queue->post(std::move(answer));
    }
  }

  std::shared_ptr<Shared> shared_;
};

namespace {

constexpr const char* kRightsLine = "permission-probe";
constexpr const char* kMicrophoneLine = "microphone-probe";

// Runs on the probe's thread. The microphone keeps its default here, and `startProbe` puts in the
// last reading on the main thread.
PermissionSnapshot probeRights(PermissionProbe& probe, bool withTypingWay) {
  PermissionSnapshot rights;
  rights.accessibility = probe.isTrustedForAccessibility();
  rights.inputMonitoring = probe.inputMonitoringGranted();
  rights.syntheticTyping = probe.syntheticTypingAvailable();
  if (withTypingWay) rights.typingWay = probe.typingWay();
  return rights;
}

}  // namespace

PermissionHelpers::PermissionHelpers(std::shared_ptr<PermissionProbe> probe, DesktopServices& desktop,
                                     CodeIdentity& identity, LoginItemService& loginItem, SettingsFile& defaults,
                                     MainQueue& mainQueue, AccessibilityQuestion askForAccessibility)
    : probe_(std::move(probe)),
      desktop_(desktop),
      identity_(identity),
      loginItem_(loginItem),
      defaults_(defaults),
      mainQueue_(mainQueue),
      askForAccessibility_(std::move(askForAccessibility)) {}

// Closures already posted stay in the main queue after this. They find the flag false or its owner
// gone, and return before they touch a member.
PermissionHelpers::~PermissionHelpers() {
  *alive_ = false;
  rightsLine_.reset();
  microphoneLine_.reset();
}

// Wraps the question twice: the outer closure runs on the probe's thread, the one it returns on
// the main queue. The count goes up here and down in the inner closure, both on the main thread.
void PermissionHelpers::ask(std::unique_ptr<ProbeLine>& line, const char* name,
                            std::function<std::function<void()>(PermissionProbe&)> question) {
  if (!line) line = std::make_unique<ProbeLine>(name, probe_, mainQueue_);
  ++questionsOut_;
  std::weak_ptr<bool> alive = alive_;
  line->ask([this, alive, question = std::move(question)](PermissionProbe& probe) -> std::function<void()> {
    // `question(probe)` is evaluated while this closure is built, thus still on the probe's
    // thread; only the body waits for the main queue.
    return [this, alive, answer = question(probe)] {
      const auto living = alive.lock();
      if (!living || !*living) return;
      // Counted down before the answer runs, so a callback that asks `reading()` no longer finds
      // its own question counted.
      --questionsOut_;
      if (answer) answer();
    };
  });
}

void PermissionHelpers::keep(const PermissionSnapshot& rights) {
  // An empty `last_` differs from any snapshot, so the first answer counts as a change even if it
  // holds nothing but defaults.
  const bool changed = last_ != rights;
  last_ = rights;
  if (!changed) return;
  for (size_t i = 0; i < observers_.size(); ++i)
    if (observers_[i]) observers_[i](rights);
}

void PermissionHelpers::readRights(RightsAnswer done, bool withTypingWay) {
  if (running_) {
    // With a probe running, a request without the typing way and then one with it both land in
    // `next_`: the flag becomes false || true = true, and a single probe serves the two.
    next_.answers.push_back(std::move(done));
    next_.withTypingWay = next_.withTypingWay || withTypingWay;
    return;
  }
  auto request = std::make_shared<RightsRequest>();
  request->answers.push_back(std::move(done));
  request->withTypingWay = withTypingWay;
  startProbe(std::move(request));
}

// Expects no rights probe under way, since `running_` is overwritten.
void PermissionHelpers::startProbe(std::shared_ptr<RightsRequest> request) {
  running_ = std::move(request);
  // Copied by value for the closures: the question runs on the other thread, while `running_`
  // belongs to the main one.
  const bool withTypingWay = running_->withTypingWay;
  ask(rightsLine_, kRightsLine, [this, withTypingWay](PermissionProbe& probe) -> std::function<void()> {
    PermissionSnapshot found = probeRights(probe, withTypingWay);
    return [this, withTypingWay, found] {
      PermissionSnapshot rights = found;
      // Without this, a probe that skipped the typing way would wipe the known one, and `keep`
      // would report that as a change.
      if (!withTypingWay && last_) rights.typingWay = last_->typingWay;
      // Takes in a microphone reading that arrived before the first rights, when there was no
      // snapshot to hold it.
      rights.microphone = lastMicrophone_.value_or(MicrophoneAuthorization::notDetermined);
      // Taken out of `running_` so that callbacks asking again add to another list, not to the one
      // being walked below.
      const std::shared_ptr<RightsRequest> answered = std::move(running_);
      running_.reset();
      keep(rights);
      if (!next_.answers.empty()) {
        auto next = std::make_shared<RightsRequest>(std::move(next_));
        // Moving empties the vector but leaves the bool as it was; without a fresh request, one
        // wish for the typing way would cling to later probes.
        next_ = RightsRequest();
        startProbe(std::move(next));
      }
      for (auto& answer : answered->answers)
        if (answer) answer(rights);
    };
  });
}

// `done` may run before this returns, when the last answer suffices, or later from the main queue.
// Callers must set up their state beforehand.
void PermissionHelpers::knownRights(RightsAnswer done, bool withMicrophone) {
  if (withMicrophone && !lastMicrophone_) {
    // Both readings at once, each on its thread; the answer once both are in.
    if (!last_ && !running_) readRights(nullptr);
    // The second call gets past this branch, because `readMicrophone` stores the reading before it
    // tells its callers. It then answers from `last_` or joins the rights probe still running.
    readMicrophone([this, done = std::move(done)](MicrophoneAuthorization) mutable {
      knownRights(std::move(done), true);
    });
    return;
  }
  if (last_) {
    // A copy, so the callback's reference does not change under it if `last_` is replaced
    // meanwhile.
    const PermissionSnapshot rights = *last_;
    if (done) done(rights);
    return;
  }
  // No answer yet: the probe under way is as fresh as any.
  if (running_) {
    running_->answers.push_back(std::move(done));
    return;
  }
  readRights(std::move(done));
}

void PermissionHelpers::readMicrophone(MicrophoneAnswer done) {
  if (microphoneWaiting_) {
    if (done) microphoneWaiting_->push_back(std::move(done));
    return;
  }
  // The optional being set marks a reading as out, even when the list stays empty because the
  // caller gave no callback.
  microphoneWaiting_.emplace();
  if (done) microphoneWaiting_->push_back(std::move(done));
  ask(microphoneLine_, kMicrophoneLine, [this](PermissionProbe& probe) -> std::function<void()> {
    const MicrophoneAuthorization answer = probe.microphoneAuthorization();
    return [this, answer] {
      // List and mark are cleared before anyone is told, so a callback that asks again starts a
      // new reading instead of growing the list being walked.
      std::vector<MicrophoneAnswer> waiting = std::move(*microphoneWaiting_);
      microphoneWaiting_.reset();
      lastMicrophone_ = answer;
      // A microphone reading alone makes no snapshot: `last_` stays empty until the other rights
      // have been probed.
      if (last_) {
        PermissionSnapshot rights = *last_;
        rights.microphone = answer;
        keep(rights);
      }
      for (auto& told : waiting) told(answer);
    };
  });
}

// The microphone is logged as granted or not, so denied, restricted and not determined look alike
// here.
void PermissionHelpers::logPermissions(std::string_view context, const PermissionSnapshot& rights) {
  appLog().notice(
      "permissions [%{public}s] mic=%{bool,public}d accessibility=%{bool,public}d inputMonitoring=%{bool,public}d "
      "path=%{public}s",
      std::string(context), rights.microphoneGranted(), rights.accessibility, rights.inputMonitoring,
      desktop_.executablePath().string());
}

std::optional<std::string> PermissionHelpers::keyAccessAdvice() {
  if (!last_ || last_->inputMonitoring) return std::nullopt;
  // Without an X server to show them, key events come only from the input
  // devices, which the group "input" may read.
  return localized(
      "Talvenor cannot read the keyboard, so the trigger key does nothing. Without an X11 session it needs read "
      "access to the input devices: add your user to the group “input” (sudo usermod -aG input $USER), then log out "
      "and back in.");
}

void PermissionHelpers::requestMicrophoneAccess(std::function<void(bool)> done) {
  // The callback waits here rather than in the question, which keeps it off the probe's thread. An
  // empty one is queued too, because each answer takes exactly one entry from the front.
  microphoneRequests_.push_back(std::move(done));
  // Behind a reading still out on the same thread, so the answer is the newer.
  ask(microphoneLine_, kMicrophoneLine, [this](PermissionProbe& probe) -> std::function<void()> {
    const bool granted = probe.requestMicrophoneAccess();
    return [this, granted] {
      auto done = std::move(microphoneRequests_.front());
      microphoneRequests_.pop_front();
      if (done) done(granted);
    };
  });
}

void PermissionHelpers::requestAccessibility() {
  if (asking_) return;
  // Set before asking, as `knownRights` may answer at once. Every way out below has to clear it,
  // or later requests would be ignored.
  asking_ = true;
  knownRights([this](const PermissionSnapshot& rights) {
    if (rights.accessibility) {
      asking_ = false;
      return;
    }
    // The desktop keeps the switch as a setting of its own, beyond this
    // session: it is turned only with the user's consent, and a refusal
    // stands until the entry is reset.
    if (defaults_.readBool(kAccessibilityDeniedKey).valueOr(false)) {
      asking_ = false;
      appLog().notice("accessibility request denied before, not asked again");
      return;
    }
    if (!askForAccessibility_) {
      asking_ = false;
      return;
    }
    askForAccessibility_([this](AccessibilityAnswer answer) {
      asking_ = false;
      switch (answer) {
        case AccessibilityAnswer::switchOn:
          appLog().notice("accessibility switched on at the user's request");
          // Uses the rights line, so a reading requested afterwards is probed after the switch.
          // The snapshot itself is not touched here.
          ask(rightsLine_, kRightsLine, [](PermissionProbe& probe) -> std::function<void()> {
            probe.switchOnAccessibility();
            return {};
          });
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
  });
}

void PermissionHelpers::repairPermissions() {
  knownRights(
      [this](const PermissionSnapshot& rights) {
        if (!rights.accessibility) {
          // The reset removes a remembered refusal at once, on this thread; in the opposite order
          // `requestAccessibility` would find it and stop without asking.
          resetPermission("Accessibility");
          requestAccessibility();
          openPrivacySettings(kAccessibilityAnchor);
        }
        // For a denied microphone two questions go out on its line, reset and then request; for an
        // undetermined one just the request. The `true` below makes this value an actual reading,
        // not the snapshot's default.
        switch (rights.microphone) {
          case MicrophoneAuthorization::restricted:
          case MicrophoneAuthorization::denied:
            resetPermission("Microphone");
            [[fallthrough]];
          case MicrophoneAuthorization::notDetermined:
            requestMicrophoneAccess(nullptr);
            break;
          case MicrophoneAuthorization::authorized: break;
        }
      },
      true);
}

// The refusal is forgotten immediately, the probe's reset follows on its thread. The service is
// copied into a string because the view may be gone by the time the question runs.
void PermissionHelpers::resetPermission(std::string_view service) {
  if (service == "Accessibility" && defaults_.contains(kAccessibilityDeniedKey)) {
    defaults_.remove(kAccessibilityDeniedKey);
    appLog().notice("accessibility refusal forgotten");
  }
  // On the thread of the right it resets, before the request that follows it.
  const std::string name(service);
  ask(name == "Microphone" ? microphoneLine_ : rightsLine_, name == "Microphone" ? kMicrophoneLine : kRightsLine,
      [name](PermissionProbe& probe) -> std::function<void()> {
        const PermissionReset outcome = probe.resetPermission(name, kBundleIdentifier);
        return [name, outcome] {
          switch (outcome.kind) {
            case PermissionReset::Kind::ran:
              appLog().notice("tccutil reset %{public}s: %{public}d", name, outcome.exitStatus);
              break;
            case PermissionReset::Kind::failedToStart:
              appLog().notice("tccutil reset %{public}s failed: %{public}s", name, outcome.error);
              break;
            case PermissionReset::Kind::notNeeded: break;  // nothing is kept that could go stale
          }
        };
      });
}

bool PermissionHelpers::openPrivacySettings(std::string_view anchor) {
  return desktop_.openPrivacySettings(anchor);
}

std::optional<std::string> PermissionHelpers::currentDesignatedRequirement() {
  return identity_.designatedRequirement();
}

// The stored value is read before it is replaced. Stored "A" and current "B" give true and store
// "B", so a second call gives false. With no current requirement the entry is removed, and the
// next comparison has nothing to differ from.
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
  // Posted rather than called, so the caller can return before the end begins. The closure uses no
  // member and therefore needs no check that the helpers still live.
  mainQueue_.post([terminate = std::move(terminate)] {
    if (terminate) terminate();
  });
}

// An empty `failure` means success. The hook hears either outcome, before the result is logged and
// returned.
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
