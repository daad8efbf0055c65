// The sync key in a real Secret Service: a private D-Bus session bus and a
// GNOME Keyring daemon with its own home and runtime folder, started and
// stopped by the test; the key is stored and read by separate runs of the
// program's key code.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_home.h"

extern char** environ;

namespace talvenor {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

bool onPath(const std::string& program) {
  for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"})
    if (::access((std::string(dir) + "/" + program).c_str(), X_OK) == 0) return true;
  return false;
}

struct Result {
  int status = -1;
  std::string output;
};

class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"dbus-daemon", "gnome-keyring-daemon"})
      if (!onPath(program))
        GTEST_SKIP() << program << " is not installed; the Secret Service cannot run here (package gnome-keyring)";
    home_ = root_.path() / "home";
    runtime_ = root_.path() / "run";
    fs::create_directories(home_ / ".local" / "share");
    fs::create_directories(runtime_);
    fs::permissions(runtime_, fs::perms::owner_all);
    const fs::path config = root_.path() / "bus.conf";
    testing::writeFile(config,
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                       "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                       "<busconfig><type>session</type><listen>unix:path=" +
                           (root_.path() / "bus").string() +
                           "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    env_ = {{"HOME", home_.string()},
            {"XDG_DATA_HOME", (home_ / ".local" / "share").string()},
            {"XDG_CONFIG_HOME", (home_ / ".config").string()},
            {"XDG_CACHE_HOME", (home_ / ".cache").string()},
            {"XDG_RUNTIME_DIR", runtime_.string()},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (root_.path() / "bus").string()},
            {"PATH", "/usr/bin:/bin"}};
    bus_ = spawn({"dbus-daemon", "--nofork", "--config-file=" + config.string()});
    ASSERT_GT(bus_, 0);
    for (int i = 0; i < 100 && !fs::exists(root_.path() / "bus"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(root_.path() / "bus")) << "the private session bus did not start";
  }

  void TearDown() override {
    stopKeyring();
    if (bus_ > 0) {
      ::kill(bus_, SIGTERM);
      ::waitpid(bus_, nullptr, 0);
    }
  }

  pid_t spawn(const std::vector<std::string>& argv, int stdinFd = -1, int stdoutFd = -1,
              const std::map<std::string, std::string>& extra = {}) {
    std::vector<std::string> envText;
    auto env = env_;
    for (const auto& [k, v] : extra) env[k] = v;
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    std::vector<char*> envp, args;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argvCopy = argv;
    for (auto& a : argvCopy) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
    else posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (stdoutFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
  }

  Result run(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extra = {}) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    pid_t pid = spawn(argv, -1, out[1], extra);
    ::close(out[1]);
    Result r;
    char buf[256];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;) r.output.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
    while (!r.output.empty() && r.output.back() == '\n') r.output.pop_back();
    return r;
  }

  // The daemon unlocks (and at first creates) the login keyring with the password on its input.
  void startKeyring() {
    int in[2];
    ASSERT_EQ(::pipe2(in, O_CLOEXEC), 0);
    keyring_ = spawn({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, in[0]);
    ::close(in[0]);
    const std::string password = "test-password";
    ASSERT_EQ(::write(in[1], password.data(), password.size()), static_cast<ssize_t>(password.size()));
    ::close(in[1]);
    ASSERT_GT(keyring_, 0);
    for (int i = 0; i < 100; ++i) {
      if (run({tool(), "probe"}).status == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    FAIL() << "the keyring daemon did not answer on the session bus";
  }

  void stopKeyring() {
    if (keyring_ <= 0) return;
    ::kill(keyring_, SIGTERM);
    ::waitpid(keyring_, nullptr, 0);
    keyring_ = -1;
  }

  static std::string tool() { return TALVENOR_KEY_TOOL; }

  TempDir root_;
  fs::path home_, runtime_;
  std::map<std::string, std::string> env_;
  pid_t bus_ = -1;
  pid_t keyring_ = -1;
};

const std::string kKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
const std::string kOtherKey = "ff0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1eff";

TEST_F(SecretServiceTest, TheKeyStaysInTheKeyringAcrossARestart) {
  startKeyring();
  EXPECT_EQ(run({tool(), "load"}).status, 1);
  Result stored = run({tool(), "store", kKey});
  EXPECT_EQ(stored.status, 0);
  EXPECT_EQ(stored.output, "local");  // the Secret Service keeps it on this computer
  EXPECT_EQ(run({tool(), "load"}).output, kKey);

  stopKeyring();
  startKeyring();
  Result loaded = run({tool(), "load"});
  EXPECT_EQ(loaded.status, 0);
  EXPECT_EQ(loaded.output, kKey);

  // Storing again replaces the key in place.
  EXPECT_EQ(run({tool(), "store", kOtherKey}).status, 0);
  EXPECT_EQ(run({tool(), "load"}).output, kOtherKey);
  EXPECT_EQ(run({tool(), "remove"}).status, 0);
  EXPECT_EQ(run({tool(), "load"}).status, 1);
}

TEST_F(SecretServiceTest, TheKeyFileTakesThePlaceOfTheKeyring) {
  startKeyring();
  ASSERT_EQ(run({tool(), "store", kKey}).status, 0);
  const fs::path file = root_.path() / "sync.key";
  const std::map<std::string, std::string> withFile{{"TALVENOR_SYNC_KEYFILE", file.string()}};
  EXPECT_EQ(run({tool(), "load"}, withFile).status, 1);
  EXPECT_EQ(run({tool(), "store", kOtherKey}, withFile).output, "local");
  EXPECT_EQ(fs::file_size(file), 32u);
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(run({tool(), "load"}, withFile).output, kOtherKey);
  // The keyring was not touched.
  EXPECT_EQ(run({tool(), "load"}).output, kKey);
  run({tool(), "remove"}, withFile);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(run({tool(), "load"}).output, kKey);
}

}  // namespace
}  // namespace talvenor
