// Updates: the signed release feed, version order, the program's rules for
// showing a found update (busy hold, idle prompt, once a day) and the update
// session against an in-process update service.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "cleanup/http_client.h"
#include "core/base/settings_file.h"
#include "core/base/thread_start.h"
#include "packs/pack_signing.h"
#include "support/http_test_server.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "support/updater.h"
#include "feedback/release_fixture.h"

namespace talvenor {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

using testing::releaseFor;
using testing::runUntil;
using testing::signedFeed;

const PackSigningKey& testKey() { return testing::releaseTestKey(); }
PackKeyTable testKeys() { return testing::releaseTestKeys(); }
const std::string kPackage = testing::smallPackage();

TEST(ReleaseFeed, OpensOnlyASignedWellFormedFeed) {
  const ReleaseInfo info = releaseFor(kPackage);
  const std::string good = signedFeed(info);
  const auto opened = openReleaseFeed(good, testKeys());
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened.value(), info);
  EXPECT_EQ(opened.value().notesIn("de"), info.notes.at("de"));
  EXPECT_EQ(opened.value().notesIn("fr"), info.notes.at("en"));

  using F = SignedPackFile::Failure;
  std::string tampered = good;
  tampered[10] = tampered[10] == 'A' ? 'B' : 'A';
  ReleaseInfo badName = info;
  badName.packageFile = "../talvenor.deb";
  ReleaseInfo badDigest = info;
  badDigest.packageSha256 = "abc";
  const auto otherKey = PackSigningKey::generate();
  const std::vector<std::pair<std::string, F>> cases{
      {tampered, F::signature},
      {makeSignedDocument(kReleaseFeedTag, releaseInfoToJson(info), "t1", otherKey), F::signature},
      {makeSignedDocument(kReleaseFeedTag, releaseInfoToJson(info), "x9", testKey()), F::unknownKey},
      {makeSignedPackFile(releaseInfoToJson(info), "t1", testKey()), F::format},  // a pack's envelope
      {"not a feed", F::format},
      {signedFeed(badName), F::content},
      {signedFeed(badDigest), F::content},
      {makeSignedDocument(kReleaseFeedTag, "{\"format\":2}", "t1", testKey()), F::content},
  };
  for (const auto& [text, failure] : cases) {
    const auto refused = openReleaseFeed(text, testKeys());
    ASSERT_FALSE(refused) << text;
    EXPECT_EQ(refused.failure(), failure) << text;
  }
  // The program's own key table opens nothing signed with the test key.
  EXPECT_FALSE(openReleaseFeed(good, verificationKeys(releaseSigningKeys())));
  EXPECT_EQ(verificationKeys(releaseSigningKeys()).size(), 1u);
}

