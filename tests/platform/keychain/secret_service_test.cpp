// The sync key in a real Secret Service: a private D-Bus session bus and a
// GNOME Keyring daemon with its own home and runtime folder, started and
// stopped by the test; the key is stored and read by separate runs of the
// program's key code.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

class SecretServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"dbus-daemon", "gnome-keyring-daemon"})
      if (!testing::programAvailable(program))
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
    bus_ = testing::ChildProcess({"dbus-daemon", "--nofork", "--config-file=" + config.string()}, {env_});
    ASSERT_TRUE(bus_.started());
    for (int i = 0; i < 100 && !fs::exists(root_.path() / "bus"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(fs::exists(root_.path() / "bus")) << "the private session bus did not start";
  }

  void TearDown() override {
    keyring_.stop();
    bus_.stop();
  }

  testing::ChildProcess::Result run(const std::vector<std::string>& argv,
                                    const std::map<std::string, std::string>& extra = {}) {
    auto env = env_;
    for (const auto& [k, v] : extra) env[k] = v;
    return testing::ChildProcess::run(argv, {env});
  }

  // The daemon unlocks (and at first creates) the login keyring with the password on its input.
  void startKeyring() {
    keyring_ = testing::ChildProcess({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"},
                                     {env_, std::string("test-password")});
    ASSERT_TRUE(keyring_.started());
    for (int i = 0; i < 100; ++i) {
      if (run({tool(), "probe"}).status == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    FAIL() << "the keyring daemon did not answer on the session bus";
  }

  void stopKeyring() { keyring_.stop(); }

  static std::string tool() { return TALVENOR_KEY_TOOL; }

  TempDir root_;
  fs::path home_, runtime_;
  std::map<std::string, std::string> env_;
  testing::ChildProcess bus_;
  testing::ChildProcess keyring_;
};

const std::string kKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
const std::string kOtherKey = "ff0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1eff";

TEST_F(SecretServiceTest, TheKeyStaysInTheKeyringAcrossARestart) {
  startKeyring();
  EXPECT_EQ(run({tool(), "load"}).status, 1);
  auto stored = run({tool(), "store", kKey});
  EXPECT_EQ(stored.status, 0);
  EXPECT_EQ(stored.output, "local");  // the Secret Service keeps it on this computer
  EXPECT_EQ(run({tool(), "load"}).output, kKey);

  stopKeyring();
  startKeyring();
  auto loaded = run({tool(), "load"});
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
