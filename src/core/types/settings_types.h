#pragma once
// Enumerations and small records of the settings that several subsystems
// share. Each enumeration is stored, encoded and logged by its raw value,
// which equals the case name; `EnumCases<E>::all` lists the cases in
// declaration order.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace talvenor {

template <class E>
struct EnumCases;

// A key that starts dictation; also the type of the optional hands-free and
// command keys (`leftControl` serves only as the dictation key).
enum class TriggerKey { fn, rightOption, rightCommand, leftControl };
// The role of a bound key for the trigger-key monitor.
enum class KeyRole { dictation, handsFree, command };
// Where text is cleaned up: the larger or the compact local model, the
// system language model, or rules only.
enum class CleanupBackend { mlx, mlxSmall, appleIntelligence, off };
// The recognition language; `automatic` has the raw value "auto".
enum class RecognitionLanguage { automatic, de, en };
// The sound played when recording begins; `none` plays nothing.
enum class StartSound { chime, bottle, purr, morse, tink, none };
// The writing style of the clean-up model for a category.
enum class StyleLevel { formal, casual, veryCasual };
// How a formatted result is inserted.
enum class OutputFormat { rich, plain, plainUppercase };
// The five actions with global shortcuts.
enum class ShortcutAction { quickHistory, pasteLast, reprocessLast, quickAdd, toggleHandsFree };

template <> struct EnumCases<TriggerKey> {
  static constexpr std::array all{TriggerKey::fn, TriggerKey::rightOption, TriggerKey::rightCommand,
                                  TriggerKey::leftControl};
};
template <> struct EnumCases<KeyRole> {
  static constexpr std::array all{KeyRole::dictation, KeyRole::handsFree, KeyRole::command};
};
template <> struct EnumCases<CleanupBackend> {
  static constexpr std::array all{CleanupBackend::mlx, CleanupBackend::mlxSmall, CleanupBackend::appleIntelligence,
                                  CleanupBackend::off};
};
template <> struct EnumCases<RecognitionLanguage> {
  static constexpr std::array all{RecognitionLanguage::automatic, RecognitionLanguage::de, RecognitionLanguage::en};
};
template <> struct EnumCases<StartSound> {
  static constexpr std::array all{StartSound::chime, StartSound::bottle, StartSound::purr,
                                  StartSound::morse, StartSound::tink,   StartSound::none};
};
template <> struct EnumCases<StyleLevel> {
  static constexpr std::array all{StyleLevel::formal, StyleLevel::casual, StyleLevel::veryCasual};
};
template <> struct EnumCases<OutputFormat> {
  static constexpr std::array all{OutputFormat::rich, OutputFormat::plain, OutputFormat::plainUppercase};
};
template <> struct EnumCases<ShortcutAction> {
  static constexpr std::array all{ShortcutAction::quickHistory, ShortcutAction::pasteLast,
                                  ShortcutAction::reprocessLast, ShortcutAction::quickAdd,
                                  ShortcutAction::toggleHandsFree};
};

std::string_view toString(TriggerKey value);
std::string_view toString(KeyRole value);
std::string_view toString(CleanupBackend value);
std::string_view toString(RecognitionLanguage value);
std::string_view toString(StartSound value);
std::string_view toString(StyleLevel value);
std::string_view toString(OutputFormat value);
std::string_view toString(ShortcutAction value);

// The case whose raw value is exactly `raw`; none for any other text.
template <class E>
std::optional<E> fromString(std::string_view raw) {
  for (E value : EnumCases<E>::all)
    if (toString(value) == raw) return value;
  return std::nullopt;
}

// The dictation keys that the synced settings carry.
constexpr bool isSyncedTriggerKey(TriggerKey key) {
  return key == TriggerKey::fn || key == TriggerKey::rightOption || key == TriggerKey::rightCommand;
}

// A global shortcut. JSON members "keyCode", "modifiers", "key".
struct KeyShortcut {
  static constexpr std::uint32_t kCommand = 0x100;
  static constexpr std::uint32_t kShift = 0x200;
  static constexpr std::uint32_t kOption = 0x800;
  static constexpr std::uint32_t kControl = 0x1000;

  std::uint32_t keyCode = 0;
  std::uint32_t modifiers = 0;  // mask of the constants above
  std::string key;              // the key as shown

  friend bool operator==(const KeyShortcut&, const KeyShortcut&) = default;
};

// A microphone the user ranked as a fallback. JSON members "uid", "name".
struct PreferredDevice {
  std::string uid;   // persistent device identifier
  std::string name;  // for display

  friend bool operator==(const PreferredDevice&, const PreferredDevice&) = default;
};

}  // namespace talvenor
