// The feedback and update windows, offscreen: what they show for each state
// of their models, what their controls do, and (with TALVENOR_SNAPSHOT_DIR
// set) their pictures in English and German.
#include <QApplication>
#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "cleanup/http_client.h"
#include "core/base/localization.h"
#include "core/base/settings_file.h"
#include "feedback/release_fixture.h"
#include "support/http_test_server.h"
#include "support/temp_home.h"
#include "ui/feedback/feedback_window.h"
#include "ui/feedback/update_window.h"
#include "ui/kit/appearance.h"

namespace talvenor {
namespace {

using namespace std::chrono_literals;

void ensureApp() {
  static int argc = 1;
  static char name[] = "feedback_window_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
  // The program's style and palette, in the appearance the pictures ask for.
  static const bool styled = [] {
    const char* appearance = std::getenv("TALVENOR_PICTURES_APPEARANCE");
    applyAppearance(appearance && std::string(appearance) == "dark" ? Appearance::dark : Appearance::light);
    return true;
  }();
  (void)styled;
}

class Language {
 public:
  explicit Language(AppLanguage language) : saved_(interfaceLanguage()) { setInterfaceLanguage(language); }
  ~Language() { setInterfaceLanguage(saved_); }

 private:
  AppLanguage saved_;
};

// Renders the widget; with TALVENOR_SNAPSHOT_DIR set the picture is kept there.
void snapshot(QWidget& widget, const std::string& name) {
  // Wrapped labels settle their height over a layout pass or two.
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  const QPixmap picture = widget.grab();
  EXPECT_FALSE(picture.isNull()) << name;
  const char* folder = std::getenv("TALVENOR_SNAPSHOT_DIR");
  if (folder) picture.save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}

// Every visible text of the widget's labels and buttons.
QStringList visibleTexts(QWidget& root) {
  QStringList texts;
  for (auto* label : root.findChildren<QLabel*>())
    if (label->isVisibleTo(&root) && !label->text().isEmpty()) texts << label->text();
  for (auto* button : root.findChildren<QAbstractButton*>())
    if (button->isVisibleTo(&root) && !button->text().isEmpty()) texts << button->text();
  return texts;
}

template <class T>
T* findByText(QWidget& root, const QString& text) {
  for (T* widget : root.findChildren<T*>())
    if (widget->text() == text && widget->isVisibleTo(&root)) return widget;
  return nullptr;
}

class FeedbackWindowTest : public ::testing::Test {
 protected:
  FeedbackWindowTest() : settings_(home_.path() / "settings.json") { ensureApp(); }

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
    services.send = [this](const FeedbackInput&) { return outcome_; };
    return std::make_unique<FeedbackModel>(std::move(services));
  }

