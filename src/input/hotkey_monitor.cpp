#include "input/hotkey_monitor.h"

#include <limits>

#include "core/base/log.h"
#include "input/key_codes.h"

namespace talvenor {

using namespace eventflags;

std::optional<TriggerKey> triggerKeyFor(std::uint16_t keyCode) {
  switch (keyCode) {
    case keycodes::kFunction: return TriggerKey::fn;
    case keycodes::kRightOption: return TriggerKey::rightOption;
    case keycodes::kRightCommand: return TriggerKey::rightCommand;
    case keycodes::kControl: return TriggerKey::leftControl;
    default: return std::nullopt;
  }
}

namespace {
// Whole milliseconds, truncated toward zero, as the log lines write them.
long wholeMs(double seconds) { return static_cast<long>(seconds * 1000.0); }
}  // namespace

KeyboardHotkeyMonitor::KeyboardHotkeyMonitor(MainQueue& queue, const MonotonicClock& clock, SourceFactory openSource,
                                             FdWatcher* watcher)
    : queue_(queue), clock_(clock), openSource_(std::move(openSource)), watcher_(watcher) {
  translator_.setRightControlIsFn(true);
}

KeyboardHotkeyMonitor::~KeyboardHotkeyMonitor() {
  life_.reset();
  stop();
}

double KeyboardHotkeyMonitor::now() const { return std::chrono::duration<double>(clock_.now()).count(); }

void KeyboardHotkeyMonitor::setBindings(std::map<TriggerKey, KeyRole> bindings) {
  // The held key's release may no longer be watched (or mean another role):
  // it ends here, under the roles it was pressed with. A change of the other
  // keys alone (a synced hands-free or command key) leaves the hold running.
  const std::optional<TriggerKey> held = downKey_ ? downKey_ : heldBack_ ? std::optional(heldBack_->key) : std::nullopt;
  if (held) {
    const auto now = bindings.find(*held);
    const std::optional<KeyRole> newRole = now == bindings.end() ? std::nullopt : std::optional(now->second);
    if (newRole != roleOf(*held)) endHeldKey("keys changed");
  }
  bindings_ = std::move(bindings);
  // "fn" stands for the Fn key and Right Ctrl: most PC keyboards never
  // report their Fn key. Otherwise Right Ctrl stays a Control key.
  translator_.setRightControlIsFn(bindings_.contains(TriggerKey::fn));
}

std::optional<KeyRole> KeyboardHotkeyMonitor::roleOf(TriggerKey key) const {
  auto it = bindings_.find(key);
  if (it == bindings_.end()) return std::nullopt;
  return it->second;
}

bool KeyboardHotkeyMonitor::start(bool filtering) {
  if (source_) return true;
  std::unique_ptr<KeySource> source = openSource_ ? openSource_() : nullptr;
  if (!source) return false;
  canSwallow_ = filtering && source->canSwallowEscape();
  KeySource* raw = source.get();
  source->setSink([this, raw](const RawKeyEvent& event) {
    // Events still queued in a source that was stopped meanwhile are dropped.
    if (source_.get() == raw) handleRaw(event);
  });
  translator_.reset();
  source_ = std::move(source);
  if (watcher_ && source_->fd() >= 0) watcher_->watch(source_->fd(), [this] { dispatchSource(); });
  appLog().notice("hotkey source %{public}s", std::string(source_->kind()));
  refreshEscapeGrab();
  return true;
}

void KeyboardHotkeyMonitor::stop() {
  if (source_) {
    if (watcher_ && source_->fd() >= 0) watcher_->unwatch(source_->fd());
    if (inDispatch_) retired_ = std::move(source_);
    source_.reset();
  }
  // A new source never sees this key's release. Not while going away: the
  // state that would hear it may be gone.
  if (life_) endHeldKey("tap stopped");
  downKey_.reset();
  heldBack_.reset();
  swallowEscapeUp_ = false;
  canSwallow_ = false;
  // Without a source no release can come.
  if (!keysUpWaiters_.empty()) runKeysUpWaiters();
}

void KeyboardHotkeyMonitor::whenKeysReleased(std::function<void()> then) {
  keysUpWaiters_.push_back(std::move(then));
  if (!source_ || !translator_.anyHeld()) {
    runKeysUpWaiters();
    return;
  }
  if (keysUpWaiters_.size() > 1) return;
  std::weak_ptr<char> life = life_;
  keysUpLimit_ = queue_.postAfter(Seconds(kKeysUpLimit), [this, life] {
    if (!life.lock() || keysUpWaiters_.empty()) return;
    appLog().notice("keys still held after %{public}lds, going on", static_cast<long>(kKeysUpLimit));
    runKeysUpWaiters();
  });
}

void KeyboardHotkeyMonitor::runKeysUpWaiters() {
  keysUpLimit_.cancel();
  auto waiters = std::move(keysUpWaiters_);
  keysUpWaiters_.clear();
  // From the queue: never inside the key handler that saw the release.
  std::weak_ptr<char> life = life_;
  for (auto& then : waiters)
    queue_.post([life, then = std::move(then)] {
      if (life.lock()) then();
    });
}

void KeyboardHotkeyMonitor::dispatchSource() {
  if (!source_ || inDispatch_) return;
  inDispatch_ = true;
  source_->dispatch();
  inDispatch_ = false;
  // A lost X connection stays readable: watched on, it would wake the loop
  // without end.
  if (source_ && source_->ended()) {
    appLog().error("hotkey source %{public}s ended", std::string(source_->kind()));
    stop();
  }
  retired_.reset();
}

void KeyboardHotkeyMonitor::refreshEscapeGrab() {
  if (!source_) return;
  bool want = canSwallow_ && consumesEscape_ && consumesEscape_();
  if (want == source_->escapeGrabbed()) return;
  source_->setEscapeGrabbed(want);
  // The grab waited for the server; events it read meanwhile wait in the
  // source's queue with nothing to wake the watcher.
  if (!inDispatch_) {
    std::weak_ptr<char> life = life_;
    queue_.post([this, life] {
      if (life.lock()) dispatchSource();
    });
  }
}

void KeyboardHotkeyMonitor::handleRaw(const RawKeyEvent& event) {
  auto translated = translator_.translate(event);
  if (!keysUpWaiters_.empty() && !translator_.anyHeld()) runKeysUpWaiters();
  if (!translated) return;
  switch (translated->kind) {
    case MonitorKeyEvent::Kind::keyDown: handleKeyDown(translated->keyCode, translated->autoRepeat); break;
    case MonitorKeyEvent::Kind::keyUp: handleKeyUp(translated->keyCode); break;
    case MonitorKeyEvent::Kind::flagsChanged:
      handleFlagsChanged(translated->keyCode, translated->flags, translated->time);
      break;
  }
  // The event may have started or ended a recording.
  refreshEscapeGrab();
}

void KeyboardHotkeyMonitor::report(const HotkeyEvent& event) {
  if (onEvent_) onEvent_(event);
}

bool KeyboardHotkeyMonitor::handleKeyDown(std::uint16_t keyCode, bool autoRepeat) {
  if (keyCode == keycodes::kEscape) {
    if (autoRepeat) return swallowEscapeUp_;
    bool consume = consumesEscape_ && consumesEscape_();
    report(HotkeyEvent::cancel());
    if (!consume) return false;
    swallowEscapeUp_ = true;
    return true;
  }
  if (downKey_) {
    typedWhileDown_ = true;
    if (roleOf(*downKey_) != KeyRole::handsFree) report(HotkeyEvent::interrupted());
  }
  return false;
}

bool KeyboardHotkeyMonitor::handleKeyUp(std::uint16_t keyCode) {
  if (keyCode != keycodes::kEscape || !swallowEscapeUp_) return false;
  swallowEscapeUp_ = false;
  return canSwallow_;
}

void KeyboardHotkeyMonitor::handleFlagsChanged(std::uint16_t keyCode, std::uint64_t flags,
                                               std::optional<double> timestamp) {
  appLog().debug("flagsChanged keyCode=%{public}lld flags=%{public}llu", static_cast<long long>(keyCode),
                 static_cast<unsigned long long>(flags));
  double current = now();
  double at = current;
  if (timestamp && *timestamp <= current && current - *timestamp < kStaleTimestamp) at = *timestamp;
  if (now() - at >= kLateAfter) {
    auto key = triggerKeyFor(keyCode);
    if (key && bindings_.contains(*key))
      appLog().notice("hotkey event handled %{public}ldms late", wholeMs(now() - at));
  }
  handleFlags(keyCode, flags, at);
}

bool KeyboardHotkeyMonitor::isDown(TriggerKey key, std::uint64_t flags) const {
  // Right Alt and Right Super go by their own device bit where the event has
  // such bits: the flag of the kind stays set while the left key is held,
  // and releasing the right one would look like no release at all.
  const bool deviceBits = (flags & kDeviceBits) != 0;
  switch (key) {
    case TriggerKey::fn: return flags & kFunction;
    case TriggerKey::rightOption: return deviceBits ? (flags & kRightOption) : (flags & kOption);
    case TriggerKey::rightCommand: return deviceBits ? (flags & kRightCommand) : (flags & kCommand);
    case TriggerKey::leftControl:
      return (flags & (kLeftControl | kRightControl)) ? (flags & kLeftControl) : (flags & kControl);
  }
  return false;
}

void KeyboardHotkeyMonitor::handleFlags(std::uint16_t keyCode, std::uint64_t flags, double at) {
  const bool shiftIsCommand = controlIsTrigger();
  const std::uint64_t commandFlag = shiftIsCommand ? kShift : kControl;
  const bool commandKey = shiftIsCommand ? (keyCode == keycodes::kShift || keyCode == keycodes::kRightShift)
                                         : (keyCode == keycodes::kControl || keyCode == keycodes::kRightControl);
  if (commandKey) {
    // The modifier's release reports nothing, and it is never a trigger key.
    if (downKey_ && roleOf(*downKey_) == KeyRole::dictation && (flags & commandFlag))
      report(HotkeyEvent::commandModifierPressed());
    return;
  }

  auto key = triggerKeyFor(keyCode);
  if (!key || !bindings_.contains(*key)) return;

  if (isDown(*key, flags)) {
    if (downKey_ || heldBack_) return;
    if (at - releasedAt_ < kEchoWindow) {
      heldBack_ = HeldBack{*key, at, flags};
      std::weak_ptr<char> life = life_;
      TriggerKey held = *key;
      queue_.postAfter(Seconds(kEchoHold), [this, life, held, at] {
        if (!life.lock()) return;
        if (!heldBack_ || heldBack_->key != held || heldBack_->at != at) return;
        HeldBack press = *heldBack_;
        heldBack_.reset();
        deliverPress(press.key, press.flags, press.at);
        refreshEscapeGrab();
      });
      return;
    }
    deliverPress(*key, flags, at);
    return;
  }

  if (heldBack_ && heldBack_->key == *key) {
    HeldBack press = *heldBack_;
    heldBack_.reset();
    if (at - press.at < kEchoHold) {
      appLog().notice("hotkey echo ignored: pressed %{public}ldms after release, held %{public}ldms",
                      wholeMs(press.at - releasedAt_), wholeMs(at - press.at));
      return;
    }
    deliverPress(press.key, press.flags, press.at);
  }
  if (downKey_ == *key) {
    downKey_.reset();
    releasedAt_ = at;
    lastHold_ = at - downAt_;
    if (roleOf(*key) == KeyRole::handsFree) {
      if (!typedWhileDown_ && lastHold_ < kTapLimit) report(HotkeyEvent::toggleHandsFree());
    } else {
      report(HotkeyEvent::released());
    }
  }
}

void KeyboardHotkeyMonitor::endHeldKey(const char* why) {
  heldBack_.reset();
  if (!downKey_) return;
  const TriggerKey key = *downKey_;
  const auto role = roleOf(key);
  downKey_.reset();
  const double at = now();
  releasedAt_ = at;
  lastHold_ = at - downAt_;
  appLog().notice("hotkey %{public}s released: %{public}s", std::string(toString(key)), std::string(why));
  // A held hands-free key has started nothing yet; the others end as their release would.
  if (role && *role != KeyRole::handsFree) report(HotkeyEvent::released());
}

void KeyboardHotkeyMonitor::deliverPress(TriggerKey key, std::uint64_t flags, double at) {
  auto role = roleOf(key);
  if (!role) return;
  downKey_ = key;
  downAt_ = at;
  typedWhileDown_ = false;
  switch (*role) {
    case KeyRole::dictation:
      report(HotkeyEvent::pressed((flags & (controlIsTrigger() ? kShift : kControl)) != 0));
      break;
    case KeyRole::command: report(HotkeyEvent::pressed(true)); break;
    case KeyRole::handsFree: break;  // it acts on its release
  }
}

}  // namespace talvenor
