#pragma once
// KDE Plasma on Wayland (KWin): the clipboard through our own data-control
// client, keys through KWin's fake input. KWin grants fake input only to an
// executable that the absolute Exec line of an installed desktop file names
// and that lists the interface there: the package's desktop file does; a
// program started from elsewhere (a build tree) writes one of its own into
// the user's applications folder. Where KWin still refuses, the text goes on
// the clipboard and the user is told why. KWin passes the X11 clipboard to
// Wayland programs only while an X11 window is active, so it is never used.
#include <filesystem>
#include <memory>
#include <string>

#include "core/base/main_queue.h"
#include "platform/insertion/insertion_backend.h"
#include "platform/insertion/kwin_fake_keyboard.h"
#include "platform/insertion/wayland_clipboard.h"

namespace talvenor {

class KwinInsertionBackend final : public InsertionBackend,
                                   public std::enable_shared_from_this<KwinInsertionBackend> {
 public:
  KwinInsertionBackend(MainQueue& queue, std::unique_ptr<WaylandClipboard> clipboard,
                       std::unique_ptr<KwinFakeKeyboard> keyboard);

  std::string name() const override { return "kwin"; }
  std::optional<std::vector<ClipboardItem>> readClipboard(const CancellationToken& token) override {
    return clipboard_->read(token);
  }
  bool writeClipboard(const std::vector<ClipboardItem>& items) override { return clipboard_->write(items); }
  std::uint64_t clipboardChangeCount() override { return clipboard_->changeCount(); }
  bool canSendKeys() const override { return true; }
  // Fake input sends the compositor's own key codes; nothing is remapped.
  bool canTypeWithoutKey() const override { return false; }
  void play(const KeyScript& script, std::function<void()> done) override;
  // The compositor's keymap, with the layout KWin has active.
  std::optional<KeyboardLayoutData> currentLayout() override;

 private:
  MainQueue& queue_;
  std::unique_ptr<WaylandClipboard> clipboard_;
  std::unique_ptr<KwinFakeKeyboard> keyboard_;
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
