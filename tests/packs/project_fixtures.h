#pragma once
// Folders and repositories for the coding-project tests.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/process/process_runner.h"
#include "support/temp_home.h"

namespace talvenor::testing {

inline void writeText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  writeFile(file, text);
}

inline void writeScript(const std::filesystem::path& file, const std::string& body) {
  writeText(file, "#!/bin/sh\n" + body + "\n");
  ::chmod(file.c_str(), 0755);
}

// Runs the real git in a folder, with no user or system configuration.
inline std::string runGit(const std::filesystem::path& folder, std::vector<std::string> arguments) {
  ProcessRequest r;
  r.program = "/usr/bin/git";
  r.arguments = {"-C", folder.string()};
  r.arguments.insert(r.arguments.end(), arguments.begin(), arguments.end());
  r.environment = std::vector<std::string>{"GIT_CONFIG_NOSYSTEM=1", "GIT_CONFIG_GLOBAL=/dev/null",
                                           "HOME=" + folder.string(), "PATH=/usr/bin:/bin"};
  auto result = runProcess(r);
  EXPECT_EQ(result.exitStatus, 0) << "git " << arguments.front();
  return result.output;
}

}  // namespace talvenor::testing
