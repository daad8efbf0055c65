#pragma once
// Programs a test starts (daemons, helper tools): an argument vector and an
// environment, never a shell; each in its own process group, so that ending
// it also ends the processes it started.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace talvenor::testing {

class ChildProcess {
 public:
  struct Options {
    std::map<std::string, std::string> environment;  // the whole environment of the child
    std::optional<std::string> input;                 // written to its standard input, then closed
    bool captureOutput = false;                      // standard output kept for output()
  };

  ChildProcess() = default;
  ChildProcess(const std::vector<std::string>& argv, Options options);
  ~ChildProcess();
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // Waits for the end; the exit status, or -1 when it did not exit normally.
  int wait();
  // SIGTERM to the group, then SIGKILL after the grace time, and waits.
  void stop(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));
  // What it wrote to standard output (after wait or stop).
  const std::string& output() const { return output_; }

  // Runs a program to its end and returns its exit status and output.
  struct Result {
    int status = -1;
    std::string output;
  };
  static Result run(const std::vector<std::string>& argv, Options options);

 private:
  void collect();
  pid_t pid_ = -1;
  int outFd_ = -1;
  std::string output_;
};

// The current environment as a map, to start from.
std::map<std::string, std::string> currentEnvironment();

// True when the program is found on the PATH.
bool programAvailable(const std::string& program);

}  // namespace talvenor::testing
