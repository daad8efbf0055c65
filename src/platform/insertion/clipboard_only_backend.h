#pragma once
// Sessions where no program may send keys to another (GNOME or KDE on
// Wayland): the text goes on the clipboard, through the Wayland data
// control where the compositor offers it, else through XWayland's X11
// clipboard, and the user pastes it. Without any clipboard the back end
// keeps the last text itself, so that it is not silently lost.
#include <memory>
#include <mutex>
#include <string>

#include "platform/insertion/clipboard_access.h"
#include "platform/insertion/insertion_backend.h"

namespace talvenor {

class ClipboardOnlyBackend final : public InsertionBackend {
 public:
  // `keysRefusedReason`: why the desktop did not let this program type.
  explicit ClipboardOnlyBackend(std::unique_ptr<ClipboardAccess> clipboard, std::string keysRefusedReason = {})
      : clipboard_(std::move(clipboard)), keysRefusedReason_(std::move(keysRefusedReason)) {}

  std::string name() const override { return "clipboard"; }
  std::optional<std::vector<ClipboardItem>> readClipboard(const CancellationToken& token) override;
  // Without a clipboard the items are kept here only: no other program
  // can paste them, so the write counts as not taken.
  bool writeClipboard(const std::vector<ClipboardItem>& items) override;
  std::uint64_t clipboardChangeCount() override;
  void handOverClipboard() override {
    if (clipboard_) clipboard_->handOver();
  }
  bool clipboardKeptAfterProgram() override { return !clipboard_ || clipboard_->keptAfterProgram(); }
  std::optional<std::string> clipboardEndingWithProgram() override {
    return clipboard_ ? clipboard_->endingWithProgram() : std::nullopt;
  }
  bool canSendKeys() const override { return false; }
  std::string keysRefusedReason() const override { return keysRefusedReason_; }
  bool canTypeWithoutKey() const override { return false; }
  void play(const KeyScript&, std::function<void()> done) override {
    if (done) done();
  }
  std::optional<KeyboardLayoutData> currentLayout() override { return std::nullopt; }

 private:
  std::unique_ptr<ClipboardAccess> clipboard_;
  std::string keysRefusedReason_;
  std::mutex mutex_;
  std::vector<ClipboardItem> kept_;
  std::uint64_t keptCount_ = 0;
};

}  // namespace talvenor
