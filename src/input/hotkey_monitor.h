#pragma once
// The trigger-key monitor: watches the whole keyboard through a key source
// and turns the presses and releases of the bound trigger keys, the command
// modifier and Escape into HotkeyEvents for the dictation core. It tells a
// tap from a hold only by the times it records; the core decides the rest.
//
// A press that follows the last release within 30 ms is held back for 15 ms:
// a key that bounces goes up again within that time, and such an echo is
// dropped with both of its halves.
//
// Main thread only. The source is read when its descriptor is readable (the
// program's FdWatcher); tests feed events through a fake source or call the
// handlers directly.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/base/clock.h"
#include "core/base/fd_watch.h"
#include "core/base/main_queue.h"
#include "services/phase.h"
#include "services/services.h"
#include "input/key_translation.h"
#include "platform/keys/key_source.h"

namespace talvenor {

class KeyboardHotkeyMonitor final : public HotkeyMonitor {
 public:
  using SourceFactory = std::function<std::unique_ptr<KeySource>()>;

  // A press kept back to see whether it is an echo.
  struct HeldBack {
    TriggerKey key;
    double at;
    std::uint64_t flags;
  };

  static constexpr double kEchoWindow = 0.03;      // a press this soon after a release is held back
  static constexpr double kEchoHold = 0.015;       // ... and dropped when released within this
  static constexpr double kTapLimit = 0.3;         // the hands-free key toggles when held shorter
  static constexpr double kLateAfter = 0.1;        // events handled this late are logged
  static constexpr double kStaleTimestamp = 5.0;   // older event times are not believed
  static constexpr double kKeysUpLimit = 5.0;      // longest wait for held keys to go up

  // `openSource` makes the source when the monitor starts; none means the
  // keyboard cannot be watched.
  KeyboardHotkeyMonitor(MainQueue& queue, const MonotonicClock& clock, SourceFactory openSource,
                        FdWatcher* watcher = nullptr);
  ~KeyboardHotkeyMonitor() override;
  KeyboardHotkeyMonitor(const KeyboardHotkeyMonitor&) = delete;
  KeyboardHotkeyMonitor& operator=(const KeyboardHotkeyMonitor&) = delete;

  void setBindings(std::map<TriggerKey, KeyRole> bindings) override;
  std::map<TriggerKey, KeyRole> bindings() const override { return bindings_; }
  void setOnEvent(std::function<void(const HotkeyEvent&)> onEvent) override { onEvent_ = std::move(onEvent); }
  void setConsumesEscape(std::function<bool()> test) override { consumesEscape_ = std::move(test); }
  double now() const override;
  double releasedAt() const override { return releasedAt_; }
  double lastHold() const override { return lastHold_; }
  bool canSwallow() const override { return canSwallow_; }
  bool start(bool filtering) override;
  void stop() override;
  void whenKeysReleased(std::function<void()> then) override;
  bool anyKeyHeld() const override { return source_ && translator_.anyHeld(); }

  // Grabs or releases Escape as the Escape test now answers; the program
  // calls it when the dictation phase changes.
  void refreshEscapeGrab();
  bool running() const { return source_ != nullptr; }

  // The handlers, by event type. Key down and key up answer whether the key
  // is to be swallowed.
  bool handleKeyDown(std::uint16_t keyCode, bool autoRepeat);
  bool handleKeyUp(std::uint16_t keyCode);
  void handleFlagsChanged(std::uint16_t keyCode, std::uint64_t flags, std::optional<double> timestamp);
  void handleFlags(std::uint16_t keyCode, std::uint64_t flags, double at);

  std::optional<TriggerKey> downKey() const { return downKey_; }
  double downAt() const { return downAt_; }
  bool typedWhileDown() const { return typedWhileDown_; }
  const std::optional<HeldBack>& heldBack() const { return heldBack_; }
  bool swallowEscapeUp() const { return swallowEscapeUp_; }

 private:
  void handleRaw(const RawKeyEvent& event);
  void dispatchSource();
  void deliverPress(TriggerKey key, std::uint64_t flags, double at);
  // Ends the press of a trigger key still held, as its release would.
  void endHeldKey(const char* why);
  void report(const HotkeyEvent& event);
  void runKeysUpWaiters();
  bool isDown(TriggerKey key, std::uint64_t flags) const;
  bool controlIsTrigger() const { return bindings_.contains(TriggerKey::leftControl); }
  std::optional<KeyRole> roleOf(TriggerKey key) const;

  MainQueue& queue_;
  const MonotonicClock& clock_;
  SourceFactory openSource_;
  FdWatcher* watcher_;
  std::shared_ptr<char> life_ = std::make_shared<char>(0);

  std::map<TriggerKey, KeyRole> bindings_{{TriggerKey::fn, KeyRole::dictation}};
  std::function<void(const HotkeyEvent&)> onEvent_;
  std::function<bool()> consumesEscape_ = [] { return false; };
  std::unique_ptr<KeySource> source_;
  std::unique_ptr<KeySource> retired_;  // stopped from inside its own dispatch
  bool inDispatch_ = false;
  KeyTranslator translator_;

  std::optional<TriggerKey> downKey_;
  double downAt_ = 0;
  bool typedWhileDown_ = false;
  double releasedAt_ = -std::numeric_limits<double>::infinity();
  double lastHold_ = 0;
  std::optional<HeldBack> heldBack_;
  std::vector<std::function<void()>> keysUpWaiters_;
  TaskHandle keysUpLimit_;
  bool swallowEscapeUp_ = false;
  bool canSwallow_ = false;
};

// The trigger key a flags change of this virtual key code moves.
std::optional<TriggerKey> triggerKeyFor(std::uint16_t keyCode);

}  // namespace talvenor
