// The feedback model: when Send is possible, the kind and the attach switch,
// the one report collection, the states of a send, and the mail road.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/base/localization.h"
#include "core/base/main_queue.h"
#include "core/base/settings_file.h"
#include "support/diagnostic_report.h"
#include "support/feedback_model.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "feedback/release_fixture.h"

namespace talvenor {
namespace {

using namespace std::chrono_literals;

using testing::runUntil;

class FeedbackModelTest : public ::testing::Test {
 protected:
  FeedbackModelTest() : settings_(home_.path() / "settings.json") {}

  std::unique_ptr<FeedbackModel> makeModel() {
    FeedbackModel::Services services;
    services.queue = &queue_;
    services.settings = &settings_;
    services.wallClock = &clock_;
    services.desktop = &desktop_;
    services.serviceHost = "feedback.talvenor.com";
    services.buildReport = [this](std::function<void(std::string)> done) {
      ++builds_;
      pendingReport_ = std::move(done);
    };
    services.send = [this](const FeedbackInput& input) {
      std::lock_guard lock(mutex_);
      sent_.push_back(input);
      return outcome_;
    };
    return std::make_unique<FeedbackModel>(std::move(services));
  }

  void finishReport(const std::string& text) {
    ASSERT_TRUE(pendingReport_);
    auto done = std::move(pendingReport_);
    pendingReport_ = nullptr;
    done(text);
  }

  std::vector<FeedbackInput> sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

  testing::TempHome home_;
  SettingsFile settings_;
  ManualQueue queue_;
  ManualWallClock clock_{std::chrono::system_clock::from_time_t(1797326551)};
  FakeSupportDesktop desktop_;
  int builds_ = 0;
  std::function<void(std::string)> pendingReport_;
  std::mutex mutex_;
  std::vector<FeedbackInput> sent_;
  FeedbackSender::Outcome outcome_ = std::string("id-1");
};

TEST_F(FeedbackModelTest, SendIsPossibleForAVisibleMessageAndAPlausibleAddress) {
  auto model = makeModel();
  const std::vector<std::tuple<std::string, std::string, bool, bool>> cases{
      // text, email, emailIsValid, canSend
      {" \n\t\n ", "", true, false},
      {"x", "", true, true},
      {"x", "   ", true, true},
      {"x", "  me@example.org  ", true, true},
      {"x", "me@example", false, false},
      {"x", "me @example.org", false, false},
      {"x", "me@exa mple.org", false, false},
      {"x", "@example.org", false, false},
      {"x", "me@@example.org", false, false},
      {"x", "me@example.", false, false},
      {"x", "me@.org", false, false},
      {"x", "m.e@sub.example.org", true, true},
  };
  for (const auto& [text, email, valid, canSend] : cases) {
    model->setText(text);
    model->setEmail(email);
    EXPECT_EQ(model->emailIsValid(), valid) << "'" << email << "'";
    EXPECT_EQ(model->canSend(), canSend) << "'" << text << "' '" << email << "'";
  }
}

TEST_F(FeedbackModelTest, KindSetsTheSwitchUntilTheUserSetsIt) {
  auto model = makeModel();
  int notifications = 0;
  model->addObserver([&] { ++notifications; });
  EXPECT_TRUE(model->attachDiagnostics());
  model->setKind(FeedbackKind::wish);
  EXPECT_FALSE(model->attachDiagnostics());
  model->setKind(FeedbackKind::bug);
  EXPECT_TRUE(model->attachDiagnostics());
  model->setKind(FeedbackKind::bug);  // no change, no notice
  EXPECT_EQ(notifications, 2);

  model->setAttachDiagnostics(false);  // by hand, against the bug default
  model->setKind(FeedbackKind::other);
  model->setKind(FeedbackKind::bug);
  EXPECT_FALSE(model->attachDiagnostics());

  auto second = makeModel();
  second->setKind(FeedbackKind::wish);
  second->setAttachDiagnostics(true);  // by hand, for a wish
  second->setKind(FeedbackKind::other);
  EXPECT_TRUE(second->attachDiagnostics());
}

TEST_F(FeedbackModelTest, PrivacyNoteNamesEveryFieldTheBodyCarries) {
  auto model = makeModel();
  const std::string with = model->privacyNote();
  model->setAttachDiagnostics(false);
  const std::string without = model->privacyNote();
  for (const char* part : {"feedback.talvenor.com", "message", "type", "app version", "interface language",
                                  "email address"}) {
    EXPECT_NE(with.find(part), std::string::npos) << part;
    EXPECT_NE(without.find(part), std::string::npos) << part;
  }
  EXPECT_NE(with.find("system version"), std::string::npos);
  EXPECT_NE(with.find("diagnostic report"), std::string::npos);
  EXPECT_EQ(without.find("diagnostic report"), std::string::npos);
  EXPECT_NE(without.find("Nothing else."), std::string::npos);
}

TEST_F(FeedbackModelTest, OneCollectionServesThePreviewAndTheSend) {
  settings_.set(FeedbackModel::kEmailKey, "old@example.org");
  auto model = makeModel();
  EXPECT_EQ(model->email(), "old@example.org");
  std::string previewed;
  model->loadReport([&](const std::string& text) { previewed = text; });
  model->setText("It stopped after the update.");
  model->setEmail("");
  model->send();  // waits for the same collection
  EXPECT_EQ(builds_, 1);
  EXPECT_TRUE(model->isSending());
  EXPECT_FALSE(model->canSend());
  model->setText("It stopped after the update. Twice.");  // typed while the report was collected
  finishReport("REPORT-1");
  EXPECT_EQ(previewed, "REPORT-1");
  ASSERT_TRUE(runUntil(queue_, [&] { return model->isSent(); }));
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].diagnostics, std::optional<std::string>("REPORT-1"));
  EXPECT_EQ(sent()[0].text, "It stopped after the update. Twice.");
  EXPECT_FALSE(model->isSending());
  EXPECT_EQ(settings_.readString(FeedbackModel::kEmailKey).value, "");  // a blank address replaces the old one

