#pragma once
// wlroots Wayland compositors (Sway, Hyprland and others with the
// data-control and virtual-keyboard protocols): the clipboard through data
// control, keys through a virtual keyboard of our own. The keyboard sends a
// keymap made of the characters it types, so every character can be typed;
// the layout in force (named by XKB_DEFAULT_LAYOUT, as the compositor reads
// it) only decides the rules of remote typing.
#include <memory>

#include "core/base/main_queue.h"
#include "platform/insertion/insertion_backend.h"
#include "platform/insertion/paste_read_watch.h"
#include "platform/insertion/wayland_clipboard.h"
#include "platform/insertion/wayland_keyboard.h"

namespace talvenor {

class WlrootsInsertionBackend final : public InsertionBackend,
                                      public std::enable_shared_from_this<WlrootsInsertionBackend> {
 public:
  WlrootsInsertionBackend(MainQueue& queue, std::unique_ptr<WaylandClipboard> clipboard,
                          std::unique_ptr<WaylandKeyboard> keyboard);

  std::string name() const override { return "wlroots"; }
  std::optional<std::vector<ClipboardItem>> readClipboard(const CancellationToken& token) override {
    return clipboard_->read(token);
  }
  bool writeClipboard(const std::vector<ClipboardItem>& items) override { return clipboard_->write(items); }
  std::uint64_t clipboardChangeCount() override { return clipboard_->changeCount(); }
  bool canSendKeys() const override { return keyboard_ != nullptr; }
  bool canTypeWithoutKey() const override { return keyboard_ != nullptr; }
  void play(const KeyScript& script, std::function<void()> done) override;
  std::optional<KeyboardLayoutData> currentLayout() override;
  // Our data-control source sees each read of the pasted text.
  bool seesPasteRead() const override { return true; }
  void whenPasteRead(Seconds limit, std::function<void()> then) override { reads_.whenRead(limit, std::move(then)); }
  bool pasteWasRead() const override { return reads_.wasRead(); }

 private:
  MainQueue& queue_;
  std::unique_ptr<WaylandClipboard> clipboard_;
  std::unique_ptr<WaylandKeyboard> keyboard_;
  PasteReadWatch reads_;
};

}  // namespace talvenor
