#include "input/key_shortcut.h"

#include <algorithm>
#include <array>
#include <utility>

#include "core/base/localization.h"
#include "core/settings/key_names.h"
#include "input/key_codes.h"
#include "text/text.h"

namespace talvenor {
namespace {

constexpr std::array<std::pair<std::uint32_t, std::string_view>, 16> kFunctionKeys{{
    {122, "F1"}, {120, "F2"}, {99, "F3"}, {118, "F4"}, {96, "F5"}, {97, "F6"}, {98, "F7"}, {100, "F8"},
    {101, "F9"}, {109, "F10"}, {103, "F11"}, {111, "F12"}, {105, "F13"}, {107, "F14"}, {113, "F15"},
    {106, "F16"},
}};

constexpr std::array<std::pair<std::uint32_t, std::string_view>, 7> kSpecialKeys{{
    {keycodes::kSpace, "Space"}, {keycodes::kReturn, "↩"}, {keycodes::kTab, "⇥"}, {123, "←"}, {124, "→"},
    {126, "↑"}, {125, "↓"},
}};

template <class Table>
std::optional<std::string_view> lookUp(const Table& table, std::uint32_t keyCode) {
  for (const auto& [code, name] : table)
    if (code == keyCode) return name;
  return std::nullopt;
}

}  // namespace

std::uint32_t hotKeyId(ShortcutAction action) {
  const auto& all = EnumCases<ShortcutAction>::all;
  return static_cast<std::uint32_t>(std::find(all.begin(), all.end(), action) - all.begin()) + 1;
}

std::optional<ShortcutAction> actionForHotKeyId(std::uint32_t id) {
  const auto& all = EnumCases<ShortcutAction>::all;
  if (id < 1 || id > all.size()) return std::nullopt;
  return all[id - 1];
}

std::string title(ShortcutAction action) {
  switch (action) {
    case ShortcutAction::quickHistory: return localized("Open quick history");
    case ShortcutAction::pasteLast: return localized("Paste last dictation again");
    case ShortcutAction::reprocessLast: return localized("Process last recording again");
    case ShortcutAction::quickAdd: return localized("Add selection to dictionary");
    case ShortcutAction::toggleHandsFree: return localized("Start or finish hands-free");
  }
  return {};
}

std::string detail(ShortcutAction action) {
  switch (action) {
    case ShortcutAction::quickHistory: return localized("Search recent dictations and insert one with Enter.");
    case ShortcutAction::pasteLast: return localized("Inserts the newest dictation at the cursor once more.");
    case ShortcutAction::reprocessLast:
      return localized(
          "Recognizes the last recording again, e.g. after an error. The audio is only kept in memory.");
    case ShortcutAction::quickAdd:
      return localized("Select a misspelled word, press the shortcut and enter the correct spelling.");
    case ShortcutAction::toggleHandsFree:
      return localized(
          "Press once to start, again to insert. For a mouse button or a device that only sends key "
          "combinations.");
  }
  return {};
}

std::string displayString(const KeyShortcut& shortcut) { return keyCombination(shortcut); }

std::optional<std::string_view> functionKeyName(std::uint32_t keyCode) { return lookUp(kFunctionKeys, keyCode); }
std::optional<std::string_view> specialKeyName(std::uint32_t keyCode) { return lookUp(kSpecialKeys, keyCode); }

std::optional<KeyShortcut> shortcutFromPress(const ShortcutKeyPress& press) {
  std::uint32_t modifiers = 0;
  if (press.flags & ShortcutKeyPress::kCommandFlag) modifiers |= KeyShortcut::kCommand;
  if (press.flags & ShortcutKeyPress::kOptionFlag) modifiers |= KeyShortcut::kOption;
  if (press.flags & ShortcutKeyPress::kControlFlag) modifiers |= KeyShortcut::kControl;
  if (press.flags & ShortcutKeyPress::kShiftFlag) modifiers |= KeyShortcut::kShift;

  auto function = functionKeyName(press.keyCode);
  const bool held = modifiers & (KeyShortcut::kCommand | KeyShortcut::kOption | KeyShortcut::kControl);
  std::string name;
  if (!held) {
    if (!function) return std::nullopt;
    name = *function;
  } else if (function) {
    name = *function;
  } else if (auto special = specialKeyName(press.keyCode)) {
    name = *special;
  } else {
    name = std::string(text::trimmed(text::uppercased(press.characters)));
  }
  if (name.empty()) return std::nullopt;
  return KeyShortcut{press.keyCode, modifiers, name};
}

KeyChord chordFor(const KeyShortcut& shortcut) {
  KeyChord chord;
  if (auto row = keycodes::rowForMac(shortcut.keyCode)) {
    chord.code = row->kernel;
    chord.keysym = row->keysym;
  }
  if (shortcut.modifiers & (KeyShortcut::kCommand | KeyShortcut::kControl)) chord.modifiers |= KeyChord::kCtrl;
  if (shortcut.modifiers & KeyShortcut::kOption) chord.modifiers |= KeyChord::kAlt;
  if (shortcut.modifiers & KeyShortcut::kShift) chord.modifiers |= KeyChord::kShift;
  return chord;
}

}  // namespace talvenor
