#pragma once
// The memory-based choice of the default clean-up back end, the local model
// each back end runs, and the display texts of the setting enumerations.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/types/settings_types.h"

namespace talvenor {

class SettingsFile;

// "TALVENOR_MEMORY_GB" when it is a decimal integer (optional sign, digits
// only, within 64 bits); anything else gives none.
std::optional<std::int64_t> parseMemoryOverride(const char* text);
// Whole gigabytes: the override when given, else the bytes / 2^30 rounded
// to the nearest integer (halves away from zero).
std::int64_t memoryGigabytesFrom(std::optional<std::int64_t> override, std::uint64_t physicalBytes);
// The "MemTotal" line of /proc/meminfo in bytes; none when it is missing.
std::optional<std::uint64_t> memTotalBytes(std::string_view meminfo);
// The machine's memory from /proc/meminfo, else from sysconf.
std::uint64_t physicalMemoryBytes();
// Worked out once per process; later changes of the environment are not seen.
std::int64_t memoryGigabytes();

// The compact model below 12 GB, the larger one from 12 GB upward.
CleanupBackend recommendedBackend(std::int64_t gigabytes);
CleanupBackend recommendedBackend();

// The local model a back end runs: the larger or the compact built-in model,
// or the developer's model named under "developerMLXModel".
struct LocalModelChoice {
  enum class BuiltIn { veltro, veltroKompakt };
  BuiltIn builtIn = BuiltIn::veltro;
  std::optional<std::string> developerModel;  // replaces the larger built-in model

  friend bool operator==(const LocalModelChoice&, const LocalModelChoice&) = default;
};
std::optional<LocalModelChoice> localModel(CleanupBackend backend, const SettingsFile& defaults);

// Display texts in the interface language.
std::string label(TriggerKey key);
std::string label(CleanupBackend backend);
std::string label(RecognitionLanguage language);
std::string title(StartSound sound);
// The label with " (recommended)" for the recommended back end.
std::string recommendedLabel(CleanupBackend backend, std::int64_t gigabytes);
std::string recommendedLabel(CleanupBackend backend);
// One line about a back end; for "mlx" it depends on the memory.
std::string detail(CleanupBackend backend, std::int64_t gigabytes);
std::string detail(CleanupBackend backend);

}  // namespace talvenor
