/*
 * Keeps the stored shortcuts registered with a grabber and passes presses on as actions. The
 * grabber's file descriptor wakes the main loop, dispatching turns events into hot-key ids, and
 * each known id posts a task that runs the action later, outside the dispatch. Posted tasks hold a
 * weak reference to `life_`, so they do nothing once this object is gone.
 */
#include "input/shortcut_center.h"

#include "core/base/log.h"
#include "core/settings/key_names.h"

namespace talvenor {

GlobalShortcutCenter::GlobalShortcutCenter(MainQueue& queue, GrabberFactory openGrabber, FdWatcher* watcher)
    : queue_(queue), openGrabber_(std::move(openGrabber)), watcher_(watcher) {}

GlobalShortcutCenter::~GlobalShortcutCenter() {
  // Comes first, so tasks still in the queue find the object dead.
  life_.reset();
  if (grabber_ && watcher_ && grabber_->fd() >= 0) watcher_->unwatch(grabber_->fd());
}

void GlobalShortcutCenter::installHandler() {
  // Set even when no grabber opens: it isn't tried again, and each later `apply` lists all actions
  // as failed.
  handlerInstalled_ = true;
  grabber_ = openGrabber_ ? openGrabber_() : nullptr;
  if (!grabber_) return;
  grabber_->setOnFired([this](int id) {
    handleHotKeyEvent(HotKeyID{kHotKeySignature, static_cast<std::uint32_t>(id)});
  });
  if (watcher_ && grabber_->fd() >= 0) watcher_->watch(grabber_->fd(), [this] { dispatchGrabber(); });
}

void GlobalShortcutCenter::dispatchGrabber() {
  if (!grabber_) return;
  grabber_->dispatch();
  if (!grabber_ || !grabber_->ended()) return;
  // A lost X connection stays readable: watched on, it would wake the loop
  // without end. Its shortcuts count as not available from here on.
  appLog().error("shortcuts: the keyboard connection ended");
  // Has to precede the reset, which takes the descriptor away.
  if (watcher_ && grabber_->fd() >= 0) watcher_->unwatch(grabber_->fd());
  grabber_.reset();
  failed_.insert(refs_.begin(), refs_.end());
  refs_.clear();
}

void GlobalShortcutCenter::apply(const ShortcutMap& shortcuts) {
  shortcuts_ = shortcuts;
  if (!handlerInstalled_) installHandler();
  // Happens while suspended too, so storing a map then also drops the old registrations; `failed_`
  // stays as it was.
  unregisterAll();
  if (suspended_) return;
  failed_.clear();
  for (const auto& [action, shortcut] : shortcuts_) {
    int status = grabber_ ? grabber_->grab(static_cast<int>(hotKeyId(action)), chordFor(shortcut)) : kGrabUnavailable;
    if (status == kGrabOk) {
      refs_.insert(action);
      continue;
    }
    failed_.insert(action);
    appLog().notice("shortcut %{public}s for %{public}s not available (%{public}d)", keyCombination(shortcut, AppLanguage::en),
                    std::string(toString(action)), status);
  }
  // Grabbing waited for the server; what it read meanwhile waits in the queue.
  if (grabber_) {
    std::weak_ptr<char> life = life_;
    queue_.post([this, life] {
      if (life.lock()) dispatchGrabber();
    });
  }
}

void GlobalShortcutCenter::unregisterAll() {
  if (grabber_) grabber_->ungrabAll();
  refs_.clear();
}

int GlobalShortcutCenter::handleHotKeyEvent(HotKeyID id) {
  if (id.signature != kHotKeySignature) return kEventNotHandled;
  auto action = actionForHotKeyId(id.id);
  if (!action) return kEventNotHandled;
  std::weak_ptr<char> life = life_;
  queue_.post([this, life, action = *action] {
    if (life.lock() && onAction_) onAction_(action);
  });
  return kNoError;
}

}  // namespace talvenor
