#pragma once
// How keys read on a PC keyboard, in the interface language or a given one:
// "Ctrl+Alt+H" and "Right Alt" in English, "Strg+Alt+H" and "Alt Gr" in
// German. Every key text the windows show passes through here; stored values
// (a shortcut's key text, a key's enumeration name) keep their own form.
#include <initializer_list>
#include <string>
#include <string_view>

#include "core/base/localization.h"
#include "core/types/settings_types.h"

namespace talvenor {

enum class ModifierKey { ctrl, alt, shift, super };

// "Ctrl"/"Strg", "Alt", "Shift"/"Umschalt", "Super".
std::string keyName(ModifierKey key, AppLanguage language = interfaceLanguage());
// A shortcut's stored key text as shown: "Space" reads "Space"/"Leertaste"
// and "⇥" reads "Tab"; letters, digits, F keys, "↩", "Esc" and the arrows
// read as stored.
std::string keyName(std::string_view storedKey, AppLanguage language = interfaceLanguage());
// A dictation key: "Fn / Right Ctrl", "Right Alt", "Right Super", "Left Ctrl";
// in German "Fn / Strg rechts", "Alt Gr", "Super rechts", "Strg links".
std::string keyName(TriggerKey key, AppLanguage language = interfaceLanguage());

// The modifiers in the order Ctrl, Alt, Shift, Super (each once), then the
// key, joined by "+": "Ctrl+Alt+H".
std::string keyCombination(std::initializer_list<ModifierKey> modifiers, std::string_view storedKey,
                           AppLanguage language = interfaceLanguage());
// A stored combination; its command and control bits both mean Ctrl.
std::string keyCombination(const KeyShortcut& shortcut, AppLanguage language = interfaceLanguage());

}  // namespace talvenor
