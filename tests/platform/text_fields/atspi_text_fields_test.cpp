// A real Qt text field on an X server of the test's own, read through the
// session's accessibility bus: its text, its change notices, its program's
// answers while its main loop runs, a password field that is never read,
// and a correction typed after an insertion that the correction watch
// reports.
#include "platform/text_fields/atspi_text_fields.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <unistd.h>

#include "core/base/clock.h"
#include "core/qt/qt_main_queue.h"
#include "corrections/correction_observer.h"
#include "platform/insertion/child_process.h"
#include "platform/insertion/private_display.h"
#include "platform/insertion/target_program.h"
#include "support/log_capture.h"

namespace talvenor {
namespace {

using namespace std::chrono_literals;

QCoreApplication& application() {
  static int argc = 1;
  static char name[] = "atspi_text_fields_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return *app;
}

// Runs the event loop (and with it the bus's messages) until `done` holds.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

void spinFor(std::chrono::milliseconds time) {
  spinUntil([] { return false; }, time);
}

bool xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  ChildOptions options;
  options.timeLimit = Seconds(20);
  return runChild(args, options).succeeded();
}

class AtspiTextFieldsTest : public ::testing::Test {
 protected:
  void start(const std::string& kind) {
    if (display.name().empty()) GTEST_SKIP() << "Xvfb could not be started";
    const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!bus || !*bus) GTEST_SKIP() << "no session bus; run under scripts/test-session.sh";
    ::setenv("DISPLAY", display.name().c_str(), 1);
    application();
    target = std::make_unique<testing::TargetProgram>(
        TALVENOR_FIELD_TARGET, std::vector<std::string>{"QT_QPA_PLATFORM=xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1",
                                                        "TALVENOR_TEST_FIELD=" + kind});
    ASSERT_TRUE(target->started());
    ASSERT_TRUE(target->waitReady());
    // The program in front is this field's, whatever else the session shows.
    const pid_t pid = target->pid();
    fields = std::make_unique<AtspiTextFields>(
        [pid] { return std::optional<TextFieldApplication>(TextFieldApplication{pid, "field_target", false}); });
    ASSERT_TRUE(fields->available()) << "no accessibility bus";
    // The bus needs a moment to publish the freshly started field.
    ASSERT_TRUE(spinUntil([&] { return (focused = fields->focusedElement()) != nullptr; }))
        << "the field never showed up on the accessibility bus";
  }

  bool fieldShows(const std::string& text) {
    std::optional<std::string> shown;
    if (spinUntil([&] { return (shown = target->text()) == text; })) return true;
    ADD_FAILURE() << "the field shows " << ::testing::PrintToString(shown);
    return false;
  }

  testing::PrivateDisplay display;
  std::unique_ptr<testing::TargetProgram> target;
  std::unique_ptr<AtspiTextFields> fields;
  std::shared_ptr<AccessibleTextField> focused;
};

