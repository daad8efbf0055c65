#pragma once
// The personal settings that travel between the user's computers and into
// backups. Every field is optional: an absent field keeps this computer's
// value when the record is applied.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json_io.h"
#include "core/settings/personalization_store.h"
#include "records/history_store.h"
#include "records/usage_stats.h"

namespace talvenor {

struct SyncedSettings {
  std::optional<TriggerKey> triggerKey;  // only fn, rightOption, rightCommand
  std::optional<std::string> dictationKey;
  std::optional<std::string> handsFreeKey;  // "" for no key
  std::optional<std::string> commandKey;    // "" for no key
  std::optional<CleanupBackend> cleanupBackend;
  std::optional<RecognitionLanguage> language;
  std::optional<bool> restoreClipboard;
  std::optional<bool> clipboardWithoutTextField;
  std::optional<bool> playSounds;
  std::optional<std::string> startSound;
  std::optional<bool> autoLearn;
  std::optional<bool> autoLearnInCode;
  std::optional<bool> historyEnabled;
  std::optional<HistoryRetention> historyRetention;
  std::optional<bool> statsEnabled;
  std::optional<std::int64_t> typingWPM;
  std::optional<StyleLevels> styleLevels;
  std::optional<CategoryOptionsMap> categoryOptions;
  std::optional<AppCategories> appCategories;
  std::optional<bool> terminalMode;
  std::optional<std::vector<std::string>> englishPrompts;  // ascending

  // All 21 fields equal; englishPrompts compare as ordered lists.
  friend bool operator==(const SyncedSettings&, const SyncedSettings&) = default;

  struct Applied {
    bool backendChanged = false;
    bool keysChanged = false;
  };
  // The settings as they stand in the three stores.
  static SyncedSettings capture(const PersonalizationStore& store, const HistoryStore& history,
                                const UsageStatsStore& stats);
  // Writes every present field that differs through the store's setter.
  // Without the system language model (never on Linux) a synced
  // "appleIntelligence" back end is ignored.
  Applied apply(PersonalizationStore& store, HistoryStore& history, UsageStatsStore& stats,
                bool systemModelAvailable = false) const;
};

// Absent fields are left out, never written as null.
Json toJson(const SyncedSettings& settings);
// Missing and null read as absent; a wrong type or an unknown enumeration
// value makes the whole record unreadable (none, with the reason).
std::optional<SyncedSettings> syncedSettingsFromJson(const Json& json, std::string* error = nullptr);

}  // namespace talvenor