  testing::TempHome home_;
  SettingsFile settings_;
  ManualQueue queue_;
  ManualWallClock clock_{std::chrono::system_clock::from_time_t(1797326551)};
  FakeSupportDesktop desktop_;
  int builds_ = 0;
  std::function<void(std::string)> pendingReport_;
  FeedbackSender::Outcome outcome_ = std::string("id");
};

TEST_F(FeedbackWindowTest, FormFollowsTheModel) {
  auto model = makeModel();
  int closes = 0;
  FeedbackView view(*model, [&] { ++closes; });
  view.resize(520, 560);
  view.show();
  auto* message = view.findChild<QPlainTextEdit*>();
  auto* email = view.findChild<QLineEdit*>();
  ASSERT_TRUE(message && email);
  EXPECT_FALSE(view.sendButton()->isEnabled());
  QTest::keyClicks(message, "  ");
  QTest::keyClick(message, Qt::Key_Return);
  QTest::keyClicks(message, " ");
  EXPECT_FALSE(view.sendButton()->isEnabled());
  QTest::keyClick(email, Qt::Key_Return);  // the default key does nothing while Send is disabled
  EXPECT_FALSE(model->isSending());
  QTest::keyClicks(message, "x");
  EXPECT_TRUE(view.sendButton()->isEnabled());
  EXPECT_EQ(model->text(), "  \n x");

  QTest::keyClicks(email, "me@example");
  EXPECT_TRUE(findByText<QLabel>(view, "Please check the email address."));
  EXPECT_FALSE(view.sendButton()->isEnabled());
  email->clear();
  EXPECT_FALSE(findByText<QLabel>(view, "Please check the email address."));
  EXPECT_TRUE(view.sendButton()->isEnabled());

  EXPECT_TRUE(findByText<QLabel>(view, "What happened, and what did you expect?"));
  QTest::mouseClick(findByText<QPushButton>(view, "Idea or wish"), Qt::LeftButton);
  EXPECT_TRUE(findByText<QLabel>(view, "Your message"));
  EXPECT_EQ(message->toPlainText(), "  \n x");  // the typed text stays
  EXPECT_FALSE(view.viewReportButton()->isEnabled());
  EXPECT_FALSE(view.findChild<QCheckBox*>()->isChecked());
  const QString withoutNote = QString::fromStdString(model->privacyNote());
  EXPECT_TRUE(findByText<QLabel>(view, withoutNote));
  view.findChild<QCheckBox*>()->click();
  EXPECT_TRUE(view.viewReportButton()->isEnabled());
  EXPECT_FALSE(findByText<QLabel>(view, withoutNote));

  QTest::keyClick(&view, Qt::Key_Escape);
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(model->text(), "  \n x");
}

TEST_F(FeedbackWindowTest, FailureBlockThenThankYou) {
  outcome_ = FeedbackSender::Failure::offline;
  auto model = makeModel();
  model->setAttachDiagnostics(false);
  model->setText("The window stays grey.");
  model->setEmail("ana@example.org");
  FeedbackView view(*model, [] {});
  view.resize(520, 560);
  view.show();
  QTest::mouseClick(view.sendButton(), Qt::LeftButton);
  EXPECT_FALSE(view.sendButton()->isEnabled());  // while it runs
  ASSERT_TRUE(testing::runUntil(queue_, [&] { return model->failure().has_value(); }));
  EXPECT_TRUE(findByText<QPushButton>(view, "Send by email instead …"));
  snapshot(view, "feedback-failure-en");

  outcome_ = std::string("id");
  QTest::keyClick(view.findChild<QLineEdit*>(), Qt::Key_Return);  // the default key sends
  EXPECT_TRUE(model->isSending());
  EXPECT_FALSE(findByText<QPushButton>(view, "Send by email instead …"));
  ASSERT_TRUE(testing::runUntil(queue_, [&] { return model->isSent(); }));
  EXPECT_TRUE(view.showsThankYou());
  EXPECT_TRUE(findByText<QLabel>(view, "Your feedback has arrived. If we have questions, we will write to you."));
}

TEST_F(FeedbackWindowTest, PreviewWaitsForTheReportOnceAndShowsItAgainAtOnce) {
  auto model = makeModel();
  FeedbackView view(*model, [] {});
  view.resize(520, 560);
  view.show();
  ReportPreview* first = view.openReportPreview();
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->showsReport());
  EXPECT_TRUE(findByText<QLabel>(*first, "Collecting log entries …"));
  first->close();
  pendingReport_("Talvenor diagnostic report\n\n## App\nVersion: 0.1.0 (1)\n");
  ReportPreview* second = view.openReportPreview();
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->showsReport());
  EXPECT_TRUE(second->reportText().startsWith("Talvenor diagnostic report"));
  EXPECT_EQ(builds_, 1);
}

