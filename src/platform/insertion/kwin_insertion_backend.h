#pragma once
// KDE Plasma on Wayland (KWin): the clipboard through our own data-control
// client, keys through KWin's fake input. KWin grants fake input only to an
// executable that the absolute Exec line of an installed desktop file names
// and that lists the interface there: the package's desktop file does; a
// program started from elsewhere (a build tree) writes one of its own into
// the user's applications folder. Where KWin still refuses, the text goes on
// the clipboard and the user is told why. KWin passes the X11 clipboard to
// Wayland programs only while an X11 window is active, so it is never used.
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/base/main_queue.h"
#include "platform/insertion/insertion_backend.h"
#include "platform/insertion/kwin_fake_keyboard.h"
#include "platform/insertion/paste_read_watch.h"
#include "platform/insertion/wayland_clipboard.h"

namespace talvenor {

class KwinInsertionBackend final : public InsertionBackend,
                                   public std::enable_shared_from_this<KwinInsertionBackend> {
 public:
  // Without a keyboard the back end waits for KWin's grant (see awaitGrant).
  KwinInsertionBackend(MainQueue& queue, std::unique_ptr<WaylandClipboard> clipboard,
                       std::unique_ptr<KwinFakeKeyboard> keyboard);
  ~KwinInsertionBackend() override;

  std::string name() const override { return "kwin"; }
  std::optional<std::vector<ClipboardItem>> readClipboard(const CancellationToken& token) override {
    return clipboard_->read(token);
  }
  bool writeClipboard(const std::vector<ClipboardItem>& items) override { return clipboard_->write(items); }
  std::uint64_t clipboardChangeCount() override { return clipboard_->changeCount(); }
  bool canSendKeys() const override { return keyboard_ != nullptr; }
  std::string keysRefusedReason() const override;
  // Fake input sends the compositor's own key codes; nothing is remapped.
  bool canTypeWithoutKey() const override { return false; }
  void play(const KeyScript& script, std::function<void()> done) override;
  // The compositor's keymap, with the layout KWin has active.
  std::optional<KeyboardLayoutData> currentLayout() override;
  // Our data-control source sees each read of the pasted text.
  bool seesPasteRead() const override { return true; }
  void whenPasteRead(Seconds limit, std::function<void()> then) override { reads_.whenRead(limit, std::move(then)); }
  bool pasteWasRead() const override { return reads_.wasRead(); }

  // KWin sees a new desktop file some seconds after it was written. Until
  // it grants fake input, texts wait on the clipboard; a thread of its own
  // asks KWin again (often at first, then now and then) and the keys are
  // used from the moment the grant comes. Nothing waits on the main thread.
  void awaitGrant();
  static constexpr Seconds kGrantOftenFor{10.0};
  static constexpr Seconds kGrantWatchFor{300.0};

 private:
  MainQueue& queue_;
  std::unique_ptr<WaylandClipboard> clipboard_;
  std::unique_ptr<KwinFakeKeyboard> keyboard_;
  PasteReadWatch reads_;
  std::mutex grantMutex_;
  std::condition_variable grantWake_;
  bool stopping_ = false;
  std::thread grantThread_;
};

// The desktop file that lets KWin grant fake input to `executable` (an
// absolute path); none for a path an Exec line cannot carry.
std::optional<std::string> fakeInputDesktopEntry(const std::filesystem::path& executable);

// Where the entry for a program outside the package goes, under the user's
// applications folder.
inline constexpr const char* kFakeInputDesktopFileName = "com.talvenor.app-local.desktop";

struct KwinOptions {
  // This program, as KWin sees it; /proc/self/exe when empty.
  std::filesystem::path executable;
  // $XDG_DATA_HOME (else ~/.local/share) when empty.
  std::filesystem::path dataHome;
  // Write our own desktop file when KWin refuses fake input.
  bool installDesktopFile = true;
};

// The back end for a KWin session (`offer.kwin`): keys through fake input
// where KWin grants it, else the clipboard alone with the reason.
std::shared_ptr<InsertionBackend> openKwinBackend(MainQueue& queue, const WaylandOffer& offer,
                                                  const KwinOptions& options = {});

// The layout identifiers ("us(dvorak)"), one per group, of Plasma's
// keyboard settings (the file kxkbrc); none where it names no layouts.
std::vector<std::string> kxkbrcLayoutIdentifiers(const std::string& kxkbrc);

}  // namespace talvenor
