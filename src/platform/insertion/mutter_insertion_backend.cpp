#include "platform/insertion/mutter_insertion_backend.h"

#include "core/base/log.h"
#include "platform/insertion/key_script_player.h"

namespace talvenor {

namespace {

// The kernel's key codes are XKB's less 8.
constexpr std::uint16_t kXkbOffset = 8;
constexpr std::uint16_t kLeftControl = keycode::kLeftControl - kXkbOffset;
constexpr std::uint16_t kLeftShift = keycode::kLeftShift - kXkbOffset;

}  // namespace

MutterInsertionBackend::MutterInsertionBackend(MainQueue& queue, std::unique_ptr<MutterRemoteDesktop> desktop,
                                               std::unique_ptr<ClipboardAccess> x11, LayoutReader readLayout,
                                               std::unique_ptr<TextFieldAccess> fields)
    : queue_(queue),
      desktop_(std::move(desktop)),
      x11_(std::move(x11)),
      readLayout_(std::move(readLayout)),
      fields_(std::move(fields)) {}

std::optional<std::vector<ClipboardItem>> MutterInsertionBackend::readClipboard(const CancellationToken& token) {
  if (auto items = desktop_->read(token)) return items;
  if (token.isCancelled() || !x11_) return std::nullopt;
  return x11_->read(token);
}

bool MutterInsertionBackend::writeClipboard(const std::vector<ClipboardItem>& items) {
  if (desktop_->write(items)) {
    lastWriteX11_ = false;
    return true;
  }
  if (!x11_) return false;
  // mutter passes the X11 clipboard on to Wayland applications.
  lastWriteX11_ = true;
  return x11_->write(items);
}

bool MutterInsertionBackend::restoreClipboard(const std::vector<ClipboardItem>& items) {
  // mutter keeps one type of what a remote-desktop session offered once the
  // session ends (and nothing of a file copy). An X11 owner keeps serving
  // every type for as long as the program runs, and mutter offers all of
  // them to Wayland applications.
  if (!items.empty() && x11_) {
    desktop_->awaitNewOwner();
    if (x11_->write(items)) {
      lastWriteX11_ = true;
      return true;
    }
  }
  return writeClipboard(items);
}

std::uint64_t MutterInsertionBackend::clipboardChangeCount() {
  // Each side's count alone: mutter mirrors a change of one into the other.
  return lastWriteX11_ && x11_ ? x11_->changeCount() : desktop_->changeCount();
}

std::optional<KeyboardLayoutData> MutterInsertionBackend::currentLayout() {
  if (!readLayout_) return std::nullopt;
  if (auto layout = readLayout_()) {
    lastLayout_ = layout;
    return layout;
  }
  // The compositor did not answer in time (a loaded machine): the layout
  // last read beats none, which would put the paste key where V sits on a
  // US keyboard, whatever the layout.
  if (lastLayout_) appLog().notice("insertion: the keymap was not read in time, the last one is used");
  return lastLayout_;
}

void MutterInsertionBackend::applyFlags(std::uint32_t flags) {
  std::set<std::uint16_t> needed;
  if ((flags & kControlFlag) && !explicitHeld_.count(kLeftControl)) needed.insert(kLeftControl);
  if ((flags & kShiftFlag) && !explicitHeld_.count(kLeftShift)) needed.insert(kLeftShift);
  for (auto it = implicitHeld_.begin(); it != implicitHeld_.end();) {
    if (!needed.count(*it)) {
      desktop_->key(*it, false);
      it = implicitHeld_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto code : needed)
    if (implicitHeld_.insert(code).second) desktop_->key(code, true);
}

void MutterInsertionBackend::post(const KeyEvent& event) {
  if (event.code < kXkbOffset) return;  // no key of the layout makes it
  const std::uint16_t code = event.code - kXkbOffset;
  switch (event.kind) {
    case KeyEvent::Kind::modifierDown:
      desktop_->key(code, true);
      explicitHeld_.insert(code);
      break;
    case KeyEvent::Kind::modifierUp:
      desktop_->key(code, false);
      explicitHeld_.erase(code);
      break;
    case KeyEvent::Kind::down:
      applyFlags(event.flags);
      desktop_->key(code, true);
      break;
    case KeyEvent::Kind::up:
      desktop_->key(code, false);
      break;
  }
}

void MutterInsertionBackend::releaseAll() {
  for (auto code : implicitHeld_) desktop_->key(code, false);
  for (auto code : explicitHeld_) desktop_->key(code, false);
  implicitHeld_.clear();
  explicitHeld_.clear();
}

void MutterInsertionBackend::play(const KeyScript& script, std::function<void()> done) {
  keysStarted_ = desktop_->begin();
  if (!keysStarted_) {
    appLog().notice("insertion: no remote-desktop session, no key was sent");
    if (done) done();
    return;
  }
  desktop_->keysStart(askFrontmost());
  playFor(
      queue_, std::weak_ptr<MutterInsertionBackend>(weak_from_this()), script,
      [](MutterInsertionBackend& backend, const KeyEvent& event) { backend.post(event); },
      [](MutterInsertionBackend& backend) { backend.releaseAll(); },
      std::move(done));
}

MutterRemoteDesktop::LoopQuestion MutterInsertionBackend::askFrontmost() {
  // Found before the keys, while the application still answers at once.
  std::shared_ptr<AccessibleApplication> front = fields_ ? fields_->frontmostOnBus() : nullptr;
  if (!front) return {};
  return [front](std::function<void(MutterRemoteDesktop::LoopAnswer)> then) {
    front->ask(MutterRemoteDesktop::kLoopQuestionLimitMs, [then = std::move(then)](AccessibleApplication::Answer answer) {
      switch (answer) {
        case AccessibleApplication::Answer::answered:
          return then(MutterRemoteDesktop::LoopAnswer::answered);
        case AccessibleApplication::Answer::silent:
          return then(MutterRemoteDesktop::LoopAnswer::silent);
        case AccessibleApplication::Answer::unreachable:
          break;
      }
      then(MutterRemoteDesktop::LoopAnswer::unreachable);
    });
  };
}

void MutterInsertionBackend::whenPasteRead(Seconds limit, std::function<void()> then) {
  desktop_->whenReadAfterKeys(limit.count(), std::move(then));
}

}  // namespace talvenor
