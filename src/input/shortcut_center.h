#pragma once
// The program's global shortcuts: each stored combination is registered with
// the key grabber under its action's hot-key id, and each press is handed to
// the dictation core in a main-thread task of its own. A combination that
// cannot be registered (another program holds it) leaves its action in
// `failed`, which the keyboard settings page shows.
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "core/base/fd_watch.h"
#include "core/base/main_queue.h"
#include "services/services.h"
#include "input/key_shortcut.h"
#include "platform/keys/shortcut_grabber.h"

namespace talvenor {

class GlobalShortcutCenter final : public ShortcutCenter {
 public:
  using ShortcutMap = std::map<ShortcutAction, KeyShortcut>;
  using GrabberFactory = std::function<std::unique_ptr<ShortcutGrabber>()>;

  static constexpr int kNoError = 0;
  static constexpr int kEventNotHandled = -9874;

  // The grabber is made on the first `apply` and kept for the program's life.
  GlobalShortcutCenter(MainQueue& queue, GrabberFactory openGrabber, FdWatcher* watcher = nullptr);
  ~GlobalShortcutCenter() override;
  GlobalShortcutCenter(const GlobalShortcutCenter&) = delete;
  GlobalShortcutCenter& operator=(const GlobalShortcutCenter&) = delete;

  void setOnAction(std::function<void(ShortcutAction)> onAction) override { onAction_ = std::move(onAction); }
  // Stores the map and registers it in place of the registrations before;
  // while suspended only stores it.
  void apply(const ShortcutMap& shortcuts) override;
  void unregisterAll();

  // While suspended nothing is registered: the shortcut recorder records.
  bool isSuspended() const { return suspended_; }
  void setSuspended(bool suspended) { suspended_ = suspended; }
  const ShortcutMap& shortcuts() const { return shortcuts_; }
  const std::set<ShortcutAction>& failed() const { return failed_; }
  const std::set<ShortcutAction>& registered() const { return refs_; }

  // A registered combination was pressed: 0 when the identifier is one of
  // ours (the action follows in a task of its own), else kEventNotHandled.
  int handleHotKeyEvent(HotKeyID id);

 private:
  void installHandler();
  void dispatchGrabber();

  MainQueue& queue_;
  GrabberFactory openGrabber_;
  FdWatcher* watcher_;
  std::shared_ptr<char> life_ = std::make_shared<char>(0);

  std::function<void(ShortcutAction)> onAction_;
  std::set<ShortcutAction> refs_;
  bool handlerInstalled_ = false;
  std::unique_ptr<ShortcutGrabber> grabber_;
  bool suspended_ = false;
  ShortcutMap shortcuts_;
  std::set<ShortcutAction> failed_;
};

}  // namespace talvenor