TEST_F(FeedbackWindowTest, WindowKeepsAnUnsentMessageAndStartsAfreshAfterSending) {
  auto& windows = FeedbackWindowController::shared();
  auto factory = [this] { return makeModel(); };
  windows.show(factory);
  ASSERT_TRUE(windows.window());
  EXPECT_EQ(windows.window()->windowTitle(), "Send Feedback");
  windows.model()->setText("half written");
  windows.window()->close();
  windows.show(factory);
  EXPECT_EQ(windows.model()->text(), "half written");

  windows.model()->setAttachDiagnostics(false);
  windows.model()->send();
  ASSERT_TRUE(testing::runUntil(queue_, [&] { return windows.model()->isSent(); }));
  windows.window()->close();
  EXPECT_FALSE(windows.window());
  QTest::qWait(0);
  windows.show(factory);
  EXPECT_EQ(windows.model()->text(), "");
  windows.window()->close();
}

TEST_F(FeedbackWindowTest, EveryViewInEnglishAndGerman) {
  for (const auto language : {AppLanguage::en, AppLanguage::de}) {
    Language shown(language);
    const std::string suffix = language == AppLanguage::en ? "-en" : "-de";
    auto model = makeModel();
    model->setText(language == AppLanguage::en ? "After the update the dictation stops after a few words."
                                               : "Nach dem Update bricht das Diktat nach wenigen Wörtern ab.");
    model->setEmail("ana@example.org");
    FeedbackView view(*model, [] {});
    view.resize(520, 560);
    view.show();
    // Filled in: "Send" can be pressed (the preview's picture shows the form empty).
    ASSERT_TRUE(findByText<QPushButton>(view, language == AppLanguage::en ? "Send" : "Senden"));
    EXPECT_TRUE(findByText<QPushButton>(view, language == AppLanguage::en ? "Send" : "Senden")->isEnabled());
    snapshot(view, "feedback-filled" + suffix);
    const QStringList formTexts = visibleTexts(view);
    EXPECT_TRUE(formTexts.contains(language == AppLanguage::en ? "Send" : "Senden")) << formTexts.join("|").toStdString();
    EXPECT_TRUE(formTexts.contains(language == AppLanguage::en ? "Attach diagnostic report" : "Diagnosebericht anhängen"));
    if (language == AppLanguage::de) {
      for (const QString& text : formTexts) EXPECT_FALSE(text == "Cancel" || text == "Your message") << text.toStdString();
    }
    ReportPreview* preview = view.openReportPreview();
    pendingReport_("Talvenor diagnostic report\nCreated: 2026-12-15T09:22:31Z\nContains version, computer, settings, "
                   "states and Talvenor log entries. No dictated text, no audio, no history.\n\n## App\nVersion: "
                   "0.1.0 (1)\nSignature changed since last launch: no\n\n## Log (24 hours)\n2026-12-15 10:20:01.114 "
                   "Df talvenor[4242:4242] [com.talvenor.app:app] launch Talvenor 0.1.0 (1)\n");
    QTest::qWait(0);
    snapshot(*preview, "feedback-preview" + suffix);
    preview->close();
    model->setAttachDiagnostics(false);
    EXPECT_FALSE(view.viewReportButton()->isEnabled()) << "no report, nothing to view";
    snapshot(view, "feedback-without-report" + suffix);
    model->send();
    ASSERT_TRUE(testing::runUntil(queue_, [&] { return model->isSent(); }));
    snapshot(view, "feedback-thanks" + suffix);
    EXPECT_TRUE(visibleTexts(view).contains(language == AppLanguage::en ? "Thank you!" : "Vielen Dank!"));
  }
}

// ---- The update window ----

class UpdateWindowTest : public ::testing::Test {
 protected:
  UpdateWindowTest() : settings_(home_.path() / "settings.json") {
    ensureApp();
    server_.setHandler([this](const httplib::Request& request, httplib::Response& response) {
      response.status = 200;
      if (request.path == "/v1/release-feed.tlu") response.set_content(testing::signedFeed(release_), "text/plain");
      else response.set_content(testing::smallPackage(), "application/octet-stream");
    });
  }

