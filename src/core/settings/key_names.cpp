#include "core/settings/key_names.h"

#include <array>

namespace talvenor {
namespace {

// Held modifiers by their place in the shown order: Ctrl, Alt, Shift, Super.
using HeldModifiers = std::array<bool, 4>;
constexpr std::array kModifierOrder{ModifierKey::ctrl, ModifierKey::alt, ModifierKey::shift, ModifierKey::super};

std::string combination(const HeldModifiers& held, std::string_view storedKey, AppLanguage language) {
  std::string out;
  for (std::size_t i = 0; i < kModifierOrder.size(); ++i)
    if (held[i]) out += keyName(kModifierOrder[i], language) + "+";
  return out + keyName(storedKey, language);
}

// The German key names follow the language asked for, which for the guide
// need not be the interface's.
std::string localized(std::string_view english, AppLanguage language) {
  if (language == AppLanguage::de) {
    const auto& table = germanTable();
    if (auto it = table.find(english); it != table.end()) return it->second;
  }
  return std::string(english);
}

}  // namespace

std::string keyName(ModifierKey key, AppLanguage language) {
  switch (key) {
    case ModifierKey::ctrl: return localized("Ctrl", language);
    case ModifierKey::alt: return "Alt";
    case ModifierKey::shift: return localized("Shift", language);
    case ModifierKey::super: return "Super";
  }
  return {};
}

std::string keyName(std::string_view storedKey, AppLanguage language) {
  if (storedKey == "Space") return localized("Space", language);
  if (storedKey == "⇥") return "Tab";
  // The key is labelled "Enter" ("Eingabe") on PC keyboards; the arrow is a Mac key cap.
  if (storedKey == "↩") return localized("Enter", language);
  return std::string(storedKey);
}

std::string keyName(TriggerKey key, AppLanguage language) {
  switch (key) {
    // Most PC keyboards never report Fn, so Right Ctrl serves as the Fn key too.
    case TriggerKey::fn: return localized("Fn / Right Ctrl", language);
    case TriggerKey::rightOption: return localized("Right Alt", language);
    case TriggerKey::rightCommand: return localized("Right Super", language);
    case TriggerKey::leftControl: return localized("Left Ctrl", language);
  }
  return {};
}

std::string keyCombination(std::initializer_list<ModifierKey> modifiers, std::string_view storedKey,
                           AppLanguage language) {
  HeldModifiers held{};
  for (ModifierKey key : modifiers) held[static_cast<std::size_t>(key)] = true;
  return combination(held, storedKey, language);
}

std::string keyCombination(const KeyShortcut& shortcut, AppLanguage language) {
  const std::uint32_t mask = shortcut.modifiers;
  return combination({(mask & (KeyShortcut::kControl | KeyShortcut::kCommand)) != 0,
                      (mask & KeyShortcut::kOption) != 0, (mask & KeyShortcut::kShift) != 0, false},
                     shortcut.key, language);
}

}  // namespace talvenor
