#pragma once
// Runs a helper program (git and the like) and collects what it prints. The
// program is named by its absolute path and gets its arguments as a vector,
// never through a shell; standard input and standard error are the null
// device. A run that takes too long or prints too much is stopped, so a hostile
// or broken repository cannot hold a scan up.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace talvenor {

struct ProcessRequest {
  std::filesystem::path program;       // absolute
  std::vector<std::string> arguments;  // without the program itself
  // The whole environment of the child ("NAME=value"); none inherits ours.
  std::optional<std::vector<std::string>> environment;
  std::chrono::milliseconds timeLimit{10000};
  std::size_t outputLimit = 16u * 1024u * 1024u;  // bytes of standard output
  // Set from another thread to stop the child early (reported as timed out).
  const std::atomic<bool>* cancel = nullptr;
};

struct ProcessResult {
  bool started = false;
  bool timedOut = false;         // stopped at the time limit
  bool outputTruncated = false;  // stopped at the output limit; `output` holds the first bytes
  std::optional<int> exitStatus; // none when it ended by a signal or was stopped
  std::string output;
};

// Blocks until the child has ended (it is killed with its process group when
// a limit is reached) and has been reaped.
ProcessResult runProcess(const ProcessRequest& request);

// Our own environment without the variables that start with one of the prefixes.
std::vector<std::string> environmentWithout(const std::vector<std::string>& prefixes);

}  // namespace talvenor
