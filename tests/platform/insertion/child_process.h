#pragma once
// Runs a helper program of the tests (setxkbmap) with an argument vector,
// never through a shell, and a time limit, optionally feeding its standard
// input and collecting its standard output. Only the started child is ever
// signalled.
#include <optional>
#include <string>
#include <vector>

#include "core/base/cancellation.h"
#include "core/base/clock.h"

namespace talvenor {

struct ChildResult {
  bool started = false;
  bool timedOut = false;  // killed at the time limit or on cancellation
  int exitCode = -1;      // -1 unless the program exited normally
  std::string output;     // standard output, when asked for

  bool succeeded() const { return started && !timedOut && exitCode == 0; }
};

struct ChildOptions {
  Seconds timeLimit{2.0};
  std::optional<std::string> input;  // written to standard input, then closed
  bool captureOutput = false;
  CancellationToken token;
};

ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& options);

}  // namespace talvenor
