#pragma once
// Which key, with which modifiers, makes a character on the keyboard layout
// in force, read through xkbcommon from the session's keymap; and the two
// fixed tables for typing into remote desktops.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/insertion/insertion_backend.h"

namespace talvenor {

namespace KeyboardLayout {

// One keystroke. `option` holds the key that reaches the layout's third
// level; `altGr` (right Alt for a remote machine) is only formed by remote
// typing. `keysym` is what the key makes in that state.
struct Key {
  std::uint16_t code = 0;
  bool shift = false;
  bool option = false;
  bool altGr = false;
  std::uint32_t keysym = 0;

  friend bool operator==(const Key&, const Key&) = default;
};

// Maps keyed by one character (a grapheme cluster). Keys are stored in NFC
// and looked up through `find`, so canonically equal spellings meet.
using KeyTable = std::map<std::string, Key>;
using SequenceTable = std::map<std::string, std::vector<Key>>;

const Key* find(const KeyTable& table, std::string_view character);
const std::vector<Key>* find(const SequenceTable& table, std::string_view character);

// (shift, option) in the order the tables are filled; the first state that
// makes a character wins, then the lower key code.
inline constexpr std::pair<bool, bool> modifierStates[] = {{false, false}, {true, false}, {false, true}, {true, true}};

// The tables of one layout, none when its keymap does not compile.
std::optional<KeyTable> keyTable(const KeyboardLayoutData& layout);
// Characters made by a dead key and a second key, as those two keys.
std::optional<SequenceTable> deadKeyTable(const KeyboardLayoutData& layout);
// The key table, then the dead-key table for the characters no key makes.
std::optional<SequenceTable> sequenceTable(const KeyboardLayoutData& layout);
// The key that holds the third level (ISO_Level3_Shift), preferring right
// Alt; none when the layout has none.
std::optional<std::uint16_t> optionKeyCode(const KeyboardLayoutData& layout);

// The key a shortcut with this letter is sent on ("v" for Ctrl+V): where
// the active group makes it unshifted, else where the first group that has
// it does, as applications match shortcuts on a layout without Latin
// letters. None when no group makes it.
std::optional<Key> shortcutKey(const KeyboardLayoutData& layout, char letter);

// The same for the layout the session uses now; none when it cannot be read.
std::optional<KeyTable> currentKeyTable(InsertionBackend& backend);
std::optional<SequenceTable> currentSequenceTable(InsertionBackend& backend);
std::optional<std::string> currentLayoutID(InsertionBackend& backend);

// The layout identifier for which the German AltGr table is used.
inline constexpr std::string_view kGermanLayoutID = "de";

// Character to the character on the key that makes it with AltGr on a
// German Windows layout.
const std::map<std::string, std::string>& germanAltGr();
// Typographic characters to what stands in for them on a remote desktop.
const std::map<std::string, std::string>& remoteReplacements();
// Every character replaced by its remote replacement, when it has one.
std::string remoteText(std::string_view text);

}  // namespace KeyboardLayout

}  // namespace talvenor