  std::unique_ptr<UpdateController> makeController() {
    UpdateController::Setup setup{&queue_, &clock_, &settings_, &http_, &desktop_, testing::releaseTestKeys(),
                                  server_.url("/v1/"), home_.path() / "updates", "0.1.0", 1, false};
    return std::make_unique<UpdateController>(setup, &delegate_);
  }

  struct Delegate : UpdateController::Delegate {
    void aboutToHandleUpdate(const std::string&, bool, bool) override {}
    void userGaveAttention() override { ++attention; }
    void updateWillFinish() override {}
    int attention = 0;
  };

  testing::TempHome home_;
  SettingsFile settings_;
  ManualQueue queue_;
  SystemWallClock clock_;
  FakeSupportDesktop desktop_;
  HttpClient http_;
  testing::TestHttpServer server_;
  ReleaseInfo release_ = testing::releaseFor(testing::smallPackage());
  Delegate delegate_;
};

TEST_F(UpdateWindowTest, OffersTheVersionAndAnswersTheThreeButtons) {
  auto controller = makeController();
  UpdateWindowController windows(*controller);
  EXPECT_FALSE(windows.window());
  controller->checkForUpdates();
  ASSERT_TRUE(windows.window());
  EXPECT_TRUE(windows.window()->isVisible());
  ASSERT_TRUE(testing::runUntil(queue_, [&] { return controller->stage() == UpdateController::Stage::available; }));
  auto* view = windows.window()->findChild<UpdateView*>();
  ASSERT_TRUE(view);
  EXPECT_EQ(view->headline(), "Talvenor 0.2.0 is available");
  EXPECT_TRUE(view->installButton()->isVisible());
  EXPECT_TRUE(view->skipButton()->isVisible());

  QTest::mouseClick(view->laterButton(), Qt::LeftButton);
  EXPECT_FALSE(windows.window()->isVisible());
  EXPECT_EQ(delegate_.attention, 1);

  controller->checkForUpdates();
  ASSERT_TRUE(testing::runUntil(queue_, [&] { return controller->stage() == UpdateController::Stage::available; }));
  QTest::mouseClick(view->skipButton(), Qt::LeftButton);
  EXPECT_EQ(settings_.readString(UpdateController::kSkippedVersionKey).value, "0.2.0+2");
  EXPECT_FALSE(windows.window()->isVisible());

  controller->checkForUpdates();
  ASSERT_TRUE(testing::runUntil(queue_, [&] { return controller->stage() == UpdateController::Stage::available; }));
  QTest::mouseClick(view->installButton(), Qt::LeftButton);
  ASSERT_TRUE(testing::runUntil(queue_, [&] { return controller->stage() == UpdateController::Stage::handedOver; }));
  EXPECT_EQ(desktop_.packages.size(), 1u);
  EXPECT_EQ(view->headline(), "The update is ready to install");
}

TEST_F(UpdateWindowTest, OfferInEnglishAndGerman) {
  for (const auto language : {AppLanguage::en, AppLanguage::de}) {
    Language shown(language);
    auto controller = makeController();
    UpdateWindowController windows(*controller);
    controller->checkForUpdates();
    ASSERT_TRUE(testing::runUntil(queue_, [&] { return controller->stage() == UpdateController::Stage::available; }));
    snapshot(*windows.window(), std::string("update-window") + (language == AppLanguage::en ? "-en" : "-de"));
    const QStringList texts = visibleTexts(*windows.window());
    EXPECT_TRUE(texts.contains(language == AppLanguage::en ? "Skip this version" : "Diese Version überspringen"));
    EXPECT_TRUE(texts.contains(language == AppLanguage::en ? "Talvenor 0.2.0 is available" : "Talvenor 0.2.0 ist verfügbar"));
    controller->later();
  }
}

}  // namespace
}  // namespace talvenor
