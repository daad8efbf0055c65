#include "platform/insertion/target_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/base/pipe_write.h"

extern char** environ;

namespace talvenor::testing {

namespace {

std::string fromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

}  // namespace

TargetProgram::TargetProgram(const std::string& path, const std::vector<std::string>& env) {
  int toChild[2], fromChild[2];
  if (::pipe2(toChild, O_CLOEXEC) != 0) return;
  if (::pipe2(fromChild, O_CLOEXEC) != 0) {
    ::close(toChild[0]);
    ::close(toChild[1]);
    return;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  std::vector<std::string> envStrings;
  // The given entries replace those of the same name.
  auto sameName = [](const std::string& a, const std::string& b) {
    return a.substr(0, a.find('=') + 1) == b.substr(0, b.find('=') + 1);
  };
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    bool replaced = false;
    for (const auto& given : env) replaced = replaced || sameName(entry, given);
    if (!replaced) envStrings.push_back(entry);
  }
  for (const auto& e : env) envStrings.push_back(e);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = path;
  char* argv[] = {program.data(), nullptr};
  if (::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(toChild[0]);
  ::close(fromChild[1]);
  in_ = toChild[1];
  out_ = fromChild[0];
}

TargetProgram::~TargetProgram() {
  if (in_ >= 0) ::close(in_);
  if (out_ >= 0) ::close(out_);
  if (pid_ > 0) {
    // Closing its input ends it; a program that hangs is stopped.
    for (int i = 0; i < 100; ++i) {
      if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      ::usleep(20000);
    }
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// A field program that has ended fails the command, not the whole test
// program through SIGPIPE.
bool TargetProgram::send(const std::string& line) {
  std::string data = line + "\n";
  if (in_ < 0) return false;
  if (writeWithoutSigpipe(in_, data.data(), data.size()) == static_cast<ssize_t>(data.size())) return true;
  if (errno == EPIPE) std::fprintf(stderr, "the text field's program has ended (asked: %s)\n", line.c_str());
  return false;
}

std::optional<std::string> TargetProgram::readLine(std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    std::size_t end = buffered_.find('\n');
    if (end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || out_ < 0) return std::nullopt;
    pollfd fd{out_, POLLIN, 0};
    if (::poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    ssize_t n = ::read(out_, buffer, sizeof buffer);
    if (n <= 0) return std::nullopt;
    buffered_.append(buffer, static_cast<std::size_t>(n));
  }
}

bool TargetProgram::waitReady(std::chrono::milliseconds limit) {
  auto line = readLine(limit);
  return line && *line == "ready";
}

std::optional<std::string> TargetProgram::text() {
  if (!send("text")) return std::nullopt;
  auto line = readLine(std::chrono::seconds(5));
  if (!line || line->rfind("text ", 0) != 0) return std::nullopt;
  return fromHex(line->substr(5));
}

bool TargetProgram::askOk(const std::string& command) {
  if (!send(command)) return false;
  auto line = readLine(std::chrono::seconds(5));
  return line && *line == "ok";
}

bool TargetProgram::clear() { return askOk("clear"); }

bool TargetProgram::copyToClipboard(const std::string& text) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : text) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return askOk("copy " + hex);
}

bool TargetProgram::slowNextPaste(int ms) { return askOk("slow " + std::to_string(ms)); }

bool TargetProgram::stallAfterNextPasteAsks(int ms) { return askOk("stall " + std::to_string(ms)); }

bool TargetProgram::hold() { return askOk("hold"); }

bool TargetProgram::release() { return askOk("release"); }

}  // namespace talvenor::testing
