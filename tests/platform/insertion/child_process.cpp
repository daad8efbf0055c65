#include "platform/insertion/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "core/base/pipe_write.h"

extern char** environ;

namespace talvenor {

namespace {

void closeFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

ChildResult runChild(const std::vector<std::string>& argv, const ChildOptions& options) {
  ChildResult result;
  if (argv.empty()) return result;
  int inPipe[2] = {-1, -1};
  int outPipe[2] = {-1, -1};
  if (options.input && ::pipe2(inPipe, O_CLOEXEC) != 0) return result;
  if (options.captureOutput && ::pipe2(outPipe, O_CLOEXEC) != 0) {
    closeFd(inPipe[0]);
    closeFd(inPipe[1]);
    return result;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.input) posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.captureOutput) posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // Helpers that fork a server of their own (wl-copy) must not hold our
  // output pipe open, and their complaints are not ours to print.
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);

  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  closeFd(inPipe[0]);
  closeFd(outPipe[1]);
  if (rc != 0) {
    closeFd(inPipe[1]);
    closeFd(outPipe[0]);
    return result;
  }
  result.started = true;

  // The child may stop reading early; a write to its closed pipe must not kill us.
  const std::string input = options.input.value_or("");
  std::size_t written = 0;
  if (inPipe[1] >= 0) ::fcntl(inPipe[1], F_SETFL, O_NONBLOCK);
  if (outPipe[0] >= 0) ::fcntl(outPipe[0], F_SETFL, O_NONBLOCK);
  if (inPipe[1] >= 0 && input.empty()) closeFd(inPipe[1]);

  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(options.timeLimit);
  int status = 0;
  bool exited = false;
  char buffer[65536];
  while (true) {
    pid_t w = ::waitpid(pid, &status, WNOHANG);
    if (w == pid) exited = true;
    if (exited && outPipe[0] < 0) break;
    if (options.token.isCancelled() || std::chrono::steady_clock::now() >= deadline) {
      if (!exited) {
        ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
      }
      result.timedOut = true;
      break;
    }
    pollfd fds[2];
    int n = 0;
    int outIndex = -1, inIndex = -1;
    if (outPipe[0] >= 0) {
      outIndex = n;
      fds[n++] = {outPipe[0], POLLIN, 0};
    }
    if (inPipe[1] >= 0) {
      inIndex = n;
      fds[n++] = {inPipe[1], POLLOUT, 0};
    }
    // Short polls: the child's exit and the token are checked between them.
    int ready = ::poll(fds, n, 10);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) {
      // A server forked by the child may keep the pipe open after the
      // child itself is gone: its exit ends the wait.
      if (exited) break;
      continue;
    }
    if (outIndex >= 0 && (fds[outIndex].revents & (POLLIN | POLLHUP | POLLERR))) {
      ssize_t got = ::read(outPipe[0], buffer, sizeof buffer);
      if (got > 0) result.output.append(buffer, static_cast<std::size_t>(got));
      else if (got == 0 || (errno != EAGAIN && errno != EINTR)) closeFd(outPipe[0]);
    }
    if (inIndex >= 0 && (fds[inIndex].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = writeWithoutSigpipe(inPipe[1], input.data() + written, input.size() - written);
      if (put > 0) written += static_cast<std::size_t>(put);
      if (put < 0 && errno != EAGAIN && errno != EINTR) closeFd(inPipe[1]);
      if (written >= input.size()) closeFd(inPipe[1]);
    }
  }
  closeFd(inPipe[1]);
  closeFd(outPipe[0]);
  if (!result.timedOut && exited && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  return result;
}

}  // namespace talvenor
