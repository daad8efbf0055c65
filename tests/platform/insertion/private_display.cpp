#include "platform/insertion/private_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace talvenor::testing {

namespace {

// Whether no server listens under the display's name (the abstract socket
// every X server on Linux binds).
bool addressFree(const std::string& display) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = "/tmp/.X11-unix/X" + display.substr(1);
  std::memcpy(address.sun_path + 1, path.data(), path.size());
  const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address),
                           static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size())) == 0;
  ::close(fd);
  return free;
}

}  // namespace

// Far above the displays that servers looking for the first free one take
// (the session's, the desktops' Xwayland): a name given up for a moment by
// a test that starts its server again is taken by no one else meanwhile.
PrivateDisplay::PrivateDisplay() {
  std::random_device seed;
  std::mt19937 pick(seed());
  std::uniform_int_distribution<int> number(500, 9999);
  for (int attempt = 0; attempt < 20 && name_.empty(); ++attempt) name_ = start(":" + std::to_string(number(pick)));
}

std::string PrivateDisplay::start(const std::string& display) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Xvfb writes its display's number to descriptor 3 once it accepts
  // clients.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // A group of its own: the keymap compiler it runs holds its listening
  // sockets, and goes with it.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  // setpriv makes the server end with this process, also when a test crashes.
  std::vector<std::string> args{"setpriv", "--pdeathsig", "KILL", "--", "Xvfb"};
  args.push_back(display);
  // No reset when the last client leaves (setxkbmap): a connection made
  // during the reset fails.
  for (const char* arg : {"-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"})
    args.emplace_back(arg);
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  if (::posix_spawnp(&pid_, "setpriv", &actions, &attributes, argv.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(fds[1]);
  std::string number;
  if (pid_ > 0) {
    pollfd fd{fds[0], POLLIN, 0};
    char c;
    while (::poll(&fd, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  }
  ::close(fds[0]);
  if (number.empty()) crash();
  return number.empty() ? std::string() : ":" + number;
}

void PrivateDisplay::crash() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

bool PrivateDisplay::startAgain() {
  if (name_.empty()) return false;
  crash();
  // The name is free once the killed group's last process has gone, which
  // the kernel finishes on its own time.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!addressFree(name_)) {
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return start(name_) == name_;
}

PrivateDisplay::~PrivateDisplay() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
}

}  // namespace talvenor::testing
