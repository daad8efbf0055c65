// Two program instances whose sync folders two real Syncthing instances keep
// in step over the loopback address: an edit made on one arrives on the
// other, and the copies Syncthing makes on a conflict are not read.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <thread>

#include "support/child_process.h"
#include "support/temp_home.h"
#include "sync_computer.h"

namespace talvenor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::SyncComputer;
using testing::TempDir;

// A port on the loopback address kept for one Syncthing instance: the socket
// stays bound (never listening) for the whole test, so neither another test's
// server nor an outgoing connection can take the port before Syncthing
// listens on it. Syncthing's listener, like ours, sets SO_REUSEADDR, which
// lets it bind beside a socket that does not listen.
class ReservedPort {
 public:
  ReservedPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~ReservedPort() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReservedPort(const ReservedPort&) = delete;
  ReservedPort& operator=(const ReservedPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// The last lines of a log file, for a failure message.
std::string tail(const std::filesystem::path& file, std::size_t lines = 30) {
  std::ifstream in(file);
  std::deque<std::string> last;
  for (std::string line; std::getline(in, line);) {
    last.push_back(line);
    if (last.size() > lines) last.pop_front();
  }
  std::string text;
  for (const auto& line : last) text += "    " + line + "\n";
  return text;
}

// Everything this test may wait for together stays within two minutes:
// Syncthing starts, scans and reconnects slowly on a busy machine.
class Deadline {
 public:
  explicit Deadline(std::chrono::seconds total) : end_(std::chrono::steady_clock::now() + total) {}
  bool waitFor(const std::function<bool()>& done) {
    while (std::chrono::steady_clock::now() < end_) {
      if (done()) return true;
      std::this_thread::sleep_for(200ms);
    }
    return done();
  }

 private:
  std::chrono::steady_clock::time_point end_;
};

class SyncthingTest : public ::testing::Test {
 protected:
  struct Instance {
    fs::path home;
    fs::path share;
    std::string id;
    std::unique_ptr<ReservedPort> port;
    ChildProcess process;
  };

  void SetUp() override {
    if (!testing::programAvailable("syncthing")) GTEST_SKIP() << "syncthing is not installed (Debian package syncthing)";
    env_ = testing::currentEnvironment();
    env_["STNOUPGRADE"] = "1";
    env_["STNORESTART"] = "1";
    for (auto* s : {&a_, &b_}) {
      const std::string name = s == &a_ ? "a" : "b";
      s->home = dir_ / ("st-" + name);
      s->share = dir_ / ("share-" + name);
      fs::create_directories(s->share);
      env_["HOME"] = s->home.string();
      auto generated = ChildProcess::run(
          {"syncthing", "generate", "--home=" + s->home.string(), "--no-default-folder", "--skip-port-probing"},
          {env_});
      ASSERT_EQ(generated.status, 0);
      auto id = ChildProcess::run({"syncthing", "serve", "--home=" + s->home.string(), "--device-id"}, {env_});
      ASSERT_EQ(id.status, 0);
      s->id = id.output;
      s->port = std::make_unique<ReservedPort>();
      ASSERT_NE(s->port->port(), 0);
    }
    for (auto* s : {&a_, &b_}) writeConfig(*s);
    start(a_);
    start(b_);
  }

  void writeConfig(const Instance& s) {
    auto device = [](const Instance& d) {
      return "  <device id=\"" + d.id + "\" compression=\"metadata\"><address>tcp://127.0.0.1:" +
             std::to_string(d.port->port()) + "</address></device>\n";
    };
    testing::writeFile(
        s.home / "config.xml",
        "<configuration version=\"36\">\n"
        "  <folder id=\"talvenor\" label=\"Talvenor\" path=\"" + s.share.string() +
            "\" type=\"sendreceive\" rescanIntervalS=\"2\" fsWatcherEnabled=\"true\" fsWatcherDelayS=\"1\">\n"
        "    <device id=\"" + a_.id + "\"></device>\n    <device id=\"" + b_.id + "\"></device>\n"
        // Elements left out count as zero: without these Syncthing makes no conflict copies.
        "    <maxConflicts>10</maxConflicts>\n    <markerName>.stfolder</markerName>\n"
        "    <maxConcurrentWrites>2</maxConcurrentWrites>\n    <weakHashThresholdPct>25</weakHashThresholdPct>\n"
        "    <order>random</order>\n"
        // Syncthing stops a folder when less than 1 % of the disk is free;
        // a full build leaves a big shared disk below that, and nothing
        // here needs the guard.
        "    <minDiskFree unit=\"%\">0</minDiskFree>\n  </folder>\n" +
            device(a_) + device(b_) +
            "  <gui enabled=\"false\"><address>127.0.0.1:0</address></gui>\n"
            "  <options>\n"
            "    <listenAddress>tcp://127.0.0.1:" + std::to_string(s.port->port()) + "</listenAddress>\n"
            "    <globalAnnounceEnabled>false</globalAnnounceEnabled>\n"
            "    <localAnnounceEnabled>false</localAnnounceEnabled>\n"
            "    <relaysEnabled>false</relaysEnabled>\n"
            "    <natEnabled>false</natEnabled>\n"
            "    <urAccepted>-1</urAccepted>\n"
            "    <autoUpgradeIntervalH>0</autoUpgradeIntervalH>\n"
            "    <crashReportingEnabled>false</crashReportingEnabled>\n"
            "    <startBrowser>false</startBrowser>\n"
            "    <reconnectionIntervalS>1</reconnectionIntervalS>\n"
            "    <minHomeDiskFree unit=\"%\">0</minHomeDiskFree>\n"
            "  </options>\n"
            "</configuration>\n");
  }

  void start(Instance& s) {
    auto env = env_;
    env["HOME"] = s.home.string();
    s.process = ChildProcess({"syncthing", "serve", "--home=" + s.home.string(), "--no-browser", "--no-restart",
                              "--no-upgrade", "--logflags=3", "--logfile=" + (s.home / "syncthing.log").string()},
                             {env});
    ASSERT_TRUE(s.process.started());
  }

  std::unique_ptr<SyncComputer> computer(const std::string& id, const fs::path& share, bool enabled) {
    SyncComputer::Options o;
    o.enableSync = enabled;
    o.deviceID = id;
    o.dataFolder = dir_ / ("data-" + id);
    o.chosenFolder = share;
    o.now = std::chrono::system_clock::now();
    o.queue = &queue_;
    return std::make_unique<SyncComputer>(o);
  }

  // A pass at the current time.
  void pass(SyncComputer& c) {
    c.clock().set(std::chrono::system_clock::now());
    c.engine().syncNow();
    queue_.runReady();
  }

  // What both instances logged last, for a failure message.
  std::string logs() const {
    return "\n  Syncthing A:\n" + tail(a_.home / "syncthing.log") + "  Syncthing B:\n" + tail(b_.home / "syncthing.log");
  }

  TempDir dir_;
  std::map<std::string, std::string> env_;
  Instance a_, b_;
  ManualQueue queue_;
};

TEST_F(SyncthingTest, AnEditArrivesAndConflictCopiesAreIgnored) {
  Deadline deadline(120s);
  auto pcA = computer("PC-A", a_.share, true);
  // B is switched on once the folder has arrived; switched on earlier, it
  // would find no vault and make one of its own.
  auto pcB = computer("PC-B", b_.share, false);
  queue_.runReady();
  ASSERT_EQ(pcA->engine().status().kind, SyncStatus::Case::synced);
  pcA->engine().setSyncsHistory(true);
  pcB->engine().setSyncsHistory(true);

  // The vault and A's files reach B's folder; B takes the recovery code.
  const fs::path vaultB = b_.share / "Talvenor" / "vault.json";
  ASSERT_TRUE(deadline.waitFor([&] { return fs::exists(vaultB); })) << "Syncthing carried nothing" << logs();
  bool taken = false;
  pcB->engine().useRecoveryCode(SyncCrypto::recoveryCode(*pcA->engine().key()), [&](bool ok) { taken = ok; });
  queue_.runReady();
  ASSERT_TRUE(taken);
  pcB->engine().setEnabled(true);
  queue_.runReady();

  // An edit on A arrives on B.
  pcA->store().editDictionary([](auto& d) { d.push_back(DictionaryEntry{Uuid::random(), "Ramipril", {"rami pril"}}); });
  HistoryItem item;
  item.id = Uuid::random();
  item.date = item.modifiedAt = std::chrono::system_clock::now() - 10s;
  item.finalText = "Ramipril 5 mg 1-0-0";
  item.deviceID = "PC-A";
  pcA->history().add(item);
  pass(*pcA);
  ASSERT_TRUE(deadline.waitFor([&] {
    pass(*pcB);
    return pcB->store().dictionary().size() == 1 && pcB->history().items().size() == 1;
  })) << "the edit did not arrive: " << describe(pcB->engine().status()) << logs();
  EXPECT_EQ(pcB->store().dictionary()[0].term, "Ramipril");
  EXPECT_EQ(pcB->history().items()[0].finalText, "Ramipril 5 mg 1-0-0");
  // And B's devices list shows A.
  EXPECT_EQ(pcB->engine().devices().size(), 2u);

  // A conflict: while both Syncthing instances are down, B's copy of A's
  // history file is changed there, and A then writes a newer one. Syncthing
  // keeps the newer and renames the other to a conflict copy, which the
  // reader leaves alone.
  a_.process.stop();
  b_.process.stop();
  const fs::path folderA = b_.share / "Talvenor" / "devices" / "PC-A";
  std::string monthFile;
  for (const auto& entry : fs::directory_iterator(folderA))
    if (entry.path().filename().string().rfind("history-2", 0) == 0) monthFile = entry.path().filename().string();
  ASSERT_FALSE(monthFile.empty());
  HistoryChunk bogus;
  HistoryItem stray = item;
  stray.id = Uuid::random();
  stray.finalText = "from a conflict copy";
  bogus.items = {stray};
  testing::writeFile(folderA / monthFile, SyncCrypto::sealSyncFile(encodeSyncFile(bogus), *pcA->engine().key()));
  fs::last_write_time(folderA / monthFile, fs::file_time_type::clock::now() - 1min);
  HistoryItem second = item;
  second.id = Uuid::random();
  second.finalText = "Bisoprolol 2,5 mg";
  second.date = second.modifiedAt = std::chrono::system_clock::now() - 5s;
  pcA->history().add(second);
  pass(*pcA);
  start(a_);
  start(b_);
  auto conflictCopy = [&] {
    for (const auto& entry : fs::directory_iterator(folderA))
      if (entry.path().filename().string().find(".sync-conflict-") != std::string::npos) return true;
    return false;
  };
  ASSERT_TRUE(deadline.waitFor(conflictCopy)) << "Syncthing made no conflict copy" << logs();
  ASSERT_TRUE(deadline.waitFor([&] {
    pass(*pcB);
    return pcB->history().items().size() == 2;
  })) << logs();
  for (const auto& h : pcB->history().items()) EXPECT_NE(h.finalText, "from a conflict copy");
  EXPECT_EQ(pcB->engine().status().kind, SyncStatus::Case::synced);
}

}  // namespace
}  // namespace talvenor
