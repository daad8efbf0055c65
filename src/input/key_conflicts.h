#pragma once
// Clashes of the "fn" trigger key with the system and with other programs
// that may take the same key: other dictation programs and key remappers
// found among the running processes. The desktop settings that macOS has for
// the Fn key (what it does, dictation on a double press) have no counterpart
// here: they read as unknown and as off.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "services/services.h"

namespace talvenor {

// A running program: its identifier (the executable's file name) and its name.
struct RunningProgram {
  std::string identifier;
  std::string name;
};

// What the detection reads of the system.
struct KeyConflictInputs {
  std::optional<std::int64_t> fnUsage;               // what the Fn key does; none when unknown
  std::optional<nlohmann::json> dictationShortcut;   // the system dictation's shortcut entry; none when absent
  bool dictationEnabled = false;
  std::vector<RunningProgram> programs;              // in the system's order, this program left out
};

// The clashes, in this order: the Fn key's own use, system dictation on a
// double Fn press, then other programs (one per row of the table at most).
std::vector<KeyConflict> detectKeyConflicts(const KeyConflictInputs& inputs);

// The processes under `proc` in the order of their ids, without `self`.
std::vector<RunningProgram> runningPrograms(const std::filesystem::path& proc, long self);

class LinuxKeyConflictDetector final : public KeyConflictDetector {
 public:
  explicit LinuxKeyConflictDetector(std::filesystem::path proc = "/proc");
  std::vector<KeyConflict> detect() override;

 private:
  std::filesystem::path proc_;
};

}  // namespace talvenor
