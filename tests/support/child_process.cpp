#include "support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

extern char** environ;

namespace talvenor::testing {

ChildProcess::ChildProcess(const std::vector<std::string>& argv, Options options) {
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  if (options.input && ::pipe2(in, O_CLOEXEC) != 0) return;
  if (options.captureOutput && ::pipe2(out, O_CLOEXEC) != 0) return;
  std::vector<std::string> envText;
  for (const auto& [k, v] : options.environment) envText.push_back(k + "=" + v);
  std::vector<char*> envp, args;
  for (auto& e : envText) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argvCopy = argv;
  for (auto& a : argvCopy) args.push_back(a.data());
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.input) posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.captureOutput) posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  // The PATH of the child's environment decides where the program is found.
  std::string path = options.environment.count("PATH") ? options.environment.at("PATH") : "/usr/bin:/bin";
  std::string program = argv.front();
  if (program.find('/') == std::string::npos) {
    std::stringstream dirs(path);
    for (std::string dir; std::getline(dirs, dir, ':');)
      if (::access((dir + "/" + program).c_str(), X_OK) == 0) {
        program = dir + "/" + program;
        break;
      }
  }
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, &attr, args.data(), envp.data()) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (options.input) {
    ::close(in[0]);
    const std::string& text = *options.input;
    size_t done = 0;
    while (pid_ > 0 && done < text.size()) {
      ssize_t n = ::write(in[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(in[1]);
  }
  if (options.captureOutput) {
    ::close(out[1]);
    outFd_ = out[0];
  }
}

ChildProcess::~ChildProcess() { stop(); }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this == &other) return *this;
  stop();
  pid_ = other.pid_;
  outFd_ = other.outFd_;
  output_ = std::move(other.output_);
  other.pid_ = -1;
  other.outFd_ = -1;
  return *this;
}

void ChildProcess::collect() {
  if (outFd_ < 0) return;
  char buf[4096];
  for (ssize_t n; (n = ::read(outFd_, buf, sizeof buf)) > 0;) output_.append(buf, static_cast<size_t>(n));
  ::close(outFd_);
  outFd_ = -1;
}

int ChildProcess::wait() {
  if (pid_ <= 0) return -1;
  collect();
  int status = 0;
  pid_t pid = pid_;
  pid_ = -1;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

void ChildProcess::stop(std::chrono::milliseconds grace) {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + grace;
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Whatever else the group still holds goes too.
  ::kill(-pid_, SIGKILL);
  pid_ = -1;
  collect();
}

ChildProcess::Result ChildProcess::run(const std::vector<std::string>& argv, Options options) {
  options.captureOutput = true;
  ChildProcess child(argv, std::move(options));
  Result r;
  r.status = child.wait();
  r.output = child.output();
  while (!r.output.empty() && r.output.back() == '\n') r.output.pop_back();
  return r;
}

std::map<std::string, std::string> currentEnvironment() {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
  }
  return env;
}

bool programAvailable(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');)
    if (::access((dir + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

}  // namespace talvenor::testing