// A signed feed is the maker's, but a field of another type is refused
// like any malformed feed, never thrown out of the check.
TEST(ReleaseFeed, AFieldOfAnotherTypeIsRefused) {
  const ReleaseInfo info = releaseFor(kPackage);
  const nlohmann::json good = nlohmann::json::parse(releaseInfoToJson(info));
  const struct {
    const char* label;
    std::function<void(nlohmann::json&)> edit;
  } cases[] = {
      {"format as text", [](nlohmann::json& j) { j["format"] = "1"; }},
      {"format null", [](nlohmann::json& j) { j["format"] = nullptr; }},
      {"format a fraction", [](nlohmann::json& j) { j["format"] = 1.5; }},
      {"format a list", [](nlohmann::json& j) { j["format"] = nlohmann::json::array({1}); }},
      {"no format", [](nlohmann::json& j) { j.erase("format"); }},
      {"version a number", [](nlohmann::json& j) { j["version"] = 2; }},
      {"build as text", [](nlohmann::json& j) { j["build"] = "7"; }},
      {"package a list", [](nlohmann::json& j) { j["package"] = nlohmann::json::array(); }},
      {"size negative", [](nlohmann::json& j) { j["package"]["size"] = -5; }},
      {"size as text", [](nlohmann::json& j) { j["package"]["size"] = "5000"; }},
      {"digest a number", [](nlohmann::json& j) { j["package"]["sha256"] = 12; }},
      {"the whole feed a list", [](nlohmann::json& j) { j = nlohmann::json::array({j}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    nlohmann::json edited = good;
    c.edit(edited);
    const auto opened = openReleaseFeed(makeSignedDocument(kReleaseFeedTag, edited.dump(), "t1", testKey()), testKeys());
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.failure(), SignedPackFile::Failure::content);
  }
  // Notes of another type are left out; the feed stands.
  nlohmann::json oddNotes = good;
  oddNotes["notes"]["fr"] = 3;
  const auto opened = openReleaseFeed(makeSignedDocument(kReleaseFeedTag, oddNotes.dump(), "t1", testKey()), testKeys());
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened.value().notes.count("fr"), 0u);
}

TEST(ReleaseFeed, VersionOrder) {
  const std::vector<std::tuple<std::string, int, std::string, int, bool>> cases{
      {"0.2.0", 1, "0.1.0", 9, true},  {"0.10.0", 1, "0.9.2", 1, true}, {"0.1.0", 2, "0.1.0", 1, true},
      {"0.1.0", 1, "0.1.0", 1, false}, {"0.1", 1, "0.1.0", 1, false},  {"0.0.9", 5, "0.1.0", 1, false},
      {"1.0.0", 0, "0.99.99", 9, true},
  };
  for (const auto& [version, build, current, currentBuild, newer] : cases)
    EXPECT_EQ(isNewerRelease(version, build, current, currentBuild), newer) << version << " vs " << current;
}

// ---- The program's rule ----

class UpdaterRules : public ::testing::Test {
 protected:
  UpdaterRules() : settings_(home_.path() / "settings.json") {
    const char* tz = std::getenv("TZ");
    if (tz) savedZone_ = tz;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    updater_.activate = [this] { ++windows_; };
    updater_.isBusy = [this] { return busy_; };
  }
  ~UpdaterRules() override {
    if (savedZone_) ::setenv("TZ", savedZone_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

  testing::TempHome home_;
  SettingsFile settings_;
  ManualQueue queue_;
  // 2026-12-15 08:00:00 UTC
  ManualWallClock clock_{Clock::from_time_t(1797321600)};
  Updater updater_{queue_, clock_, settings_};
  int windows_ = 0;
  bool busy_ = false;
  std::optional<std::string> savedZone_;
};

TEST_F(UpdaterRules, NothingPendingArmsNothing) {
  updater_.promptWhenIdle(10s);
  EXPECT_EQ(queue_.pendingCount(), 0u);
}

TEST_F(UpdaterRules, WindowOpensTenSecondsAfterTheLastArming) {
  testing::LogCapture log;
  updater_.aboutToHandleUpdate("0.2.0", false, false);
  EXPECT_EQ(updater_.pendingVersion(), std::optional<std::string>("0.2.0"));
  EXPECT_TRUE(log.contains("update 0.2.0 found, window now: false, asked by user: false"));
  queue_.advance(4s);
  updater_.promptWhenIdle(10s);  // a dictation ended
  queue_.advance(9.9s);
  EXPECT_EQ(windows_, 0);
  queue_.advance(0.2s);
  EXPECT_EQ(windows_, 1);
  EXPECT_TRUE(log.contains("update 0.2.0: showing the update window"));
  EXPECT_TRUE(settings_.readDouble(Updater::kPromptShownAtKey).present());
  queue_.advance(60s);
  EXPECT_EQ(windows_, 1);
}

TEST_F(UpdaterRules, ADictationHoldsTheWindowBack) {
  updater_.aboutToHandleUpdate("0.2.0", false, false);
  busy_ = true;
  queue_.advance(10.1s);
  EXPECT_EQ(windows_, 0);
  queue_.advance(10s);
  EXPECT_EQ(windows_, 0);
  busy_ = false;
  queue_.advance(5s);  // the next wait has not ended yet
  EXPECT_EQ(windows_, 0);
  queue_.advance(5s);
  EXPECT_EQ(windows_, 1);
}

TEST_F(UpdaterRules, OncePerCalendarDay) {
  settings_.set(Updater::kPromptShownAtKey, secondsSinceReferenceDate(clock_.now()));  // 08:00 today
  clock_.advance(Seconds(15 * 3600));                                                    // 23:00
  updater_.aboutToHandleUpdate("0.2.0", false, false);
  queue_.advance(30s);
  EXPECT_EQ(windows_, 0);
  EXPECT_TRUE(updater_.promptShownToday());
  clock_.advance(Seconds(3600));  // past midnight
  EXPECT_FALSE(updater_.promptShownToday());
  updater_.promptWhenIdle(10s);
  queue_.advance(10.1s);
  EXPECT_EQ(windows_, 1);

  settings_.set(Updater::kPromptShownAtKey, "yesterday");  // not a date
  EXPECT_FALSE(updater_.promptShownToday());
}

TEST_F(UpdaterRules, ShownByTheFrameworkOrAttendedToEndsTheWait) {
  updater_.aboutToHandleUpdate("0.2.0", true, true);
  EXPECT_FALSE(updater_.pendingVersion());
  EXPECT_EQ(queue_.pendingCount(), 0u);

  updater_.aboutToHandleUpdate("0.2.1", false, false);
  updater_.userGaveAttention();
  EXPECT_FALSE(updater_.pendingVersion());
  queue_.advance(20s);
  EXPECT_EQ(windows_, 0);

  updater_.aboutToHandleUpdate("0.2.2", false, false);
  updater_.updateWillFinish();
  queue_.advance(20s);
  EXPECT_EQ(windows_, 0);
}

// ---- The update session against a service ----

class UpdateService : public UpdaterRules {
 protected:
  UpdateService() {
    server_.setHandler([this](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard lock(mutex_);
      if (request.path == "/v1/release-feed.tlu") {
        response.status = 200;
        response.set_content(feed_, "text/plain");
      } else if (request.path == "/v1/packages/" + release_.packageFile) {
        response.status = 200;
        response.set_content(served_, "application/vnd.debian.binary-package");
      } else {
        response.status = 404;
      }
    });
  }

  void serve(const ReleaseInfo& release, std::string feed, std::string package) {
    std::lock_guard lock(mutex_);
    release_ = release;
    feed_ = std::move(feed);
    served_ = std::move(package);
  }

  void start(const std::string& version = "0.1.0") {
    updater_.start([&](UpdateController::Delegate* delegate) {
      ++controllersMade_;
      UpdateController::Setup setup;
      setup.queue = &queue_;
      setup.wallClock = &clock_;
      setup.settings = &settings_;
      setup.http = &http_;
      setup.desktop = &desktop_;
      setup.keys = testKeys();
      setup.serviceBase = server_.url("/v1/");
      setup.downloadFolder = home_.path() / "updates";
      setup.currentVersion = version;
      setup.currentBuild = 1;
      setup.checkDeadline = deadline_;
      return std::make_unique<UpdateController>(setup, delegate);
    });
  }

  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& seen : server_.requests()) out.push_back(seen.path);
    return out;
  }

  testing::TestHttpServer server_;
  HttpClient http_{HttpClient::Options{true}};
  FakeSupportDesktop desktop_;
  std::mutex mutex_;
  ReleaseInfo release_;
  std::string feed_;
  std::string served_;
  int controllersMade_ = 0;
  std::chrono::milliseconds deadline_{std::chrono::seconds(60)};
};

TEST_F(UpdateService, BadSignatureIsNeverOfferedOrDownloaded) {
  const ReleaseInfo release = releaseFor(kPackage);
  const auto otherKey = PackSigningKey::generate();
  serve(release, makeSignedDocument(kReleaseFeedTag, releaseInfoToJson(release), "t1", otherKey), kPackage);
  start();
  start();
  EXPECT_EQ(controllersMade_, 1);
  UpdateController& controller = *updater_.controller();
  controller.checkForUpdates();
  ASSERT_TRUE(runUntil(queue_, [&] { return controller.stage() != UpdateController::Stage::checking; }));
  EXPECT_EQ(controller.stage(), UpdateController::Stage::failed);
  EXPECT_FALSE(controller.release());
  controller.install();  // nothing to install
  EXPECT_EQ(paths(), (std::vector<std::string>{"/v1/release-feed.tlu"}));
  EXPECT_TRUE(desktop_.packages.empty());
}

TEST_F(UpdateService, VerifiedPackageGoesToTheInstaller) {
  testing::LogCapture audit;
  const ReleaseInfo release = releaseFor(kPackage);
  serve(release, signedFeed(release), kPackage);
  start();
  UpdateController& controller = *updater_.controller();
  updater_.checkForUpdates();
  EXPECT_EQ(windows_, 1);  // brought to the front
  ASSERT_TRUE(runUntil(queue_, [&] { return controller.stage() != UpdateController::Stage::checking; }));
  ASSERT_EQ(controller.stage(), UpdateController::Stage::available);
  EXPECT_EQ(controller.release()->version, "0.2.0");
  controller.install();
  ASSERT_TRUE(runUntil(queue_, [&] {
    return controller.stage() != UpdateController::Stage::downloading;
  }));
  EXPECT_EQ(controller.stage(), UpdateController::Stage::handedOver);
  ASSERT_EQ(desktop_.packages.size(), 1u);
  EXPECT_EQ(testing::readFile(desktop_.packages[0]), kPackage);
  EXPECT_TRUE(packageMatches(desktop_.packages[0], release));
  // Every request went to the update service's host.
  EXPECT_EQ(paths(), (std::vector<std::string>{"/v1/release-feed.tlu", "/v1/packages/" + release.packageFile}));
  for (const auto& line : audit.messages()) {
    if (line.rfind("network-audit ", 0) != 0) continue;
    EXPECT_EQ(line.rfind("network-audit GET 127.0.0.1/v1/", 0), 0u) << line;
  }
}

TEST_F(UpdateService, APackageThatDiffersFromTheFeedIsDeletedAndNotRun) {
  const ReleaseInfo release = releaseFor(kPackage);
  std::string altered = kPackage;
  altered.back() = 'q';
  for (const std::string& served : {altered, kPackage + "more", kPackage.substr(0, 100)}) {
    serve(release, signedFeed(release), served);
    desktop_.packages.clear();
    start();
    UpdateController& controller = *updater_.controller();
    controller.checkForUpdates();
    ASSERT_TRUE(runUntil(queue_, [&] { return controller.stage() == UpdateController::Stage::available; }));
    controller.install();
    ASSERT_TRUE(runUntil(queue_, [&] { return controller.stage() != UpdateController::Stage::downloading; }));
    EXPECT_EQ(controller.stage(), UpdateController::Stage::failed);
    EXPECT_TRUE(desktop_.packages.empty());
    EXPECT_FALSE(std::filesystem::exists(home_.path() / "updates" / release.packageFile));
    EXPECT_FALSE(std::filesystem::exists(home_.path() / "updates" / (release.packageFile + ".part")));
    controller.later();
  }
}

// What the update service answers may be hostile; the check ends with a
// failure shown and recorded, the program goes on.
TEST_F(UpdateService, AFeedThatCannotBeTakenFailsTheCheckAndIsRecorded) {
  const ReleaseInfo release = releaseFor(kPackage);
  nlohmann::json textFormat = nlohmann::json::parse(releaseInfoToJson(release));
  textFormat["format"] = "1";
  ReleaseInfo padded = release;
  padded.notes["en"] = std::string(1 << 20, 'a');  // a signed feed of a megabyte
  const struct {
    const char* label;
    std::string feed;
    const char* failure;
  } cases[] = {
      {"format as text", makeSignedDocument(kReleaseFeedTag, textFormat.dump(), "t1", testKey()),
       "The update information could not be verified, so nothing is offered or installed."},
      {"a megabyte", signedFeed(padded),
       "The update information could not be verified, so nothing is offered or installed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    settings_.remove(UpdateController::kLastCheckKey);
    serve(release, c.feed, kPackage);
    start();
    UpdateController& controller = *updater_.controller();
    controller.checkForUpdates();
    ASSERT_TRUE(runUntil(queue_, [&] { return controller.stage() != UpdateController::Stage::checking; }));
    EXPECT_EQ(controller.stage(), UpdateController::Stage::failed);
    EXPECT_EQ(controller.failureText(), c.failure);
    EXPECT_FALSE(controller.release());
    EXPECT_TRUE(controller.lastCheckDate()) << "the check is recorded";
    controller.later();
  }
}

// A feed trickling in byte by byte ends at the check's deadline.
TEST_F(UpdateService, ATricklingFeedEndsAtTheDeadline) {
  server_.setHandler([](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= 400) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(20ms);
      return sink.write("x", 1);
    });
  });
  deadline_ = 300ms;
  start();
  UpdateController& controller = *updater_.controller();
  controller.checkForUpdates();
  ASSERT_TRUE(runUntil(queue_, [&] { return controller.stage() != UpdateController::Stage::checking; }));
  EXPECT_EQ(controller.stage(), UpdateController::Stage::failed);
  EXPECT_EQ(controller.failureText(), "The update service could not be reached. Please try again later.");
}

