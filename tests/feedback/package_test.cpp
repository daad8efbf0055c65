// The program's own Debian package, built by cpack from this build (the
// feedback_package_deb test before this one), as the update service hands
// it out: its contents, and its way through a signed feed to the installer.
#include <gtest/gtest.h>

#include <thread>

#include "cleanup/http_client.h"
#include "core/base/settings_file.h"
#include "packs/pack_signing.h"
#include "support/child_process.h"
#include "support/http_test_server.h"
#include "support/temp_home.h"
#include "support/updater.h"
#include "feedback/release_fixture.h"

namespace talvenor {
namespace {

using namespace std::chrono_literals;

std::filesystem::path builtPackage() {
  const char* folder = std::getenv("TALVENOR_TEST_DEB_DIR");
  if (!folder) return {};
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.path().extension() == ".deb") return entry.path();
  return {};
}

using testing::sha256Hex;

std::string dpkgDeb(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"/usr/bin/dpkg-deb"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  const auto result = testing::ChildProcess::run(argv, {testing::currentEnvironment(), std::nullopt, true});
  EXPECT_EQ(result.status, 0);
  return result.output;
}

TEST(ProgramPackage, HoldsTheProgramItsEntriesAndAnAutostartThatIsOff) {
  const auto deb = builtPackage();
  ASSERT_FALSE(deb.empty()) << "no package from cpack in TALVENOR_TEST_DEB_DIR";
  EXPECT_NE(dpkgDeb({"--field", deb.string(), "Package"}).find("talvenor"), std::string::npos);
  const std::string contents = dpkgDeb({"--contents", deb.string()});
  for (const std::string path :
       {"./usr/bin/talvenor", "./usr/share/applications/com.talvenor.app.desktop",
        "./usr/share/icons/hicolor/scalable/apps/com.talvenor.app.svg", "./etc/xdg/autostart/com.talvenor.app.desktop",
        "./usr/share/talvenor/resources/i18n/de/"})
    EXPECT_NE(contents.find(path), std::string::npos) << path;
  testing::TempDir unpacked;
  dpkgDeb({"--extract", deb.string(), unpacked.path().string()});
  const std::string autostart = testing::readFile(unpacked / "etc/xdg/autostart/com.talvenor.app.desktop");
  EXPECT_NE(autostart.find("\nHidden=true\n"), std::string::npos);
}

TEST(ProgramPackage, ReachesTheInstallerOnlyThroughAVerifiedFeed) {
  const auto deb = builtPackage();
  ASSERT_FALSE(deb.empty());
  const std::string bytes = testing::readFile(deb);
  const auto key = PackSigningKey::generate();
  ReleaseInfo release;
  release.version = "99.0.0";
  release.build = 1;
  release.notes = {{"en", "A test release."}};
  release.packageFile = deb.filename().string();
  release.packageSize = bytes.size();
  release.packageSha256 = sha256Hex(bytes);
  const std::string feed = makeSignedDocument(kReleaseFeedTag, releaseInfoToJson(release), "t1", key);

  testing::TestHttpServer server([&](const httplib::Request& request, httplib::Response& response) {
    response.status = 200;
    if (request.path == "/v1/release-feed.tlu") response.set_content(feed, "text/plain");
    else if (request.path == "/v1/packages/" + release.packageFile) response.set_content(bytes, "application/octet-stream");
    else response.status = 404;
  });
  testing::TempHome home;
  SettingsFile settings(home.path() / "settings.json");
  ManualQueue queue;
  SystemWallClock clock;
  FakeSupportDesktop desktop;
  HttpClient http;
  Updater updater(queue, clock, settings);
  updater.start([&](UpdateController::Delegate* delegate) {
    UpdateController::Setup setup{&queue, &clock, &settings, &http, &desktop,
                                  verificationKeys({{"t1", key.publicKeyBase64()}}), server.url("/v1/"),
                                  home.path() / "updates", "0.1.0", 1, false};
    return std::make_unique<UpdateController>(setup, delegate);
  });
  UpdateController& controller = *updater.controller();
  updater.checkForUpdates();
  ASSERT_TRUE(testing::runUntil(queue, [&] { return controller.stage() == UpdateController::Stage::available; }));
  controller.install();
  ASSERT_TRUE(testing::runUntil(
      queue, [&] { return controller.stage() != UpdateController::Stage::downloading; }, 300s));
  ASSERT_EQ(controller.stage(), UpdateController::Stage::handedOver) << controller.failureText();
  ASSERT_EQ(desktop.packages.size(), 1u);
  EXPECT_EQ(sha256Hex(testing::readFile(desktop.packages[0])), release.packageSha256);
}

}  // namespace
}  // namespace talvenor
