#pragma once
// GNOME on Wayland: keys and the clipboard through mutter's RemoteDesktop
// interface, one short session per insertion; the layout as the
// compositor's keymap. When mutter refuses a session (the screen is locked)
// the clipboard goes through XWayland's X11 clipboard, which mutter passes
// on to Wayland applications, and no key is sent. The user's clipboard is
// put back the same way: mutter would keep only one type of it.
//
// The paste counts as read once the application's read was served and its
// main loop has answered on the accessibility bus since: mutter passes our
// bytes on at once, whether or not the application is reading yet. An
// application the bus cannot reach counts once its read was served.
#include <atomic>
#include <memory>
#include <set>

#include "core/base/main_queue.h"
#include "platform/insertion/clipboard_access.h"
#include "platform/insertion/insertion_backend.h"
#include "platform/insertion/mutter_remote_desktop.h"
#include "platform/text_fields/text_field_access.h"

namespace talvenor {

class MutterInsertionBackend final : public InsertionBackend,
                                     public std::enable_shared_from_this<MutterInsertionBackend> {
 public:
  using LayoutReader = std::function<std::optional<KeyboardLayoutData>()>;

  // `x11` may be none (no XWayland). `readLayout` reads the compositor's
  // keymap. `fields` finds the application in front on the accessibility
  // bus; none: no application is asked.
  MutterInsertionBackend(MainQueue& queue, std::unique_ptr<MutterRemoteDesktop> desktop,
                         std::unique_ptr<ClipboardAccess> x11, LayoutReader readLayout,
                         std::unique_ptr<TextFieldAccess> fields = nullptr);

  std::string name() const override { return "mutter"; }
  std::optional<std::vector<ClipboardItem>> readClipboard(const CancellationToken& token) override;
  bool opensClipboardAccess() const override { return true; }
  void openClipboardAccess() override { desktop_->begin(); }
  bool writeClipboard(const std::vector<ClipboardItem>& items) override;
  bool restoreClipboard(const std::vector<ClipboardItem>& items) override;
  std::uint64_t clipboardChangeCount() override;
  void handOverClipboard() override {
    if (x11_) x11_->handOver();
  }
  bool canSendKeys() const override { return true; }
  bool canTypeWithoutKey() const override { return false; }
  void play(const KeyScript& script, std::function<void()> done) override;
  std::optional<KeyboardLayoutData> currentLayout() override;

  bool seesPasteRead() const override { return true; }
  void whenPasteRead(Seconds limit, std::function<void()> then) override;
  bool pasteWasRead() const override { return desktop_->readAfterKeys(); }
  bool keysArrived() const override { return keysStarted_ && !desktop_->closedByDesktop(); }
  void endInsertion() override { desktop_->end(); }

 private:
  void post(const KeyEvent& event);
  void applyFlags(std::uint32_t flags);
  void releaseAll();
  // How to ask the application in front whether its main loop runs; none
  // when the accessibility bus does not show it.
  MutterRemoteDesktop::LoopQuestion askFrontmost();

  MainQueue& queue_;
  std::unique_ptr<MutterRemoteDesktop> desktop_;
  std::unique_ptr<ClipboardAccess> x11_;
  LayoutReader readLayout_;
  std::unique_ptr<TextFieldAccess> fields_;
  std::optional<KeyboardLayoutData> lastLayout_;
  std::atomic<bool> lastWriteX11_{false};
  bool keysStarted_ = true;
  std::set<std::uint16_t> explicitHeld_;  // evdev codes pressed by modifier events
  std::set<std::uint16_t> implicitHeld_;  // pressed for the flags of a key event
};

}  // namespace talvenor
