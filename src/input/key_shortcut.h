#pragma once
// The global-shortcut side of KeyShortcut and ShortcutAction: hot-key ids,
// titles, the display form, the combination made from a key press, and the
// chord a key grab registers. On Linux ⌘ is Ctrl: the command and the
// control bit of a stored mask both mean the Ctrl key.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/types/settings_types.h"
#include "platform/keys/shortcut_grabber.h"

namespace talvenor {

// The identifier of a registered hot key: the program's signature "TLVR" and
// the action's id.
struct HotKeyID {
  std::uint32_t signature = 0;
  std::uint32_t id = 0;
};
inline constexpr std::uint32_t kHotKeySignature = 0x544C5652;  // "TLVR"

// The action's position in the list plus one (1 to 5).
std::uint32_t hotKeyId(ShortcutAction action);
std::optional<ShortcutAction> actionForHotKeyId(std::uint32_t id);

// Localized texts of the keyboard settings page.
std::string title(ShortcutAction action);
std::string detail(ShortcutAction action);

// The combination as a PC keyboard names it, in the interface language:
// "Ctrl+Alt+H", "Strg+Umschalt+F5" (the control and the command bit are both Ctrl).
std::string displayString(const KeyShortcut& shortcut);

// "F1" to "F16" by virtual key code; none for other keys.
std::optional<std::string_view> functionKeyName(std::uint32_t keyCode);
// "Space", "↩", "⇥" and the four arrows; none for other keys.
std::optional<std::string_view> specialKeyName(std::uint32_t keyCode);

// A key press as the shortcut recorder sees it.
struct ShortcutKeyPress {
  // Modifier flags of the press.
  static constexpr std::uint64_t kShiftFlag = 0x20000;
  static constexpr std::uint64_t kControlFlag = 0x40000;
  static constexpr std::uint64_t kOptionFlag = 0x80000;
  static constexpr std::uint64_t kCommandFlag = 0x100000;

  std::uint16_t keyCode = 0;  // virtual key code
  std::uint64_t flags = 0;
  std::string characters;     // what the key types, modifiers other than Shift ignored
};

// The combination a press makes: a function key alone (Shift allowed), or
// any key with Ctrl or Alt; none for other presses or a key without a name.
std::optional<KeyShortcut> shortcutFromPress(const ShortcutKeyPress& press);

// The combination as a key grab registers it; code 0 when the key code is
// none the keyboard table knows.
KeyChord chordFor(const KeyShortcut& shortcut);

}  // namespace talvenor
