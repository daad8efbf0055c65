#include "core/types/settings_types.h"

namespace talvenor {

std::string_view toString(TriggerKey value) {
  switch (value) {
    case TriggerKey::fn: return "fn";
    case TriggerKey::rightOption: return "rightOption";
    case TriggerKey::rightCommand: return "rightCommand";
    case TriggerKey::leftControl: return "leftControl";
  }
  return {};
}

std::string_view toString(KeyRole value) {
  switch (value) {
    case KeyRole::dictation: return "dictation";
    case KeyRole::handsFree: return "handsFree";
    case KeyRole::command: return "command";
  }
  return {};
}

std::string_view toString(CleanupBackend value) {
  switch (value) {
    case CleanupBackend::mlx: return "mlx";
    case CleanupBackend::mlxSmall: return "mlxSmall";
    case CleanupBackend::appleIntelligence: return "appleIntelligence";
    case CleanupBackend::off: return "off";
  }
  return {};
}

std::string_view toString(RecognitionLanguage value) {
  switch (value) {
    case RecognitionLanguage::automatic: return "auto";
    case RecognitionLanguage::de: return "de";
    case RecognitionLanguage::en: return "en";
  }
  return {};
}

std::string_view toString(StartSound value) {
  switch (value) {
    case StartSound::chime: return "chime";
    case StartSound::bottle: return "bottle";
    case StartSound::purr: return "purr";
    case StartSound::morse: return "morse";
    case StartSound::tink: return "tink";
    case StartSound::none: return "none";
  }
  return {};
}

std::string_view toString(StyleLevel value) {
  switch (value) {
    case StyleLevel::formal: return "formal";
    case StyleLevel::casual: return "casual";
    case StyleLevel::veryCasual: return "veryCasual";
  }
  return {};
}

std::string_view toString(OutputFormat value) {
  switch (value) {
    case OutputFormat::rich: return "rich";
    case OutputFormat::plain: return "plain";
    case OutputFormat::plainUppercase: return "plainUppercase";
  }
  return {};
}

std::string_view toString(ShortcutAction value) {
  switch (value) {
    case ShortcutAction::quickHistory: return "quickHistory";
    case ShortcutAction::pasteLast: return "pasteLast";
    case ShortcutAction::reprocessLast: return "reprocessLast";
    case ShortcutAction::quickAdd: return "quickAdd";
    case ShortcutAction::toggleHandsFree: return "toggleHandsFree";
  }
  return {};
}

}  // namespace talvenor
