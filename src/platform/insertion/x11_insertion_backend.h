#pragma once
// The X11 session: the CLIPBOARD selection through X11Clipboard, keys through
// XTest on a connection of our own, the layout as the server's keymap read
// with xkbcommon. A character no key makes is typed through a spare key
// code, remapped for the moment and given back afterwards.
#include <memory>
#include <string>

#include "core/base/main_queue.h"
#include "platform/insertion/insertion_backend.h"
#include "platform/insertion/paste_read_watch.h"
#include "platform/insertion/x11_clipboard.h"

namespace talvenor {

class X11InsertionBackend final : public InsertionBackend,
                                  public std::enable_shared_from_this<X11InsertionBackend> {
 public:
  // None when the display cannot be opened.
  static std::shared_ptr<X11InsertionBackend> open(MainQueue& queue, const std::string& displayName = {});
  ~X11InsertionBackend() override;

  std::string name() const override { return "x11"; }
  std::optional<std::vector<ClipboardItem>> readClipboard(const CancellationToken& token) override;
  bool writeClipboard(const std::vector<ClipboardItem>& items) override;
  std::uint64_t clipboardChangeCount() override;
  void handOverClipboard() override { clipboard_->handOver(); }
  bool clipboardKeptAfterProgram() override { return clipboard_->keptAfterProgram(); }
  std::optional<std::string> clipboardEndingWithProgram() override { return clipboard_->endingWithProgram(); }
  bool canSendKeys() const override;
  bool canTypeWithoutKey() const override;
  void play(const KeyScript& script, std::function<void()> done) override;
  std::optional<KeyboardLayoutData> currentLayout() override;
  // We own CLIPBOARD while the text is pasted and see each request for it.
  bool seesPasteRead() const override { return true; }
  void whenPasteRead(Seconds limit, std::function<void()> then) override { reads_.whenRead(limit, std::move(then)); }
  bool pasteWasRead() const override { return reads_.wasRead(); }

  // How long a remapped spare key keeps its character after the last use:
  // long enough for every client to have read the key events.
  static constexpr Seconds kSpareKeyHold{0.5};

 private:
  struct Keys;
  X11InsertionBackend(MainQueue& queue, std::unique_ptr<X11Clipboard> clipboard, std::unique_ptr<Keys> keys);

  MainQueue& queue_;
  std::unique_ptr<X11Clipboard> clipboard_;
  std::unique_ptr<Keys> keys_;
  PasteReadWatch reads_;
};

}  // namespace talvenor
