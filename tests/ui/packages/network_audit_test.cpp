// The network audit (TALVENOR_NETWORK_AUDIT=1) across a dictation, a model
// download, a pack refresh and a feedback send, with every service of the
// settings on one local server: each request goes to a host that "What
// Talvenor sends" names, and to no other. A process of its own, since the
// audit is set up once per process.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <set>

#include "cleanup/http_client.h"
#include "cleanup/mirror_downloader.h"
#include "cleanup/service_endpoints.h"
#include "core/base/settings_file.h"
#include "core/qt/qt_main_queue.h"
#include "packs/pack_manager.h"
#include "pipeline/dictation/dictation_pipeline.h"
#include "state/program_rule_passes.h"
#include "platform/language/cld2_language_recognizer.h"
#include "support/fake_model_host.h"
#include "support/feedback_sender.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "support/temp_home.h"
#include "ui/packages/privacy_sheet.h"

namespace talvenor {
namespace {

std::vector<std::string> startingWith(const std::vector<std::string>& lines, const std::string& start) {
  std::vector<std::string> found;
  for (const auto& line : lines) {
    if (line.rfind(start, 0) == 0) found.push_back(line);
  }
  return found;
}

TEST(NetworkAudit, ADictationADownloadARefreshAndFeedbackReachOnlyTheNamedHosts) {
  static int argc = 1;
  static char name[] = "network_audit_tests";
  static char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  testing::TempHome home;
  testing::FakeModelHost host;
  host.add({"acme/tiny-model", "model.gguf", std::string(2000, 'x'), testing::FakeModelHost::Scheme::lfs,
            std::nullopt, std::nullopt});
  SettingsFile settings(SettingsFile::defaultPath());
  for (const char* key : {ServiceEndpoints::kModelServerKey, ServiceEndpoints::kPackServiceKey,
                          ServiceEndpoints::kFeedbackKey, ServiceEndpoints::kUpdateServiceKey}) {
    settings.set(key, host.url());
  }
  testing::ScopedEnv audit("TALVENOR_NETWORK_AUDIT", "1");
  testing::LogCapture log;
  // The program's start-up.
  installNetworkDefaults();
  installServiceEndpoints(settings);
  ASSERT_TRUE(HttpClient::shared().audits());

  // A dictation: speech and text stay here.
  PipelineOptions options;
  DictationPipeline pipeline(nullptr, nullptr, PromptBuilder{},
                             programRulePasses(std::make_shared<Cld2LanguageRecognizer>()));
  EXPECT_FALSE(pipeline.process("fifty milligrams twice daily", 0, options, "en", true).finalText.empty());
  EXPECT_TRUE(startingWith(log.messages(), "network-audit").empty());

  // A model download.
  testing::TempDir models;
  MirrorDownloader downloader;
  downloader.host = serviceEndpoints().modelServer;
  downloader.root = models.path();
  downloader.download("acme/tiny-model", std::nullopt, {"*.gguf"}, false, nullptr);

  // A pack refresh (the local server has no catalogue: the refresh fails after its request).
  QtMainQueue queue;
  PackManager packs(PackManager::programSetup(settings, queue));
  bool refreshed = false;
  packs.refreshCatalog(std::chrono::system_clock::now(), [&] { refreshed = true; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return refreshed; }, 30000));

  // A feedback send.
  FeedbackInput feedback;
  feedback.text = "The audit test says hello.";
  FeedbackSender::send(feedback);

  const auto messages = log.messages();
  EXPECT_FALSE(startingWith(messages, "network-audit GET 127.0.0.1/api/models/acme/tiny-model").empty());
  EXPECT_FALSE(startingWith(messages, "network-audit GET 127.0.0.1/acme/tiny-model/resolve/main/model.gguf").empty());
  EXPECT_FALSE(startingWith(messages, "network-audit GET 127.0.0.1/v1/index.json").empty());
  EXPECT_FALSE(startingWith(messages, "network-audit POST 127.0.0.1/v1/feedback").empty());

  // Every audited host is one the disclosure names, and it names the hosts the program uses.
  std::set<std::string> named;
  for (const auto& entry : PrivacySheet::privacyHosts()) named.insert(entry.name.substr(0, entry.name.find_first_of(":/")));
  for (const auto& line : startingWith(messages, "network-audit ")) {
    const auto afterMethod = line.find(' ', std::string("network-audit ").size());
    ASSERT_NE(afterMethod, std::string::npos) << line;
    const std::string rest = line.substr(afterMethod + 1);
    const std::string requestHost = rest.substr(0, rest.find('/'));
    EXPECT_TRUE(named.count(requestHost)) << line;
  }
  EXPECT_EQ(named, (std::set<std::string>{"127.0.0.1"}));
}

}  // namespace
}  // namespace talvenor