// The program's end waits for a running check, but not for a service that
// does not answer: the check is cut short and ends within the wait.
TEST_F(UpdateService, TheProgramsEndCutsAStalledCheckShort) {
  testing::LogCapture log;
  std::atomic<bool> asked{false};
  server_.setHandler([&](const httplib::Request&, httplib::Response& response) {
    asked = true;
    server_.stall(std::chrono::minutes(10));
    response.status = 503;
  });
  start();
  updater_.controller()->checkForUpdates();
  for (int i = 0; i < 6000 && !asked; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(asked);
  EXPECT_TRUE(finishDetachedWork(std::chrono::minutes(2)));
  bool ended = false;
  for (const auto& message : log.messages()) ended = ended || message.rfind("update feed not read", 0) == 0;
  EXPECT_TRUE(ended) << "the check still runs after the program's end";
}

TEST_F(UpdateService, UpToDateWhenTheFeedNamesTheRunningRelease) {
  ReleaseInfo release = releaseFor(kPackage, "0.1.0");
  release.build = 1;  // the running version and build
  serve(release, signedFeed(release), kPackage);
  start("0.1.0");
  UpdateController& controller = *updater_.controller();
  controller.checkForUpdates();
  ASSERT_TRUE(runUntil(queue_, [&] { return controller.stage() != UpdateController::Stage::checking; }));
  EXPECT_EQ(controller.stage(), UpdateController::Stage::upToDate);
  EXPECT_TRUE(controller.lastCheckDate());
}

TEST_F(UpdateService, ScheduledCheckHoldsTheUpdateForTheIdlePrompt) {
  const ReleaseInfo release = releaseFor(kPackage);
  serve(release, signedFeed(release), kPackage);
  start();
  UpdateController& controller = *updater_.controller();
  EXPECT_TRUE(updater_.automaticallyChecks());
  busy_ = true;
  queue_.advance(UpdateController::kFirstCheckDelay + 1s);
  ASSERT_TRUE(runUntil(queue_, [&] { return updater_.pendingVersion().has_value(); }));
  EXPECT_EQ(controller.stage(), UpdateController::Stage::closed);  // not shown during the dictation
  queue_.advance(30s);
  EXPECT_EQ(windows_, 0);
  busy_ = false;
  queue_.advance(10.1s);
  EXPECT_EQ(windows_, 1);
  ASSERT_TRUE(runUntil(queue_, [&] { return controller.stage() == UpdateController::Stage::available; }));
  EXPECT_FALSE(updater_.pendingVersion());

  // "Skip this version": later scheduled checks keep quiet about it.
  controller.skipThisVersion();
  EXPECT_EQ(controller.stage(), UpdateController::Stage::closed);
  const auto before = server_.requests().size();
  queue_.advance(Seconds(23 * 3600));
  EXPECT_EQ(server_.requests().size(), before);  // once a day
  clock_.advance(UpdateController::kCheckInterval);
  queue_.advance(Seconds(2 * 3600));
  ASSERT_TRUE(runUntil(queue_, [&] {
    const auto last = controller.lastCheckDate();
    return last && *last > clock_.now() - 1h;
  }));
  EXPECT_GT(server_.requests().size(), before);
  EXPECT_FALSE(updater_.pendingVersion());

  updater_.setAutomaticallyChecks(false);
  EXPECT_EQ(settings_.readBool(UpdateController::kAutomaticChecksKey).value, false);
  EXPECT_EQ(queue_.pendingCount(), 0u);
}

// "Skip this version" skips that build: a new build of the same version is
// a new release and is offered again.
TEST_F(UpdateService, SkippingAVersionSkipsOnlyThatBuild) {
  const ReleaseInfo release = releaseFor(kPackage);
  serve(release, signedFeed(release), kPackage);
  start();
  UpdateController& controller = *updater_.controller();
  controller.checkForUpdates();
  ASSERT_TRUE(runUntil(queue_, [&] { return controller.stage() == UpdateController::Stage::available; }));
  controller.skipThisVersion();
  const struct {
    const char* label;
    std::int64_t build;
    bool offered;
  } cases[] = {{"the skipped build", 2, false}, {"a new build of that version", 3, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ReleaseInfo next = release;
    next.build = c.build;
    serve(next, signedFeed(next), kPackage);
    clock_.advance(UpdateController::kCheckInterval);
    queue_.advance(Seconds(25 * 3600));
    ASSERT_TRUE(runUntil(queue_, [&] {
      const auto last = controller.lastCheckDate();
      return last && *last > clock_.now() - 1h;
    }));
    EXPECT_EQ(updater_.pendingVersion().has_value(), c.offered);
  }
}

}  // namespace
}  // namespace talvenor
