#pragma once
// What the text inserter needs of the desktop: the clipboard, synthetic key
// events and the keyboard layout in force. One back end per kind of session
// (X11, wlroots Wayland, any other session where only the clipboard can be
// reached); tests drive the fake. No X11 or Wayland type appears here.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/base/cancellation.h"
#include "core/base/clock.h"

namespace talvenor {

// One clipboard item: type (a MIME type or X11 target name) to its bytes.
using ClipboardItem = std::map<std::string, std::string>;

// Held modifiers as the key events carry them. Option is the key that reaches
// the layout's third level (AltGr on PC layouts) when typing with the local
// layout; AltGr is the right Alt key that a remote Windows machine reads as
// AltGr. Both can be the same physical key.
enum KeyFlag : std::uint32_t {
  kShiftFlag = 1u << 0,
  kControlFlag = 1u << 1,
  kOptionFlag = 1u << 2,
  kAltGrFlag = 1u << 3,
};

// XKB key codes (evdev code + 8) of the keys the inserter names itself.
namespace keycode {
inline constexpr std::uint16_t kReturn = 36;
inline constexpr std::uint16_t kTab = 23;
inline constexpr std::uint16_t kLeftShift = 50;
inline constexpr std::uint16_t kLeftControl = 37;
inline constexpr std::uint16_t kRightAlt = 108;
inline constexpr std::uint16_t kSpace = 65;
inline constexpr std::uint16_t kV = 55;  // where V sits on most layouts
inline constexpr std::uint16_t kC = 54;  // and C
}  // namespace keycode

struct KeyEvent {
  enum class Kind { down, up, modifierDown, modifierUp };
  Kind kind = Kind::down;
  // Key code of the current layout. 0: no key of the layout makes the
  // character; a back end that can types it through a temporary keymap entry.
  std::uint16_t code = 0;
  std::uint32_t keysym = 0;  // the key's symbol on the current layout, 0 if none
  std::uint32_t flags = 0;   // modifiers held (for modifier events: after the change)
  // The character this key types (empty for modifiers, dead keys, Return, Tab).
  std::string character;
  // The event carries the character as its Unicode string (remote typing).
  bool carriesCharacter = false;

  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

struct KeyPause {
  Seconds duration{0};
  friend bool operator==(const KeyPause&, const KeyPause&) = default;
};

// Key events and the pauses between them, played in order.
using KeyStep = std::variant<KeyEvent, KeyPause>;
using KeyScript = std::vector<KeyStep>;

// The keyboard layout in force: the keymap in XKB text form and which of
// its layouts (groups) is active, with that layout's identifier ("de",
// "us(intl)").
struct KeyboardLayoutData {
  std::string keymap;
  std::uint32_t group = 0;
  std::string layoutID;
};

class InsertionBackend {
 public:
  virtual ~InsertionBackend() = default;

  // "x11", "wlroots", "clipboard"; written to the log at start.
  virtual std::string name() const = 0;

  // ---- Clipboard. Safe to call from any thread. ----
  // Every item with every type that has data; an empty list for an empty
  // clipboard. None when the token was cancelled before the read finished
  // or the clipboard cannot be reached.
  virtual std::optional<std::vector<ClipboardItem>> readClipboard(const CancellationToken& token) = 0;
  // Where a read first opens a way to the clipboard (GNOME: a remote-desktop
  // session, which takes a while on a busy machine), that opening on its
  // own, so that a read's time limit is the owner's alone.
  virtual bool opensClipboardAccess() const { return false; }
  virtual void openClipboardAccess() {}
  // Replaces the clipboard; an empty list leaves it empty. False when the
  // clipboard did not take the items (none can be reached, the desktop
  // ended our access, another program kept it).
  virtual bool writeClipboard(const std::vector<ClipboardItem>& items) = 0;
  // Puts a saved clipboard back, with every type it had; where the desktop
  // keeps only part of what a program offers, by a way that keeps it all.
  virtual bool restoreClipboard(const std::vector<ClipboardItem>& items) { return writeClipboard(items); }
  // Moves on every change of the clipboard, by this program or another.
  virtual std::uint64_t clipboardChangeCount() = 0;
  // At the program's end: a clipboard this program holds goes to the
  // clipboard manager where one runs. Blocks for at most a few seconds.
  virtual void handOverClipboard() {}
  // False when a clipboard this program holds would end with it (no
  // clipboard manager); the text it would take, none when nothing is lost.
  virtual bool clipboardKeptAfterProgram() { return true; }
  virtual std::optional<std::string> clipboardEndingWithProgram() { return std::nullopt; }

  // ---- Keys. Main thread. ----
  // False when this session lets no program send keys to another.
  virtual bool canSendKeys() const = 0;
  // Why no keys can be sent where the desktop could allow it, in English
  // (shown through localized()); empty when there is nothing to add.
  virtual std::string keysRefusedReason() const { return {}; }
  // Characters that no key of the layout makes can still be typed.
  virtual bool canTypeWithoutKey() const = 0;
  // Plays the script; pauses leave the main thread free. `done` runs on the
  // main thread after the last step.
  virtual void play(const KeyScript& script, std::function<void()> done) = 0;
  // None when the layout cannot be read.
  virtual std::optional<KeyboardLayoutData> currentLayout() = 0;

  // ---- The course of one insertion. Main thread. ----
  // Back ends that see the application read the pasted clipboard answer
  // true; the inserter then restores the old clipboard after that read
  // instead of after a fixed delay.
  virtual bool seesPasteRead() const { return false; }
  // Runs `then` once a read of the clipboard followed the last keys played,
  // or when `limit` has passed.
  virtual void whenPasteRead(Seconds limit, std::function<void()> then) {
    (void)limit;
    if (then) then();
  }
  // When whenPasteRead's `then` runs: whether the application's read came
  // (false when the limit passed or another program copied first).
  virtual bool pasteWasRead() const { return true; }
  // False when the desktop took our access away while the last script
  // played (the user stopped it, the screen locked): its keys may not have
  // arrived.
  virtual bool keysArrived() const { return true; }
  // The inserter is done with the clipboard and the keys for now.
  virtual void endInsertion() {}
};

}  // namespace talvenor
