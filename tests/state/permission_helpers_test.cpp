#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/base/localization.h"
#include "core/base/settings_file.h"
#include "state/permission_helpers.h"
#include "platform/autostart/fake_login_item.h"
#include "platform/desktop/fake_desktop_services.h"
#include "platform/permissions/fake_permission_probe.h"
#include "platform/signature/fake_code_identity.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

using testing::LogCapture;

// Runs the queue until the helpers' questions to the probe are answered, at
// most two minutes.
bool answered(ManualQueue& queue, const PermissionHelpers& helpers) {
  for (int i = 0; i < 120000; ++i) {
    queue.runReady();
    if (!helpers.reading()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

class PermissionHelpersTest : public ::testing::Test {
 protected:
  // A new launch: the settings are read again from disk.
  PermissionHelpers& launch() {
    helpers_.reset();
    defaults_ = std::make_unique<SettingsFile>(dir_ / "settings.json");
    helpers_ = std::make_unique<PermissionHelpers>(
        probeShared_, desktop_, identity_, loginItem_, *defaults_, queue_,
        [this](std::function<void(AccessibilityAnswer)> answer) { questions_.push_back(std::move(answer)); });
    return *helpers_;
  }

  // Until the probe's threads have answered; false when they never do.
  bool settled() { return answered(queue_, *helpers_); }
  // The rights as the probe's threads find them now.
  const PermissionSnapshot& readNow() {
    helpers_->readRights(nullptr);
    helpers_->readMicrophone();
    EXPECT_TRUE(settled());
    return *helpers_->lastRights();
  }

  // The user answers the oldest open question.
  void answer(AccessibilityAnswer a) {
    ASSERT_FALSE(questions_.empty());
    auto reply = std::move(questions_.front());
    questions_.erase(questions_.begin());
    reply(a);
  }

  testing::TempDir dir_;
  std::shared_ptr<FakePermissionProbe> probeShared_ = std::make_shared<FakePermissionProbe>();
  FakePermissionProbe& probe_ = *probeShared_;
  FakeDesktopServices desktop_;
  FakeCodeIdentity identity_;
  FakeLoginItem loginItem_;
  ManualQueue queue_;
  std::unique_ptr<SettingsFile> defaults_;
  std::unique_ptr<PermissionHelpers> helpers_;
  std::vector<std::function<void(AccessibilityAnswer)>> questions_;
};

TEST_F(PermissionHelpersTest, PermissionLineCarriesEachStateAndThePath) {
  probe_.microphone = MicrophoneAuthorization::authorized;
  probe_.accessibility = false;
  probe_.inputMonitoring = true;
  LogCapture log;
  launch().logPermissions("launch", readNow());
  probe_.microphone = MicrophoneAuthorization::denied;
  probe_.accessibility = true;
  probe_.inputMonitoring = false;
  helpers_->logPermissions("changed", readNow());
  EXPECT_EQ(log.messages(LogLevel::notice),
            (std::vector<std::string>{
                "permissions [launch] mic=true accessibility=false inputMonitoring=true path=/opt/talvenor/bin/talvenor",
                "permissions [changed] mic=false accessibility=true inputMonitoring=false "
                "path=/opt/talvenor/bin/talvenor"}));
}

// Reading the rights waits on the session bus: the caller gets the last
// answer at once and the new one later, on the main queue. A request made
// while a probe runs is answered by a probe after it, with what holds then.
TEST_F(PermissionHelpersTest, RightsAreReadOnAThreadOfTheirOwnAndAnsweredInOrder) {
  auto& h = launch();
  probe_.microphone = MicrophoneAuthorization::denied;
  probe_.accessibility = false;
  EXPECT_FALSE(h.lastRights().has_value()) << "nothing read yet";
  EXPECT_EQ(readNow().microphone, MicrophoneAuthorization::denied);

  probe_.hold(std::chrono::minutes(2));
  struct ReleaseAtEnd {
    FakePermissionProbe& probe;
    ~ReleaseAtEnd() { probe.release(); }
  } releaseAtEnd{probe_};
  std::vector<std::pair<std::string, bool>> answers;
  h.readRights([&](const PermissionSnapshot& rights) { answers.push_back({"first", rights.accessibility}); });
  for (int i = 0; i < 120000 && probe_.waiting() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(probe_.waiting(), 1) << "the probe ran on the caller's thread";
  probe_.accessibility = true;  // granted while the first probe waits
  probe_.microphone = MicrophoneAuthorization::authorized;
  h.readRights([&](const PermissionSnapshot& rights) { answers.push_back({"second", rights.accessibility}); });
  h.readRights([&](const PermissionSnapshot& rights) { answers.push_back({"third", rights.accessibility}); });
  h.readMicrophone();
  queue_.runReady();
  EXPECT_TRUE(answers.empty());
  EXPECT_FALSE(h.lastRights()->accessibility) << "the last answer stays until a new one is in";

  probe_.release();
  ASSERT_TRUE(answered(queue_, h));
  // The first probe may have read either value; the later requests see the grant.
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].first, "first");
  EXPECT_EQ(answers[1], std::make_pair(std::string("second"), true));
  EXPECT_EQ(answers[2], std::make_pair(std::string("third"), true));
  EXPECT_TRUE(h.lastRights()->accessibility);
  EXPECT_EQ(h.lastRights()->microphone, MicrophoneAuthorization::authorized);
}

// Who needs the rights before the first answer (the launch, the key tap)
// shares the probe under way and is told once it answers; afterwards the
// last answer is told at once. With the microphone, the answer waits for
// its reading too.
TEST_F(PermissionHelpersTest, KnownRightsShareTheFirstProbeAndThenAnswerAtOnce) {
  auto& h = launch();
  probe_.microphone = MicrophoneAuthorization::denied;
  probe_.hold(std::chrono::minutes(2));
  struct ReleaseAtEnd {
    FakePermissionProbe& probe;
    ~ReleaseAtEnd() { probe.release(); }
  } releaseAtEnd{probe_};
  std::vector<std::string> told;
  h.knownRights([&](const PermissionSnapshot& rights) { told.push_back("tap " + std::to_string(rights.accessibility)); });
  h.knownRights([&](const PermissionSnapshot& rights) { told.push_back("launch " + std::to_string(rights.microphoneGranted())); },
                true);
  for (int i = 0; i < 120000 && probe_.waiting() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(probe_.waiting(), 1);
  queue_.runReady();
  EXPECT_TRUE(told.empty()) << "told before the probe answered";
  EXPECT_FALSE(probe_.askedOn(std::this_thread::get_id()));

  probe_.release();
  ASSERT_TRUE(settled());
  EXPECT_EQ(told, (std::vector<std::string>{"tap 1", "launch 0"})) << "one probe for both, in the order asked";
  EXPECT_EQ(h.lastRights()->microphone, MicrophoneAuthorization::denied);

  told.clear();
  probe_.accessibility = false;
  h.knownRights([&](const PermissionSnapshot& rights) { told.push_back("later " + std::to_string(rights.accessibility)); },
                true);
  EXPECT_EQ(told, std::vector<std::string>{"later 1"}) << "the last answer, at once";
  EXPECT_FALSE(h.reading()) << "nothing asked anew";
}

// The program ends while the session keeps a probe waiting: the end returns
// at once, and the probe's thread, which shares the probe, ends on its own
// once the session answers, answering nobody.
TEST_F(PermissionHelpersTest, TheEndWaitsForNoProbe) {
  auto& h = launch();
  probe_.hold(std::chrono::seconds(30));
  struct ReleaseAtEnd {
    FakePermissionProbe& probe;
    ~ReleaseAtEnd() { probe.release(); }
  } releaseAtEnd{probe_};
  int answers = 0;
  h.readRights([&](const PermissionSnapshot&) { ++answers; });
  h.readMicrophone();
  for (int i = 0; i < 120000 && probe_.waiting() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(probe_.waiting(), 1);

  helpers_.reset();
  EXPECT_EQ(probe_.waiting(), 1) << "the end waited for the probe";
  probe_.release();
  for (int i = 0; i < 120000 && probeShared_.use_count() > 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(probeShared_.use_count(), 1) << "the probe's thread never ended";
  queue_.runAll();
  EXPECT_EQ(answers, 0);
}

TEST_F(PermissionHelpersTest, SignatureChangeIsReportedOnceAfterTheProgramWasReplaced) {
  LogCapture log;
  identity_.requirement = "sha256:aaaa";
  EXPECT_FALSE(launch().codeSignatureChanged()) << "first launch: nothing to compare with";
  EXPECT_EQ(SettingsFile(dir_ / "settings.json").readString("lastDesignatedRequirement").value, "sha256:aaaa");
  EXPECT_FALSE(launch().codeSignatureChanged()) << "same program";

  identity_.requirement = "sha256:bbbb";  // an update replaced the program
  EXPECT_TRUE(launch().codeSignatureChanged());
  EXPECT_FALSE(launch().codeSignatureChanged()) << "reported once";
  EXPECT_EQ(log.messages(LogLevel::notice),
            std::vector<std::string>{"code signature changed since last launch, permission entries may be stale"});

  identity_.requirement = std::nullopt;  // unreadable: no change, and the stored value is cleared
  EXPECT_FALSE(launch().codeSignatureChanged());
  EXPECT_FALSE(SettingsFile(dir_ / "settings.json").contains("lastDesignatedRequirement"));
  identity_.requirement = "sha256:cccc";
  EXPECT_FALSE(launch().codeSignatureChanged()) << "no previous value after an unreadable launch";
  EXPECT_EQ(log.messages(LogLevel::notice).size(), 1u);
}

TEST_F(PermissionHelpersTest, RepairDoesNothingWhenEverythingIsGranted) {
  LogCapture log;
  launch().repairPermissions();
  ASSERT_TRUE(settled());
  EXPECT_TRUE(probe_.calls().empty());
  EXPECT_TRUE(desktop_.opened.empty());
  EXPECT_TRUE(log.messages().empty());
}

// What the repair resets and asks for, on the probe's threads: each right's
// calls in order (accessibility and microphone each have a thread of their
// own, so only each one's order is fixed).
TEST_F(PermissionHelpersTest, RepairResetsAndAsksAgainForWhatIsMissing) {
  struct Case {
    bool accessibility;
    MicrophoneAuthorization microphone;
    std::vector<std::string> accessibilityCalls;
    std::vector<std::string> microphoneCalls;
    std::vector<std::string> opened;
  } cases[] = {
      {false, MicrophoneAuthorization::authorized,
       {"reset Accessibility com.talvenor.app", "switch-on-accessibility"}, {}, {"Privacy_Accessibility"}},
      {true, MicrophoneAuthorization::denied, {}, {"reset Microphone com.talvenor.app", "request-microphone"}, {}},
      {true, MicrophoneAuthorization::restricted, {}, {"reset Microphone com.talvenor.app", "request-microphone"}, {}},
      {true, MicrophoneAuthorization::notDetermined, {}, {"request-microphone"}, {}},
      {false, MicrophoneAuthorization::denied,
       {"reset Accessibility com.talvenor.app", "switch-on-accessibility"},
       {"reset Microphone com.talvenor.app", "request-microphone"},
       {"Privacy_Accessibility"}},
  };
  for (const auto& c : cases) {
    probe_ = FakePermissionProbe{};
    desktop_.opened.clear();
    questions_.clear();
    probe_.accessibility = c.accessibility;
    probe_.microphone = c.microphone;
    launch().repairPermissions();
    ASSERT_TRUE(settled());
    // Accessibility is asked for, and switched on only once the user agrees.
    EXPECT_EQ(questions_.size(), c.accessibility ? 0u : 1u);
    auto calls = probe_.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "switch-on-accessibility"), 0);
    if (!c.accessibility) answer(AccessibilityAnswer::switchOn);
    ASSERT_TRUE(settled());
    std::vector<std::string> accessibility, microphone;
    for (const auto& call : probe_.calls())
      (call.find("ccessibility") != std::string::npos ? accessibility : microphone).push_back(call);
    EXPECT_EQ(accessibility, c.accessibilityCalls);
    EXPECT_EQ(microphone, c.microphoneCalls);
    EXPECT_EQ(desktop_.opened, c.opened);
    EXPECT_FALSE(probe_.askedOn(std::this_thread::get_id())) << "the main thread asked the probe";
  }
}

// The desktop keeps its accessibility switch beyond the session, so it is
// turned only with the user's consent, and a refusal is kept as the system
// keeps its own: no question again until the entry is reset.
TEST_F(PermissionHelpersTest, AccessibilityIsSwitchedOnOnlyWhenTheUserAgrees) {
  struct Case {
    AccessibilityAnswer answer;
    std::vector<std::string> calls;
    std::string line;
    bool remembered;
  } cases[] = {
      {AccessibilityAnswer::switchOn, {"switch-on-accessibility"}, "accessibility switched on at the user's request",
       false},
      {AccessibilityAnswer::deny, {}, "accessibility request denied, not asked again", true},
      {AccessibilityAnswer::dismissed, {}, "accessibility request dismissed", false},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(dir_ / "settings.json");
    probe_ = FakePermissionProbe{};
    probe_.accessibility = false;
    questions_.clear();
    LogCapture log;
    launch().requestAccessibility();
    helpers_->requestAccessibility();  // one question at a time
    ASSERT_TRUE(settled());
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_TRUE(probe_.calls().empty()) << "nothing is switched before the answer";
    answer(c.answer);
    ASSERT_TRUE(settled());
    EXPECT_EQ(probe_.calls(), c.calls);
    EXPECT_EQ(log.messages(LogLevel::notice), std::vector<std::string>{c.line});
    EXPECT_EQ(SettingsFile(dir_ / "settings.json").readBool("accessibilityRequestDenied").present(), c.remembered);

    // The next launch asks again unless the user denied.
    log.clear();
    launch().requestAccessibility();
    ASSERT_TRUE(settled());
    EXPECT_EQ(questions_.size(), c.remembered ? 0u : 1u);
    if (c.remembered) {
      EXPECT_EQ(log.messages(LogLevel::notice),
                std::vector<std::string>{"accessibility request denied before, not asked again"});
    }
  }
}

TEST_F(PermissionHelpersTest, NothingIsAskedWhenTrustedAndNothingSwitchedWithoutAWayToAsk) {
  launch().requestAccessibility();
  ASSERT_TRUE(settled());
  EXPECT_TRUE(questions_.empty());
  EXPECT_TRUE(probe_.calls().empty());

  probe_.accessibility = false;
  SettingsFile defaults(dir_ / "settings.json");
  PermissionHelpers unasked(probeShared_, desktop_, identity_, loginItem_, defaults, queue_);
  unasked.requestAccessibility();
  unasked.repairPermissions();
  ASSERT_TRUE(answered(queue_, unasked));
  EXPECT_EQ(probe_.calls(), std::vector<std::string>{"reset Accessibility com.talvenor.app"});
}

TEST_F(PermissionHelpersTest, RepairForgetsADeniedRequestAndAsksAgain) {
  probe_.accessibility = false;
  probe_.resetOutcome = PermissionReset{PermissionReset::Kind::notNeeded, 0, {}};  // as on Linux
  launch().requestAccessibility();
  ASSERT_TRUE(settled());
  answer(AccessibilityAnswer::deny);
  LogCapture log;
  launch().repairPermissions();
  ASSERT_TRUE(settled());
  EXPECT_FALSE(SettingsFile(dir_ / "settings.json").contains("accessibilityRequestDenied"));
  EXPECT_EQ(log.messages(LogLevel::notice), std::vector<std::string>{"accessibility refusal forgotten"});
  ASSERT_EQ(questions_.size(), 1u);
  answer(AccessibilityAnswer::switchOn);
  ASSERT_TRUE(settled());
  EXPECT_EQ(probe_.calls(), (std::vector<std::string>{"reset Accessibility com.talvenor.app", "switch-on-accessibility"}));
}

TEST_F(PermissionHelpersTest, ResetToolOutcomesAreLogged) {
  LogCapture log;
  auto& h = launch();
  const std::pair<const char*, PermissionReset> resets[] = {
      {"Accessibility", {PermissionReset::Kind::ran, 0, {}}},
      {"Microphone", {PermissionReset::Kind::ran, 70, {}}},
      {"Microphone", {PermissionReset::Kind::failedToStart, 0, "No such file or directory"}},
      {"Microphone", {PermissionReset::Kind::notNeeded, 0, {}}},
  };
  for (const auto& [service, outcome] : resets) {
    probe_.resetOutcome = outcome;
    h.resetPermission(service);
    ASSERT_TRUE(settled());
  }
  EXPECT_EQ(log.messages(LogLevel::notice),
            (std::vector<std::string>{"tccutil reset Accessibility: 0", "tccutil reset Microphone: 70",
                                      "tccutil reset Microphone failed: No such file or directory"}));
  EXPECT_FALSE(probe_.askedOn(std::this_thread::get_id()));
}

TEST_F(PermissionHelpersTest, MicrophoneAnswerArrivesOnceOnTheMainQueue) {
  std::vector<bool> answers;
  probe_.microphone = MicrophoneAuthorization::notDetermined;
  probe_.grantOnRequest = false;
  launch().requestMicrophoneAccess([&](bool granted) { answers.push_back(granted); });
  EXPECT_TRUE(answers.empty());
  ASSERT_TRUE(settled());
  probe_.grantOnRequest = true;
  helpers_->requestMicrophoneAccess([&](bool granted) { answers.push_back(granted); });
  ASSERT_TRUE(settled());
  EXPECT_EQ(answers, (std::vector<bool>{false, true}));
  EXPECT_FALSE(probe_.askedOn(std::this_thread::get_id())) << "the sound server was asked on the main thread";
}

TEST_F(PermissionHelpersTest, RelaunchStartsTheNewInstanceBeforeEndingThisOne) {
  for (bool starts : {true, false}) {
    desktop_.launchSucceeds = starts;
    desktop_.launches = 0;
    int launchesWhenTerminated = -1;
    launch().relaunchApp([&] { launchesWhenTerminated = desktop_.launches; });
    EXPECT_EQ(launchesWhenTerminated, -1) << "terminates from a main-queue task";
    queue_.runAll();
    EXPECT_EQ(launchesWhenTerminated, 1);
  }
}

TEST_F(PermissionHelpersTest, LoginItemChangesAreLoggedAndFailuresReturned) {
  LogCapture log;
  auto& h = launch();
  // The program's notice hears every outcome, also of a caller (the welcome
  // window) that closes without showing it.
  std::vector<std::optional<std::string>> told;
  h.onLaunchAtLogin = [&](std::optional<std::string> failure) { told.push_back(std::move(failure)); };
  EXPECT_EQ(h.setLaunchAtLogin(true), std::nullopt);
  EXPECT_EQ(h.setLaunchAtLogin(false), std::nullopt);
  loginItem_.failure = "Permission denied";
  EXPECT_EQ(h.setLaunchAtLogin(true), "Permission denied");
  EXPECT_EQ(told, (std::vector<std::optional<std::string>>{std::nullopt, std::nullopt, "Permission denied"}));
  EXPECT_EQ(log.messages(LogLevel::notice),
            (std::vector<std::string>{"login item registered, status 1", "login item unregistered, status 0"}));
  EXPECT_EQ(log.messages(LogLevel::error), std::vector<std::string>{"login item could not be changed: Permission denied"});
}

TEST_F(PermissionHelpersTest, PrivacyLinksGoToTheDesktop) {
  desktop_.hasSettingsPage = false;
  launch().openPrivacySettings("Privacy_Accessibility");
  EXPECT_EQ(desktop_.opened, std::vector<std::string>{"Privacy_Accessibility"});
}

TEST_F(PermissionHelpersTest, KeyAccessAdviceNamesTheMissingRightInBothLanguages) {
  probe_.inputMonitoring = false;
  EXPECT_EQ(launch().keyAccessAdvice(), std::nullopt) << "no verdict before an answer";
  EXPECT_FALSE(helpers_->reading()) << "the advice asked the probe";
  probe_.inputMonitoring = true;
  readNow();
  EXPECT_EQ(helpers_->keyAccessAdvice(), std::nullopt);
  probe_.inputMonitoring = false;
  readNow();  // the advice follows the probe's last answer
  setInterfaceLanguage(AppLanguage::en);
  EXPECT_EQ(helpers_->keyAccessAdvice(),
            "Talvenor cannot read the keyboard, so the trigger key does nothing. Without an X11 session it needs read "
            "access to the input devices: add your user to the group “input” (sudo usermod -aG input $USER), then "
            "log out and back in.");
  setInterfaceLanguage(AppLanguage::de);
  EXPECT_EQ(helpers_->keyAccessAdvice(),
            "Talvenor kann die Tastatur nicht lesen, daher bewirkt die Auslösetaste nichts. Ohne X11-Sitzung braucht "
            "Talvenor Lesezugriff auf die Eingabegeräte: Fügen Sie Ihren Benutzer der Gruppe „input“ hinzu (sudo "
            "usermod -aG input $USER) und melden Sie sich danach ab und wieder an.");
  setInterfaceLanguage(AppLanguage::en);
}

}  // namespace
}  // namespace talvenor
