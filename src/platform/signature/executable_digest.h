#pragma once
// The running program's identity on Linux: the SHA-256 of its executable,
// which changes with every build or update of the program.
#include <filesystem>

#include "platform/signature/code_identity.h"

namespace talvenor {

// "sha256:" and 64 lower-case hex digits; none when the file cannot be read.
std::optional<std::string> sha256OfFile(const std::filesystem::path& path);

class ExecutableDigest : public CodeIdentity {
 public:
  // /proc/self/exe: the running program even when its file was replaced.
  explicit ExecutableDigest(std::filesystem::path executable = "/proc/self/exe") : executable_(std::move(executable)) {}
  std::optional<std::string> designatedRequirement() override { return sha256OfFile(executable_); }

 private:
  std::filesystem::path executable_;
};

}  // namespace talvenor
