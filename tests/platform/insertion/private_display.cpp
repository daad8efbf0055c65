#include "platform/insertion/private_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace talvenor::testing {

PrivateDisplay::PrivateDisplay() { name_ = start({}); }

std::string PrivateDisplay::start(const std::string& display) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Xvfb writes its display's number to descriptor 3 once it accepts
  // clients (it picks a free one when given none).
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // setpriv makes the server end with this process, also when a test crashes.
  std::vector<std::string> args{"setpriv", "--pdeathsig", "KILL", "--", "Xvfb"};
  if (!display.empty()) args.push_back(display);
  // No reset when the last client leaves (setxkbmap): a connection made
  // during the reset fails.
  for (const char* arg : {"-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"})
    args.emplace_back(arg);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  if (::posix_spawnp(&pid_, "setpriv", &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  std::string number;
  if (pid_ > 0) {
    pollfd fd{fds[0], POLLIN, 0};
    char c;
    while (::poll(&fd, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  }
  ::close(fds[0]);
  return number.empty() ? std::string() : ":" + number;
}

void PrivateDisplay::crash() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

bool PrivateDisplay::startAgain() {
  if (name_.empty()) return false;
  crash();
  return start(name_) == name_;
}

PrivateDisplay::~PrivateDisplay() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

}  // namespace talvenor::testing
