// The talvenor executable itself, pointed at a local model host through its
// settings: at the first start it downloads the speech models into an empty
// models folder; killed with SIGKILL in the middle, it continues from the
// partial file at the next start; every request is audited without its query.
// Started with a settings folder it cannot write, it says so once.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "audio/downloading_speech_component.h"
#include "audio/tools/speech_model_writer.h"
#include "cleanup/mirror_downloader.h"
#include "support/earlier_start.h"
#include "support/fake_model_host.h"
#include "support/temp_home.h"

extern char** environ;

namespace talvenor::testing {
namespace {

constexpr std::int64_t MiB = MirrorDownloader::kMiB;

// The program in a home of its own; killed at the end of the scope.
class Program {
 public:
  Program(const std::filesystem::path& home, bool audit) {
    std::vector<std::string> env = {
        "HOME=" + home.string(),
        "XDG_CONFIG_HOME=" + (home / "config").string(),
        "XDG_DATA_HOME=" + (home / "data").string(),
        "XDG_STATE_HOME=" + (home / "state").string(),
        "XDG_CACHE_HOME=" + (home / "cache").string(),
        "QT_QPA_PLATFORM=offscreen",
        "HF_HUB_CACHE=" + (home / "no-hub-cache").string(),
    };
    if (audit) env.push_back("TALVENOR_NETWORK_AUDIT=1");
    for (const char* keep : {"PATH", "DISPLAY", "XDG_RUNTIME_DIR", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER",
                             "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
      if (const char* value = std::getenv(keep)) env.push_back(std::string(keep) + "=" + value);
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = TALVENOR_PROGRAM;
    char* argv[] = {exe.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::string out = (home / "out.txt").string();
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Program() { kill(SIGKILL); }
  bool running() const { return pid_ > 0 && ::kill(pid_, 0) == 0; }
  void kill(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

template <class Pred>
bool waitFor(Pred done, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(ProgramDownload, FirstStartDownloadsTheSpeechModelsAndAKilledDownloadResumes) {
  // A recogniser of several request sizes, so that a kill can fall between two.
  TempDir written;
  tools::ParakeetModelShape shape = tools::ParakeetModelShape::tiny();
  shape.vocabulary = 8192;
  shape.predictionDim = 256;
  tools::writeSpeechModels(written.path(), shape, tools::DetectorVerdict::random, 3);
  const std::string recognizer = readFile(written / kRecognizerModel.subfolder / kRecognizerModel.file);
  const std::string detector = readFile(written / kDetectorModel.subfolder / kDetectorModel.file);
  ASSERT_GT(recognizer.size(), static_cast<std::size_t>(6 * MiB));

  FakeModelHost host;
  host.add({kRecognizerModel.repository, kRecognizerModel.file, recognizer, FakeModelHost::Scheme::lfs, std::nullopt,
            std::nullopt});
  host.add({kDetectorModel.repository, kDetectorModel.file, detector, FakeModelHost::Scheme::lfs, std::nullopt,
            std::nullopt});
  host.throttle(64 * 1024, std::chrono::milliseconds(25));  // about 2.5 MB/s

  TempDir home;
  // An earlier start: no welcome window on the test session's shared display.
  writeFile(home / "config" / "Talvenor" / "settings.json",
            "{" + earlierStartMember(TALVENOR_PROGRAM) + ", \"modelServerURL\": \"" + host.url() + "\"}");
  const auto models = home / "data" / "Talvenor" / "Models";
  const auto file = models / kRecognizerModel.subfolder / kRecognizerModel.file;
  auto partial = file;
  partial += ".partial";
  const auto log = home / "state" / "Talvenor" / "talvenor.log";

  std::int64_t kept = 0;
  {
    Program first(home.path(), true);
    ASSERT_TRUE(waitFor([&] { return fileSize(partial).value_or(0) >= 4 * MiB; }, std::chrono::seconds(600)))
        << readFile(log) << readFile(home / "out.txt");
    ASSERT_TRUE(first.running());
    first.kill(SIGKILL);
    kept = fileSize(partial).value_or(0);
  }
  ASSERT_GE(kept, 4 * MiB);
  ASSERT_LT(kept, static_cast<std::int64_t>(recognizer.size()));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(readFile(models / kDetectorModel.subfolder / kDetectorModel.file), detector);
  const std::string firstLog = readFile(log);
  // Audited: method, host and path of each request, the two program headers, never the query.
  EXPECT_TRUE(contains(firstLog, "network-audit GET 127.0.0.1/api/models/ggml-org/parakeet-GGUF/tree/main\n"))
      << firstLog;
  EXPECT_TRUE(contains(firstLog, "network-audit GET 127.0.0.1/ggml-org/whisper-vad/resolve/main/ggml-silero-v5.1.2.bin"));
  EXPECT_TRUE(contains(firstLog, "network-audit-agent 127.0.0.1 Talvenor/"));
  EXPECT_TRUE(contains(firstLog, " lang=*\n"));
  EXPECT_FALSE(contains(firstLog, "recursive"));
  EXPECT_FALSE(contains(firstLog, "bytes="));

  // The next start continues where the killed one stopped.
  host.throttle(0, std::chrono::milliseconds(0));
  host.server.clearRequests();
  {
    Program second(home.path(), false);
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(file); }, std::chrono::seconds(600)))
        << readFile(log) << readFile(home / "out.txt");
    // Give the load time to fail, if it were going to.
    std::this_thread::sleep_for(std::chrono::seconds(5));
    EXPECT_TRUE(second.running());
    second.kill(SIGTERM);
  }
  EXPECT_EQ(readFile(file), recognizer);
  EXPECT_FALSE(std::filesystem::exists(partial));
  const std::string secondLog = readFile(log).substr(firstLog.size());
  EXPECT_TRUE(contains(secondLog, "model download resumed parakeet-tdt-0.6b-v3-f16.bin at " + std::to_string(kept) +
                                      " bytes"))
      << secondLog;
  EXPECT_FALSE(contains(secondLog, "speech model failed")) << secondLog;
  EXPECT_FALSE(contains(secondLog, "network-audit"));  // audit off for this start
  const auto ranges = host.ranges(kRecognizerModel.file);
  ASSERT_FALSE(ranges.empty());
  EXPECT_EQ(ranges.front().rfind("bytes=" + std::to_string(kept) + "-", 0), 0u);
  EXPECT_EQ(host.fileRequests(kDetectorModel.file), 0);  // complete: not fetched again
  // The manifest records the verified file.
  EXPECT_EQ(MirrorDownloader::Manifest::read(file.parent_path()).verified.at(kRecognizerModel.file),
            "sha256:" + sha256Hex(recognizer));
}

// Makes a folder that not even root can write into (its mode, and where the
// file system allows it, the immutable flag); undone at the end of the scope.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    if (::geteuid() == 0) immutable_ = std::system(("chattr +i '" + folder_.string() + "' 2>/dev/null").c_str()) == 0;
  }
  ~ReadOnlyFolder() {
    if (immutable_) [[maybe_unused]] int ignored = std::system(("chattr -i '" + folder_.string() + "'").c_str());
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
  }
  // Whether a file can still be made there after all.
  bool writable() const {
    const auto probe = folder_ / ".probe";
    std::error_code ec;
    if (!std::ofstream(probe)) return false;
    std::filesystem::remove(probe, ec);
    return true;
  }

 private:
  std::filesystem::path folder_;
  bool immutable_ = false;
};

TEST(ProgramSettings, ASettingsFolderThatCannotBeWrittenIsToldOnceAndTheProgramGoesOn) {
  FakeModelHost host;  // answers nothing the program needs here
  TempDir home;
  const auto config = home / "config" / "Talvenor";
  // A first start: the program records that it ran, which must be written.
  writeFile(config / "settings.json", "{\"modelServerURL\": \"" + host.url() + "\"}");
  ReadOnlyFolder readOnly(config);
  if (readOnly.writable()) GTEST_SKIP() << "this file system lets the test write into a read-only folder";
  const auto log = home / "state" / "Talvenor" / "talvenor.log";
  const std::string told = "settings cannot be saved: " + config.string() + " cannot be written";
  Program program(home.path(), false);
  ASSERT_TRUE(waitFor([&] { return contains(readFile(log), told); }, std::chrono::seconds(300)))
      << readFile(log) << readFile(home / "out.txt");
  // The program keeps running, and says it once however often it writes.
  ASSERT_TRUE(waitFor([&] { return contains(readFile(log), "hotkey tap started="); }, std::chrono::seconds(300)))
      << readFile(log);
  EXPECT_TRUE(program.running());
  const std::string all = readFile(log);
  EXPECT_EQ(all.find(told), all.rfind(told)) << all;
}

}  // namespace
}  // namespace talvenor::testing
