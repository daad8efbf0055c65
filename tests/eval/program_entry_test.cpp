// The program's evaluation entries as `main` starts them: the set-up of the
// process that every request depends on happens here as in the program's
// own start-up. Each test runs in a process of its own, so the one-time
// set-up is fresh in each.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <random>

#include "cleanup/mirror_downloader.h"
#include "cleanup/service_endpoints.h"
#include "core/base/settings_file.h"
#include "core/base/thread_start.h"
#include "eval/program_eval.h"
#include "support/fake_model_host.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/temp_home.h"

namespace talvenor::eval {
namespace {

using talvenor::testing::FakeModelHost;
using talvenor::testing::LogCapture;
using talvenor::testing::ScopedEnv;
using talvenor::testing::TempDir;
using talvenor::testing::TempHome;
using talvenor::testing::writeFile;

const std::string kRepository = "acme/tiny-model";

// A local engine that brings its model file from the model server the run
// set up, in three ranged requests, as the program's engine does at its
// first load; it then summarises by echoing.
class DownloadingEngine final : public LocalCleanupEngine {
 public:
  explicit DownloadingEngine(std::filesystem::path models) : models_(std::move(models)) {}
  std::string displayName() const override { return "Veltro Test"; }
  void load(const std::function<void(double)>&) override {
    MirrorDownloader downloader;
    downloader.host = serviceEndpoints().modelServer;
    downloader.root = models_;
    downloader.rangeSizes = {1000, 1000};
    downloader.download(kRepository, std::nullopt, {"*.gguf"}, false, nullptr);
  }
  std::string generate(const std::string&, const std::string&, const std::string& user, int) override {
    return user;
  }
  CleanupMetrics lastMetrics() override { return {}; }
  std::vector<ForwardTiming> benchmarkForward(int, const std::vector<int>&, int) override { return {}; }

 private:
  std::filesystem::path models_;
};

std::vector<std::string> startingWith(const std::vector<std::string>& lines, const std::string& start) {
  std::vector<std::string> found;
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(found),
               [&](const std::string& line) { return line.rfind(start, 0) == 0; });
  return found;
}

// The user's model server, as the settings name it.
void useModelServer(const FakeModelHost& host) {
  writeFile(SettingsFile::defaultPath(), "{\"modelServerURL\": \"" + host.url() + "\"}");
}

int runEntry(std::vector<std::string> arguments, LocalEngineFactory engines = {}) {
  std::vector<char*> argv;
  for (auto& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const auto status = runEvaluationIfRequested(static_cast<int>(arguments.size()), argv.data(), std::move(engines));
  EXPECT_TRUE(status);
  return status.value_or(-1);
}

TEST(ProgramEvaluationEntry, TheNetworkAuditLogsTheModelDownloadOfASummaryRun) {
  TempHome home;
  FakeModelHost host;
  useModelServer(host);
  std::mt19937 random(3);
  std::string weights(3000, '\0');
  for (auto& byte : weights) byte = static_cast<char>(random());
  host.add({kRepository, "model.gguf", weights, FakeModelHost::Scheme::lfs, std::nullopt, std::nullopt});
  TempDir notes, models;
  writeFile(notes / "notes.json", R"([{"name": "einkauf", "note": "Milch, Brot und drei Äpfel kaufen."}])");
  ScopedEnv audit("TALVENOR_NETWORK_AUDIT", "1");
  ScopedEnv engine("TALVENOR_EVAL_ENGINE", "mlx");
  LogCapture log;

  EXPECT_EQ(runEntry({"talvenor", "--eval-summary", notes.path().string()},
                     [&](const LocalModelChoice&) { return std::make_shared<DownloadingEngine>(models.path()); }),
            0);

  const auto messages = log.messages();
  EXPECT_EQ(startingWith(messages, "network-audit GET 127.0.0.1/api/models/acme/tiny-model/tree/main").size(), 1u);
  EXPECT_EQ(startingWith(messages, "network-audit GET 127.0.0.1/acme/tiny-model/resolve/main/model.gguf").size(), 3u);
  const auto agents = startingWith(messages, "network-audit-agent 127.0.0.1 Talvenor/");
  EXPECT_EQ(agents.size(), 4u);
  for (const auto& line : agents) EXPECT_TRUE(line.ends_with(" lang=*")) << line;
}

// An engine that leaves work behind on a thread nobody joins, as a chunked
// replay does with a section it replaced while that section still generates.
class LingeringEngine final : public LocalCleanupEngine {
 public:
  explicit LingeringEngine(std::shared_ptr<std::atomic<bool>> ended) : ended_(std::move(ended)) {}
  std::string displayName() const override { return "Veltro Test"; }
  void load(const std::function<void(double)>&) override {
    startDetached("replaced section", [ended = ended_] {
      programEnding().sleepFor(std::chrono::minutes(10));
      *ended = true;
    });
  }
  std::string generate(const std::string&, const std::string&, const std::string& user, int) override {
    return user;
  }
  CleanupMetrics lastMetrics() override { return {}; }
  std::vector<ForwardTiming> benchmarkForward(int, const std::vector<int>&, int) override { return {}; }

 private:
  std::shared_ptr<std::atomic<bool>> ended_;
};

// The entry returns only once such work has ended: what it reaches goes
// with the entry's scope.
TEST(ProgramEvaluationEntry, TheEntryEndsTheWorkItsRunLeftBehind) {
  TempHome home;
  TempDir notes;
  writeFile(notes / "notes.json", R"([{"name": "einkauf", "note": "Milch, Brot und drei Äpfel kaufen."}])");
  ScopedEnv engine("TALVENOR_EVAL_ENGINE", "mlx");
  auto ended = std::make_shared<std::atomic<bool>>(false);
  runEntry({"talvenor", "--eval-summary", notes.path().string()},
           [&](const LocalModelChoice&) { return std::make_shared<LingeringEngine>(ended); });
  EXPECT_TRUE(*ended) << "the entry returned while work of its run still ran";
}

TEST(ProgramEvaluationEntry, TheNetworkAuditLogsTheSpeechModelRequestsOfADictationRun) {
  TempHome home;
  FakeModelHost host;  // has no speech models: the load fails after its listing
  useModelServer(host);
  TempDir folder, speechModels;
  std::filesystem::create_directories(folder / "audio");
  writeFile(folder / "audio" / "memo.wav", "never read: the speech engine does not load");
  ScopedEnv audit("TALVENOR_NETWORK_AUDIT", "1");
  ScopedEnv models("TALVENOR_MODELS_DIR", speechModels.path().c_str());
  LogCapture log;

  EXPECT_EQ(runEntry({"talvenor", "--eval", folder.path().string()}), 1);
  EXPECT_FALSE(startingWith(log.messages(), "network-audit GET 127.0.0.1/api/models/").empty());
}

TEST(ProgramEvaluationEntry, WithoutTheSwitchNothingIsLogged) {
  TempHome home;
  FakeModelHost host;
  useModelServer(host);
  TempDir folder, speechModels;
  std::filesystem::create_directories(folder / "audio");
  writeFile(folder / "audio" / "memo.wav", "never read");
  ScopedEnv audit("TALVENOR_NETWORK_AUDIT", "true");
  ScopedEnv models("TALVENOR_MODELS_DIR", speechModels.path().c_str());
  LogCapture log;

  EXPECT_EQ(runEntry({"talvenor", "--eval", folder.path().string()}), 1);
  EXPECT_GT(host.server.requests().size(), 0u) << "the speech engine asked the model server";
  EXPECT_TRUE(startingWith(log.messages(), "network-audit").empty());
}

}  // namespace
}  // namespace talvenor::eval
