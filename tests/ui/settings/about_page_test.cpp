// The About page: the version line, the groups the update framework decides,
// the actions, the credits and the licence texts.
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <algorithm>

#include "cleanup/http_client.h"
#include "page_fixture.h"
#include "support/interface_language.h"
#include "support/support_desktop.h"
#include "support/updater.h"
#include "ui/kit/settings_page.h"
#include "ui/settings/about_page.h"

namespace talvenor::testing {
namespace {

TEST(AboutModelTest, VersionLineShowsAMissingPartAsQuestionMark) {
  EXPECT_EQ(aboutVersionText("1.4", "212"), "Version 1.4 (212)");
  EXPECT_EQ(aboutVersionText("1.4", std::nullopt), "Version 1.4 (?)");
  EXPECT_EQ(aboutVersionText(std::nullopt, std::string("")), "Version ? (?)");
}

TEST(AboutModelTest, NoticesHoldTheLicenceTextsOfWhatIsCredited) {
  const std::string notices = thirdPartyNotices();
  for (const char* text : {"Creative Commons Attribution 4.0 International Public License", "Silero Team",
                           "The ggml authors", "Apache License", "GNU LESSER GENERAL PUBLIC LICENSE",
                           "Version 3, 29 June 2007", "Unicode, Inc.", "Lucide Icons and Contributors", "ISC License"})
    EXPECT_NE(notices.find(text), std::string::npos) << text;
}

class AboutPageTest : public PageFixture {
 protected:
  AboutActions actions() {
    AboutActions a;
    a.updater = &updater;
    a.showGuide = [this](const std::string& entry) { guides.push_back(entry); };
    a.showFeedback = [this] { ++feedbacks; };
    a.version = "0.3.0";
    return a;
  }
  void startUpdater() {
    updater.start([this](UpdateController::Delegate* delegate) {
      UpdateController::Setup setup{&queue, &wall, &settings, &http, &desktop, {}, "http://127.0.0.1:9/v1/",
                                    home.path() / "updates", "0.3.0", 7, false};
      return std::make_unique<UpdateController>(setup, delegate);
    });
  }

  Updater updater{queue, wall, settings};
  HttpClient http;
  FakeSupportDesktop desktop;
  std::vector<std::string> guides;
  int feedbacks = 0;
};

TEST_F(AboutPageTest, WithoutTheUpdateFrameworkThreeGroups) {
  AboutPage page(actions());
  page.resize(1000, 680);
  page.show();
  // The description's every wrapped line has room.
  QTest::qWaitForWindowExposed(&page);
  int descriptions = 0;
  for (QLabel* label : page.findChildren<QLabel*>())
    if (label->wordWrap() && label->text().startsWith("Dictation with local AI")) {
      ++descriptions;
      EXPECT_GE(label->height(), label->heightForWidth(label->width()));
    }
  EXPECT_EQ(descriptions, 1);
  // The name stands above the version, larger than the text around it.
  QLabel* name = nullptr;
  for (QLabel* label : page.findChildren<QLabel*>())
    if (label->text() == "Talvenor" && label->isVisible()) name = label;
  ASSERT_NE(name, nullptr) << "the program's name is shown";
  EXPECT_LT(name->mapTo(&page, QPoint()).y(), page.versionLine()->mapTo(&page, QPoint()).y());
  EXPECT_GT(name->fontInfo().pixelSize(), page.versionLine()->fontInfo().pixelSize());
  EXPECT_EQ(page.versionLine()->text().toStdString(), "Version 0.3.0 (?)");
  EXPECT_EQ(page.groupCount(), 3);
  EXPECT_FALSE(page.updatesGroup()->isVisible());
}

TEST_F(AboutPageTest, UpdatesGroupFollowsTheControllerAndTheWaitingVersion) {
  AboutPage page(actions());
  page.show();
  startUpdater();
  EXPECT_EQ(page.groupCount(), 4);
  EXPECT_TRUE(page.pendingLine()->text().isEmpty());
  updater.aboutToHandleUpdate("0.4.0", false, false);
  EXPECT_EQ(page.pendingLine()->text().toStdString(), "Version 0.4.0 is available.");
  const bool was = page.automaticChecks()->isChecked();
  QTest::mouseClick(page.automaticChecks(), Qt::LeftButton);
  EXPECT_EQ(updater.automaticallyChecks(), !was);
}

TEST_F(AboutPageTest, HelpButtonsOpenTheGuideAndTheFeedbackWindow) {
  AboutPage page(actions());
  page.show();
  QTest::mouseClick(page.button("Open guide"), Qt::LeftButton);
  QTest::mouseClick(page.button("Guided practice"), Qt::LeftButton);
  QTest::mouseClick(page.button("Send Feedback …"), Qt::LeftButton);
  EXPECT_EQ(guides, (std::vector<std::string>{"01-getting-started", "tour"}));
  EXPECT_EQ(feedbacks, 1);
}

TEST_F(AboutPageTest, CreditsStayUntranslatedAndTheSheetClosesWithReturn) {
  InterfaceLanguage german(AppLanguage::de);
  AboutPage page(actions());
  page.show();
  EXPECT_EQ(page.creditLabels().front()->text().toStdString(), "NVIDIA Parakeet TDT 0.6B v3 · CC-BY-4.0");
  // Names and licences stay; what a runtime does is said in German.
  std::vector<std::string> credits;
  for (QLabel* label : page.creditLabels()) credits.push_back(label->text().toStdString());
  for (const char* line : {"whisper.cpp (Laufzeitumgebung der Spracherkennung) · MIT",
                           "llama.cpp und ggml (Laufzeitumgebung der Sprachmodelle) · MIT", "Qt 6 · LGPL-3.0"})
    EXPECT_NE(std::find(credits.begin(), credits.end(), line), credits.end()) << line;
  EXPECT_EQ(page.button("License texts …")->text().toStdString(), "Lizenztexte …");
  for (int round = 0; round < 2; ++round) {
    QTest::mouseClick(page.button("License texts …"), Qt::LeftButton);
    ASSERT_TRUE(page.noticesSheet());
    auto* text = page.noticesSheet()->findChild<QPlainTextEdit*>("noticesText");
    EXPECT_GT(text->toPlainText().size(), 10000);
    auto* intro = page.noticesSheet()->findChild<QLabel*>("noticesIntro");
    ASSERT_TRUE(intro);
    EXPECT_TRUE(intro->text().startsWith("Talvenor enthält")) << intro->text().toStdString();
    EXPECT_FALSE(text->toPlainText().startsWith("Talvenor carries")) << "the English intro is not repeated";
    QTest::keyClick(page.noticesSheet(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !page.noticesSheet(); }, 10000));
  }
}

}  // namespace
}  // namespace talvenor::testing