  std::string again;
  model->loadReport([&](const std::string& text) { again = text; });
  EXPECT_EQ(again, "REPORT-1");
  EXPECT_EQ(builds_, 1);
}

TEST_F(FeedbackModelTest, SendRechecksMessageAndAddressAfterTheReport) {
  auto model = makeModel();
  model->setText("Crash on start");
  model->send();
  model->setEmail("not an address");
  finishReport("R");
  queue_.runReady();
  EXPECT_FALSE(model->isSending());
  EXPECT_FALSE(model->isSent());
  EXPECT_FALSE(model->failure());
  EXPECT_TRUE(sent().empty());

  model->setEmail("");
  model->send();  // the report is kept: no second collection, the send goes out at once
  EXPECT_EQ(builds_, 1);
  ASSERT_TRUE(runUntil(queue_, [&] { return !model->isSending(); }));
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].diagnostics, std::optional<std::string>("R"));
}

TEST_F(FeedbackModelTest, FailureStaysUntilTheNextSendAndIsLogged) {
  testing::LogCapture log;
  outcome_ = FeedbackSender::Failure::rateLimited;
  auto model = makeModel();
  model->setAttachDiagnostics(false);
  model->setText("Please add Esperanto");
  model->send();
  ASSERT_TRUE(runUntil(queue_, [&] { return !model->isSending(); }));
  EXPECT_EQ(model->failure(), FeedbackSender::Failure::rateLimited);
  EXPECT_TRUE(log.contains("feedback not sent: rateLimited"));
  EXPECT_FALSE(sent()[0].diagnostics);

  outcome_ = std::string("ok");
  model->send();
  EXPECT_FALSE(model->failure());  // cleared while the send runs
  EXPECT_TRUE(model->isSending());
  ASSERT_TRUE(runUntil(queue_, [&] { return model->isSent(); }));
  EXPECT_TRUE(log.contains("feedback sent (bug, diagnostics: false)"));
  EXPECT_FALSE(model->failure());
}

TEST_F(FeedbackModelTest, MailRoadKeepsTheMessageWithAndWithoutAMailProgram) {
  testing::TempDir downloads;
  desktop_.downloads = downloads.path();
  auto model = makeModel();
  model->setText("  Line one\nLine two  ");
  model->sendByMail();
  finishReport("THE REPORT");
  const std::string file = DiagnosticReport::diagnosticFileName(clock_.now());
  ASSERT_EQ(desktop_.openedUrls.size(), 1u);
  const std::string url = desktop_.openedUrls[0];
  EXPECT_EQ(url.rfind("mailto:support@talvenor.com?subject=Talvenor%20", 0), 0u) << url;
  EXPECT_NE(url.find("body=Problem%0D%0A%0D%0A%20%20Line%20one%0D%0ALine%20two%20%20"), std::string::npos) << url;
  EXPECT_EQ(testing::readFile(downloads / file), "THE REPORT");
  ASSERT_EQ(desktop_.alerts.size(), 1u);
  EXPECT_NE(desktop_.alerts[0].informative.find(file), std::string::npos);
  EXPECT_FALSE(model->isSending());
  EXPECT_FALSE(model->isSent());

  // No mail program: the message goes into the saved file, ahead of the report.
  desktop_.mailProgram = false;
  desktop_.alerts.clear();
  model->sendByMail();
  EXPECT_EQ(testing::readFile(downloads / file), "Problem\n\n  Line one\nLine two  \n\nTHE REPORT");
  ASSERT_EQ(desktop_.alerts.size(), 1u);
  EXPECT_EQ(desktop_.alerts[0].message, "No email app is set up");

  // Without a report the message alone is saved.
  model->setAttachDiagnostics(false);
  model->sendByMail();
  EXPECT_EQ(testing::readFile(downloads / file), "Problem\n\n  Line one\nLine two  ");
}

TEST_F(FeedbackModelTest, AFailedSaveSaysSo) {
  auto model = makeModel();
  model->setAttachDiagnostics(false);
  model->setText("hello");
  desktop_.mailProgram = false;
  desktop_.downloads = std::nullopt;
  model->sendByMail();
  ASSERT_EQ(desktop_.alerts.size(), 1u);
  EXPECT_EQ(desktop_.alerts[0].message, "The file could not be saved");
  EXPECT_NE(desktop_.alerts[0].informative.find("support@talvenor.com"), std::string::npos);

  testing::TempDir dir;
  testing::writeFile(dir / "file", "");
  desktop_.downloads = dir / "file";  // a file where the folder should be
  desktop_.alerts.clear();
  model->sendByMail();
  ASSERT_EQ(desktop_.alerts.size(), 1u);
  EXPECT_EQ(desktop_.alerts[0].message, "The file could not be saved");
  EXPECT_EQ(model->text(), "hello");
}

}  // namespace
}  // namespace talvenor
