// The word-pack manager behind the state's view of it: the changes the state
// is told of, once per watch, and the automatic refresh on the wall clock.
#include "app/word_packs.h"

#include <gtest/gtest.h>

#include <thread>

#include "cleanup/http_client.h"
#include "core/base/settings_file.h"
#include "support/http_test_server.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

class PackControlTest : public ::testing::Test {
 protected:
  PackControlTest() {
    server.setHandler([](const httplib::Request&, httplib::Response& response) { response.status = 404; });
    start();
  }

  void start() {
    control.reset();
    manager.reset();
    PackManager::Setup setup;
    setup.settings = &settings;
    setup.directory = dir / "Packs";
    setup.base = server.url("/v1/");
    setup.keys = verificationKeys(packSigningKeys());
    setup.queue = &queue;
    setup.http = &http;
    manager = std::make_unique<PackManager>(std::move(setup));
    control = std::make_unique<PackControlAdapter>(*manager, clock);
  }

  testing::TempDir dir;
  SettingsFile settings{dir / "settings.json"};
  testing::TestHttpServer server;
  ManualQueue queue;
  HttpClient http;
  ManualWallClock clock{fromReferenceDate(800'000'000)};
  std::unique_ptr<PackManager> manager;
  std::unique_ptr<PackControlAdapter> control;
};

TEST_F(PackControlTest, TellsOfTheNextChangeThatConcernsTheStateOnce) {
  int told = 0;
  control->watchOnce([&] { ++told; });
  manager->setAutoUpdate(false);
  manager->setRules("medical", false);
  EXPECT_EQ(told, 0);
  manager->setPackage("medical", true);
  EXPECT_EQ(told, 1);
  manager->setSecrecyOff(true);
  EXPECT_EQ(told, 1);

  control->watchOnce([&] { ++told; });
  manager->setSecrecyRetentionDays(30);
  EXPECT_EQ(told, 2);
  EXPECT_EQ(control->secrecyPolicy(), std::nullopt);  // switched off above
  manager->setSecrecyOff(false);
  EXPECT_EQ(control->secrecyPolicy(), std::optional<SecrecyPolicy>(SecrecyPolicy{false, 30}));
  EXPECT_TRUE(control->hasTrustedKeys());
}

TEST_F(PackControlTest, RefreshesOnTheWallClockWhenDue) {
  manager->setPackage("legal", true);
  const auto asked = [&] {
    control->refreshIfDue();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (manager->isBusy() && std::chrono::steady_clock::now() < deadline) {
      queue.runReady();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return server.requests().size();
  };
  EXPECT_EQ(asked(), 1u);  // never checked: due, and the 404 leaves the check undone
  settings.set(PackManager::kLastCheckKey, 800'000'000.0 - 3600);
  start();
  EXPECT_EQ(asked(), 1u);  // an hour ago
  clock.advance(Seconds(86'400));
  EXPECT_EQ(asked(), 2u);
}

TEST_F(PackControlTest, AtStartASwitchedOnPackMissingOnDiskIsFetched) {
  // Not due for a refresh, and no file of the pack in the folder.
  settings.set(PackManager::kEnabledKey, Json::array({"medical-de"}));
  settings.set(PackManager::kLastCheckKey, 800'000'000.0 - 3600);
  start();
  control->refreshIfDue();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (manager->isBusy() && std::chrono::steady_clock::now() < deadline) {
    queue.runReady();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].path, "/v1/medical-de.json");
  EXPECT_EQ(manager->enabled(), std::set<std::string>{"medical-de"}) << "a failed download keeps the choice";
}

}  // namespace
}  // namespace talvenor