TEST_F(AtspiTextFieldsTest, TheFocusedFieldIsReadAndItsChangesAreNoticed) {
  start("plain");
  EXPECT_EQ(focused->role(), std::optional<std::string>("text"));
  EXPECT_FALSE(focused->isSecure());
  EXPECT_EQ(focused->text(200'000), std::optional<std::string>(""));

  int notices = 0;
  ASSERT_TRUE(focused->observeChanges([&] { ++notices; }));
  ASSERT_TRUE(xdotool({"type", "--delay", "20", "Regards from Cologne"}));
  ASSERT_TRUE(fieldShows("Regards from Cologne"));
  EXPECT_TRUE(spinUntil([&] { return notices > 0; }, 5s)) << "no change notice from the bus";
  EXPECT_EQ(focused->text(200'000), std::optional<std::string>("Regards from Cologne"));
  // A text certainly longer than the limit is not fetched.
  EXPECT_EQ(focused->text(3), std::nullopt);

  focused->stopObserving();
  spinFor(500ms);
  const int before = notices;
  ASSERT_TRUE(xdotool({"type", "--delay", "20", " ok"}));
  ASSERT_TRUE(fieldShows("Regards from Cologne ok"));
  spinFor(1s);
  EXPECT_EQ(notices, before) << "no notices after stopping";
}

TEST_F(AtspiTextFieldsTest, TheFieldInFrontIsAmongTheApplicationsWithAnActiveWindow) {
  start("plain");
  AtspiTextFields plain;
  bool listed = false;
  ASSERT_TRUE(spinUntil([&] {
    for (const auto& app : plain.activeApplications())
      if (app.pid == target->pid()) {
        listed = true;
        EXPECT_EQ(app.appId, std::optional<std::string>("field_target"));
        EXPECT_FALSE(app.isThisProgram);
      }
    return listed;
  }));
  // Other tests' windows may be active on their own X servers at the same
  // time; whichever is first, it is another program's.
  const auto front = plain.frontmostApplication();
  ASSERT_TRUE(front.has_value());
  EXPECT_GT(front->pid, 0);
  EXPECT_NE(front->pid, ::getpid());
  EXPECT_FALSE(front->isThisProgram);
}

// A question to the application in front is answered by its main loop:
// while the loop is held none comes (a short question ends silent, a long
// one waits), once it runs again the waiting one is answered; an
// application that is gone cannot be asked.
TEST_F(AtspiTextFieldsTest, TheApplicationInFrontAnswersOnlyWhileItsLoopRuns) {
  ASSERT_NO_FATAL_FAILURE(start("plain"));
  using Answer = AccessibleApplication::Answer;
  const auto app = fields->frontmostOnBus();
  ASSERT_TRUE(app) << "the field's program is not on the bus";
  auto ask = [&](int limitMs) {
    auto answer = std::make_shared<std::optional<Answer>>();
    app->ask(limitMs, [answer](Answer a) { *answer = a; });
    return answer;
  };
  const auto first = ask(20'000);
  ASSERT_TRUE(spinUntil([&] { return first->has_value(); }, 30s));
  EXPECT_EQ(**first, Answer::answered);

  ASSERT_TRUE(target->hold());
  const auto waiting = ask(120'000);
  const auto brief = ask(300);
  ASSERT_TRUE(spinUntil([&] { return brief->has_value(); }, 30s));
  EXPECT_EQ(**brief, Answer::silent);
  EXPECT_FALSE(waiting->has_value()) << "answered while its loop was held";
  ASSERT_TRUE(target->release());
  ASSERT_TRUE(spinUntil([&] { return waiting->has_value(); }, 30s));
  EXPECT_EQ(**waiting, Answer::answered);

  target.reset();
  std::shared_ptr<std::optional<Answer>> gone;
  ASSERT_TRUE(spinUntil([&] {
    gone = ask(20'000);
    return spinUntil([&] { return gone->has_value(); }, 30s) && **gone == Answer::unreachable;
  })) << "a program that ended still answered";
}

TEST_F(AtspiTextFieldsTest, APasswordFieldIsSecureAndItsTextIsNeverRead) {
  start("password");
  ASSERT_TRUE(xdotool({"type", "--delay", "20", "hunter22"}));
  ASSERT_TRUE(spinUntil([&] { return target->text() == "hunter22"; }));
  EXPECT_TRUE(focused->isSecure());
  EXPECT_EQ(focused->role(), std::optional<std::string>("password text"));
  EXPECT_EQ(focused->text(200'000), std::nullopt);

  // The watch refuses it by name.
  testing::LogCapture log;
  QtMainQueue queue;
  SystemMonotonicClock clock;
  FieldCorrectionObserver observer(*fields, queue, clock);
  observer.watch("hunter22 and more", std::nullopt, "Test", false);
  ASSERT_TRUE(spinUntil([&] { return !log.messages().empty(); }, 5s));
  EXPECT_EQ(log.messages(),
            std::vector<std::string>{"auto-learn not watching: secure role=password text app=field_target"});
}

TEST_F(AtspiTextFieldsTest, ACorrectionTypedAfterAnInsertionIsReportedByTheWatch) {
  start("plain");
  // The insertion: a letter with the dictated sentence on its own line.
  for (const char* line : {"Dear Ann,", "Return", "we met at the sea shore", "Return", "Best, Bo"})
    ASSERT_TRUE(std::string(line) == "Return" ? xdotool({"key", "Return"}) : xdotool({"type", "--delay", "20", line}));
  ASSERT_TRUE(fieldShows("Dear Ann,\nwe met at the sea shore\nBest, Bo"));

  testing::LogCapture log;
  QtMainQueue queue;
  SystemMonotonicClock clock;
  FieldCorrectionObserver observer(*fields, queue, clock);
  std::vector<CorrectionObserver::Finding> findings;
  std::vector<std::string> apps;
  const Uuid id = Uuid::random();
  observer.setOnFinding([&](const CorrectionObserver::Finding& f, const std::optional<Uuid>& historyID,
                            const std::string& app) {
    findings.push_back(f);
    apps.push_back(app);
    EXPECT_EQ(historyID, id);
  });
  observer.watch("we met at the sea shore", id, "Test", false);
  ASSERT_TRUE(spinUntil([&] { return observer.isWatching(); }, 10s)) << ::testing::PrintToString(log.messages());
  EXPECT_EQ(log.messages(), std::vector<std::string>{"auto-learn watching role=text app=field_target"});

  // The user joins "sea shore" ...
  ASSERT_TRUE(xdotool({"key", "--delay", "30", "Up", "End", "Left", "Left", "Left", "Left", "Left", "BackSpace"}));
  ASSERT_TRUE(fieldShows("Dear Ann,\nwe met at the seashore\nBest, Bo"));
  // ... which a reading takes in (a change notice, at the latest the 5 s
  // sample), and then sends the line away.
  ASSERT_TRUE(spinUntil([&] { return observer.lastReading() == std::optional<std::string>("we met at the seashore"); },
                        20s))
      << ::testing::PrintToString(observer.lastReading());
  ASSERT_TRUE(xdotool({"key", "--delay", "30", "Home", "shift+End", "BackSpace"}));
  ASSERT_TRUE(fieldShows("Dear Ann,\n\nBest, Bo"));
  ASSERT_TRUE(spinUntil([&] { return !observer.isWatching(); }, 10s));

  EXPECT_EQ(log.messages(), (std::vector<std::string>{"auto-learn watching role=text app=field_target",
                                                      "auto-learn ended: text replaced or sent"}));
  ASSERT_EQ(findings.size(), 1u);
  EXPECT_EQ(findings[0], (CorrectionObserver::Finding{2, {{"sea shore", "seashore"}}}));
  EXPECT_EQ(apps, std::vector<std::string>{"Test"});
}

}  // namespace
}  // namespace talvenor
