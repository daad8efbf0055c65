// The welcome window and its sections driven with Qt Test, offscreen, on a
// state of fakes with virtual time.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QPainter>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVariantAnimation>
#include <gtest/gtest.h>
#include <set>
#include <vector>
#include <thread>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "core/base/localization.h"
#include "state/state_fixture.h"
#include "support/interface_language.h"
#include "support/widget_pictures.h"
#include "ui/kit/clipboard.h"
#include "ui/kit/appearance.h"
#include "ui/onboarding/key_check_section.h"
#include "ui/onboarding/model_section.h"
#include "ui/onboarding/motion.h"
#include "ui/onboarding/permissions_page.h"
#include "ui/onboarding/permissions_section.h"
#include "ui/onboarding/welcome_background.h"
#include "ui/onboarding/welcome_window.h"

namespace talvenor::testing {
namespace {

void ensureApp() {
  static int argc = 1;
  static char name[] = "welcome_window_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

// What the detection reports where the desktop does not tell what Fn does:
// on every first start under a bare X server.
KeyConflict unknownFnUse() {
  return {"fnUsage", localized("Assignment of the Fn key unknown"),
          localized("Check in your desktop's keyboard settings that Fn and Right Ctrl start no other action."),
          KeyConflict::Severity::hint, std::nullopt};
}

class WelcomeTest : public StateFixture {
 protected:
  void SetUp() override {
    ensureApp();
    makeReady();
    context.state = state.get();
    context.permissions = &permissions;
    context.queue = &queue;
    context.clock = &queue;
    context.wallClock = &wall;
    context.clipboard = &clipboard;
  }
  bool visible(QWidget* w) { return w && w->isVisibleTo(w->window()); }
  // The seconds go on until `done`: a tick while the last reading is still
  // out asks nothing more, and that reading may have been taken before the
  // change.
  bool untilTicking(const std::function<bool()>& done) {
    return until([&] {
      advance(1.0);
      return done();
    });
  }
  // Answers from worker threads arrive on the queue: runs it until `done`.
  bool until(const std::function<bool()>& done) {
    return QTest::qWaitFor([&] {
      queue.runReady();
      return done();
    }, 20000);
  }
  UiContext context;
  FakeClipboard clipboard;
};

TEST_F(WelcomeTest, AGrantedRightShowsAtTheNextTickWithoutAnyAction) {
  probe.microphone = MicrophoneAuthorization::denied;
  PermissionsSection section(context, false);
  section.setSession(SessionKind::x11);
  section.show();
  auto microphone = [&] { return section.content().rights[0].state; };
  ASSERT_TRUE(until([&] { return microphone() == RightState::missing; }));
  EXPECT_TRUE(visible(section.button("microphone")));

  probe.microphone = MicrophoneAuthorization::authorized;
  ASSERT_TRUE(untilTicking([&] { return microphone() == RightState::granted; }));
  EXPECT_FALSE(visible(section.button("microphone")));
  // Hidden, it stops reading.
  section.hide();
  ASSERT_TRUE(until([&] { return !section.microphoneReader().asking(); }));
  probe.microphone = MicrophoneAuthorization::denied;
  advance(3);
  EXPECT_FALSE(section.microphoneReader().asking());
  EXPECT_EQ(microphone(), RightState::granted);
}

// "Allow" beside a missing sound input checks again and says what it did:
// the sound settings it opened, or where to look when the desktop has none.
TEST_F(WelcomeTest, AllowBesideAMissingSoundInputSaysWhatItDid) {
  probe.microphone = MicrophoneAuthorization::denied;
  probe.grantOnRequest = false;
  PermissionsSection section(context, false);
  section.setSession(SessionKind::x11);
  section.show();
  auto advice = [&] { return section.content().rights[0].advice.value_or(""); };
  ASSERT_TRUE(until([&] { return section.content().rights[0].state == RightState::missing; }));
  EXPECT_EQ(advice().find("Checked again"), std::string::npos) << "nothing pressed yet";

  struct Case {
    bool settingsPage;
    const char* says;
  } cases[] = {{false, "Open your desktop's sound settings"}, {true, "The sound settings are now open"}};
  for (const auto& c : cases) {
    desktop.hasSettingsPage = c.settingsPage;
    desktop.opened.clear();
    const auto asked = probe.calls().size();
    QTest::mouseClick(section.button("microphone"), Qt::LeftButton);
    EXPECT_TRUE(until([&] { return advice().find(c.says) != std::string::npos; })) << advice();
    EXPECT_GT(probe.calls().size(), asked) << "the sound server was asked again";
    EXPECT_EQ(desktop.opened, std::vector<std::string>{"Privacy_Microphone"});
    EXPECT_TRUE(visible(section.button("microphone")));
  }

  // Found after all: the row turns granted and the answer goes.
  probe.microphone = MicrophoneAuthorization::authorized;
  ASSERT_TRUE(untilTicking([&] { return section.content().rights[0].state == RightState::granted; }));
  probe.microphone = MicrophoneAuthorization::denied;
  ASSERT_TRUE(untilTicking([&] { return section.content().rights[0].state == RightState::missing; }));
  EXPECT_EQ(advice().find("Checked again"), std::string::npos);
}

// A sound server that does not answer: the probe waits on its own thread.
class HangingProbe final : public FakePermissionProbe {
 public:
  MicrophoneAuthorization microphoneAuthorization() override {
    std::unique_lock lock(mutex_);
    ++asked_;
    changed_.wait(lock, [&] { return released_; });
    return microphone;
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      released_ = true;
    }
    changed_.notify_all();
  }
  int asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  int asked_ = 0;
};

TEST_F(WelcomeTest, AHungSoundServerStallsNeitherTheWindowNorTheOtherRows) {
  auto hangingShared = std::make_shared<HangingProbe>();
  HangingProbe& hanging = *hangingShared;
  hanging.accessibility = false;
  PermissionHelpers helpers{hangingShared, desktop, identity, loginItem, settings, queue};
  context.permissions = &helpers;
  {
    // Built, shown and refreshed while the server keeps silent.
    PermissionsSection section(context, false);
    section.setSession(SessionKind::x11);
    section.show();
    // Whatever fails below, the section is not left waiting for its thread.
    struct ReleaseAtEnd {
      HangingProbe& probe;
      ~ReleaseAtEnd() { probe.release(); }
    } releaseAtEnd{hanging};
    ASSERT_TRUE(until([&] { return hanging.asked() == 1; }));
    const PermissionRow& microphone = section.content().rights[0];
    EXPECT_EQ(microphone.state, RightState::unknown);
    EXPECT_FALSE(microphone.advice.has_value()) << "no verdict before an answer";
    hanging.accessibility = true;
    EXPECT_TRUE(untilTicking([&] { return section.content().rights[1].state == RightState::granted; }))
        << "the other rights follow each second";
    advance(3);
    queue.runReady();
    EXPECT_EQ(hanging.asked(), 1) << "one question at a time";

    hanging.release();
    ASSERT_TRUE(until([&] { return section.content().rights[0].state == RightState::granted; }));
    EXPECT_FALSE(visible(section.button("microphone")));
  }
  context.permissions = &permissions;
}

// A probe that notes the threads it is asked on.
class ThreadNotingProbe final : public FakePermissionProbe {
 public:
  bool isTrustedForAccessibility() override {
    std::lock_guard lock(mutex_);
    threads_.push_back(std::this_thread::get_id());
    return accessibility;
  }
  std::vector<std::thread::id> threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    threads_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::thread::id> threads_;
};

// The reading every second asks the session (a display connection, the bus
// with its time limits): it runs off the window's thread, so that a slow bus
// never freezes the window, and the rows follow its answer.
TEST_F(WelcomeTest, TheReadingEverySecondRunsOffTheWindowsThread) {
  auto notingShared = std::make_shared<ThreadNotingProbe>();
  ThreadNotingProbe& noting = *notingShared;
  noting.accessibility = false;
  PermissionHelpers helpers{notingShared, desktop, identity, loginItem, settings, queue};
  context.permissions = &helpers;
  {
    PermissionsSection section(context, false);
    section.setSession(SessionKind::x11);
    section.show();
    EXPECT_EQ(section.content().rights[1].state, RightState::missing);
    noting.clear();
    noting.accessibility = true;
    ASSERT_TRUE(untilTicking([&] { return section.content().rights[1].state == RightState::granted; }));
    const auto threads = noting.threads();
    ASSERT_FALSE(threads.empty());
    for (const auto& id : threads) EXPECT_NE(id, std::this_thread::get_id()) << "asked on the window's thread";
  }
  context.permissions = &permissions;
}

// A session bus that does not answer: building, showing and repairing the
// section return at once with the last answer, and the rows follow the new
// one when it comes.
TEST_F(WelcomeTest, ASilentSessionBusHoldsNeitherBuildingNorShowingNorRepairing) {
  probe.accessibility = true;
  started();
  probe.accessibility = false;
  probe.hold(std::chrono::seconds(20));
  struct ReleaseAtEnd {
    FakePermissionProbe& probe;
    ~ReleaseAtEnd() { probe.release(); }
  } releaseAtEnd{probe};
  PermissionsSection section(context, true);
  section.setSession(SessionKind::x11);
  section.show();
  ASSERT_TRUE(until([&] { return probe.waiting() == 1; })) << "the window's thread probed the session";
  EXPECT_EQ(section.content().rights[1].state, RightState::granted) << "the last answer shows meanwhile";
  QTest::mouseClick(section.repairButton(), Qt::LeftButton);
  EXPECT_EQ(probe.waiting(), 1);
  probe.release();
  EXPECT_TRUE(until([&] { return section.content().rights[1].state == RightState::missing; }));
}

TEST_F(WelcomeTest, FixButtonsCallWhatFixesEachRight) {
  probe.microphone = MicrophoneAuthorization::denied;
  probe.grantOnRequest = false;
  probe.accessibility = false;
  probe.inputMonitoring = false;
  PermissionsSection section(context, true);
  section.setSession(SessionKind::gnomeWayland);
  bool ended = false;
  section.setTerminate([&] { ended = true; });
  section.show();

  QTest::mouseClick(section.button("microphone"), Qt::LeftButton);
  // Still refused: the sound settings open.
  ASSERT_TRUE(until([&] { return !desktop.opened.empty(); }));
  EXPECT_EQ(desktop.opened.back(), "Privacy_Microphone");
  EXPECT_EQ(probe.calls().front(), "request-microphone");

  QTest::mouseClick(section.button("keys"), Qt::LeftButton);
  ASSERT_EQ(clipboard.copies.size(), 1u);
  EXPECT_EQ(clipboard.copies[0], "sudo usermod -aG input $USER");

  // Nothing to read keys with: the dictation key row has no button.
  EXPECT_FALSE(visible(section.button("dictationKey")));
  probe.inputMonitoring = true;
  section.refresh();
  ASSERT_TRUE(until([&] { return visible(section.button("dictationKey")); }));
  QTest::mouseClick(section.button("dictationKey"), Qt::LeftButton);
  EXPECT_TRUE(state->hotkeyActive());
  EXPECT_EQ(section.content().dictationKey.title, "Dictation key active");

  // The form always offers the repair block.
  ASSERT_TRUE(visible(section.repairBlock()));
  const int startsBefore = count("hotkey.stop");
  QTest::mouseClick(section.repairButton(), Qt::LeftButton);
  EXPECT_GT(count("hotkey.stop"), startsBefore) << "repair restarts the key source";
  QTest::mouseClick(section.restartButton(), Qt::LeftButton);
  queue.runReady();
  EXPECT_EQ(desktop.launches, 1);
  EXPECT_TRUE(ended);
}

// In the program the restart ends through the program's quit, the one gate
// every way out takes, not through the event loop directly.
TEST_F(WelcomeTest, RestartEndsThroughTheProgramsQuit) {
  int quits = 0;
  context.quit = [&] { ++quits; };
  PermissionsSection section(context, true);
  section.show();
  QTest::mouseClick(section.restartButton(), Qt::LeftButton);
  queue.runReady();
  EXPECT_EQ(desktop.launches, 1);
  EXPECT_EQ(quits, 1);
}

// The check only reads the time of the last press: the press it waits for
// is the dictation core's as usual and starts a recording.
TEST_F(WelcomeTest, KeyTestSucceedsOnAPressThatDictatesAsUsual) {
  ASSERT_TRUE(tapStarted());
  KeyCheckSection section(context, false);
  section.show();
  EXPECT_EQ(section.status(), KeyTestStatus::notStarted);
  EXPECT_EQ(section.testButton()->text(), "Test key");

  QTest::mouseClick(section.testButton(), Qt::LeftButton);
  EXPECT_EQ(section.status(), KeyTestStatus::waiting);
  advance(3);
  press();
  EXPECT_EQ(section.status(), KeyTestStatus::success) << "at once, not at the next refresh";
  EXPECT_EQ(recorder().starts, 1);
  EXPECT_TRUE(state->phase().isRecording(RecordingMode::holding)) << describe(state->phase());
  advance(0.6);
  release(0.6);
  EXPECT_EQ(processed.size(), 1u) << "the held press is an ordinary dictation";
  EXPECT_EQ(section.testButton()->text(), "Test again");
  state->setPhase(Phase::idle());  // the dictation's processing is the fixture's

  // Again: the earlier press no longer counts; ten silent seconds fail.
  QTest::mouseClick(section.testButton(), Qt::LeftButton);
  EXPECT_EQ(section.status(), KeyTestStatus::waiting);
  advance(10);
  EXPECT_EQ(section.status(), KeyTestStatus::waiting);
  advance(1);
  EXPECT_EQ(section.status(), KeyTestStatus::failure);
  // A late press still turns it into success, and dictates.
  press();
  EXPECT_EQ(section.status(), KeyTestStatus::success);
  EXPECT_EQ(recorder().starts, 2);
}

// The key page's hint after a failed test stands on the window's dark blue
// in a light colour, whatever the desktop's own appearance.
TEST_F(WelcomeTest, TheKeyHintAfterAFailedTestIsReadableOnTheDarkWindow) {
  ASSERT_TRUE(tapStarted());
  for (AppLanguage language : {AppLanguage::en, AppLanguage::de}) {
    InterfaceLanguage shown(language);
    WelcomeWindow window(context, 2, [](bool) {});
    window.show();
    KeyCheckSection* section = nullptr;
    for (QWidget* widget : window.findChildren<QWidget*>())
      if (auto* found = dynamic_cast<KeyCheckSection*>(widget)) section = found;
    ASSERT_NE(section, nullptr);
    QTest::mouseClick(section->testButton(), Qt::LeftButton);
    advance(11);
    ASSERT_EQ(section->status(), KeyTestStatus::failure);
    const std::string start = language == AppLanguage::en ? "External keyboards" : localized("External keyboards often don't send fn to the computer. In that case choose the right Alt key as dictation key under Settings › Keyboard.").substr(0, 10);
    QLabel* hint = nullptr;
    for (QLabel* label : section->findChildren<QLabel*>())
      if (label->isVisible() && label->text().toStdString().rfind(start, 0) == 0) hint = label;
    ASSERT_NE(hint, nullptr);
    const QColor text = hint->palette().color(QPalette::WindowText);
    const QColor background(5, 11, 31);
    const auto luminance = [](const QColor& c) {
      const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
      return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double contrast = (luminance(text) + 0.05) / (luminance(background) + 0.05);
    EXPECT_GE(contrast, 4.5) << text.name().toStdString();
  }
}

// Every text of the welcome window stands in a light colour on its navy,
// whatever palette the desktop hands the program: a caption made before it
// had its place takes the window's colours, not the system's. The key page's
// hint on the Fn key's unknown use shows on every first start without a
// desktop that tells it.
TEST_F(WelcomeTest, EveryLabelReadsOnTheNavyWindowUnderEitherSystemPalette) {
  InterfaceLanguage english(AppLanguage::en);
  conflicts.conflicts = {unknownFnUse()};
  state->refreshKeyConflicts();
  ASSERT_TRUE(tapStarted());
  probe.microphone = MicrophoneAuthorization::denied;
  probe.accessibility = false;
  state->setSpeechModel(ModelState::failed("No internet connection.", "Without the download: put it there."));
  state->setCleanupModel(ModelState::failed("The model server could not deliver the models."));
  const QString hintText =
      QString::fromStdString(localized("Check in your desktop's keyboard settings that Fn and Right Ctrl start no other action."));
  const auto luminance = [](const QColor& c) {
    const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const auto contrast = [&](const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
  };
  const auto over = [](const QColor& top, const QColor& below) {
    const double a = top.alphaF();
    return QColor::fromRgbF(top.redF() * a + below.redF() * (1 - a), top.greenF() * a + below.greenF() * (1 - a),
                            top.blueF() * a + below.blueF() * (1 - a));
  };
  for (const Appearance system : {Appearance::light, Appearance::dark}) {
    SCOPED_TRACE(system == Appearance::light ? "light system palette" : "dark system palette");
    applyAppearance(system);
    for (int step = 0; step < kWelcomePages; ++step) {
      SCOPED_TRACE(step);
      WelcomeWindow window(context, step, [](bool) {});
      window.setReducedMotion(true);
      window.show();
      // Rows built while the page is shown appear once the queued show has run.
      QApplication::processEvents();
      // The navy and the fields' lighter navy the texts stand on.
      const std::vector<QColor> grounds = {window.palette().color(QPalette::Window),
                                           window.palette().color(QPalette::Base)};
      bool hintShown = false;
      for (QLabel* label : window.findChildren<QLabel*>()) {
        if (!label->isVisibleTo(&window) || label->text().isEmpty()) continue;
        hintShown = hintShown || label->text() == hintText;
        const QColor text = label->palette().color(QPalette::WindowText);
        for (const QColor& ground : grounds)
          EXPECT_GE(contrast(over(text, ground), ground), 4.5)
              << label->text().toStdString() << " in " << text.name(QColor::HexArgb).toStdString() << " on "
              << ground.name().toStdString();
      }
      if (step == 2) EXPECT_TRUE(hintShown) << "the key page shows the hint";
    }
  }
  applyAppearance(Appearance::light);
}

// The window keeps one height from the first page to the last, in both
// languages, also with the longest pages (every right missing, both models
// failed with their help): it does not jump as the user moves on.
TEST_F(WelcomeTest, TheWindowKeepsOneHeightOnEveryPage) {
  conflicts.conflicts = {unknownFnUse()};
  state->refreshKeyConflicts();
  ASSERT_TRUE(tapStarted());
  probe.microphone = MicrophoneAuthorization::denied;
  probe.accessibility = false;
  for (AppLanguage language : {AppLanguage::en, AppLanguage::de}) {
    InterfaceLanguage shown(language);
    const std::string offline = localized(
        "No internet connection. Talvenor downloads the models once; after that it works offline. Already "
        "downloaded files are kept.");
    state->setSpeechModel(ModelState::failed(
        offline, localizedFormat("Without the download: put %@ into %@ or into a Hugging Face cache. A copy in the "
                                 "folder is checked with the model server once; a copy in the cache is checked "
                                 "without it.",
                                 {"parakeet-tdt-0.6b-v3-f16.bin", "/home/anna/.local/share/Talvenor/Models"})));
    state->setCleanupModel(ModelState::failed(offline));
    WelcomeWindow window(context, 0, [](bool) {});
    window.setReducedMotion(true);
    window.show();
    std::vector<int> heights;
    for (int step = 0; step < kWelcomePages; ++step) {
      while (window.step() < step) window.move(+1);
      if (step == 1) {
        // The access rows fill in once the sound server answered.
        QPushButton* restart = nullptr;
        ASSERT_TRUE(until([&] {
          for (auto* button : window.findChildren<QPushButton*>())
            if (button->text() == QString::fromStdString(localized("Restart Talvenor")) && button->isVisibleTo(&window))
              restart = button;
          return restart != nullptr;
        }));
      }
      QApplication::processEvents();
      QApplication::processEvents();
      heights.push_back(window.height());
    }
    EXPECT_EQ(std::set<int>(heights.begin(), heights.end()).size(), 1u) << ::testing::PrintToString(heights);
    EXPECT_GE(window.height(), 540);
  }
}

// On every page of the welcome window, with the key check waiting on the
// key page, a held press records and is handed on for processing.
TEST_F(WelcomeTest, PressesDictateOnEveryPageOfTheWelcomeWindow) {
  ASSERT_TRUE(tapStarted());
  WelcomeWindow window(context, 0, [](bool) {});
  window.show();
  for (int step = 0; step <= 3; ++step) {
    SCOPED_TRACE(step);
    while (window.step() < step) window.move(+1);
    ASSERT_EQ(window.step(), step);
    if (step == 2) {
      KeyCheckSection* check = nullptr;
      for (auto* widget : window.findChildren<QWidget*>())
        if (auto* section = dynamic_cast<KeyCheckSection*>(widget); section && section->isVisible()) check = section;
      ASSERT_NE(check, nullptr);
      QTest::mouseClick(check->testButton(), Qt::LeftButton);
      ASSERT_EQ(check->status(), KeyTestStatus::waiting);
    }
    const int starts = recorder().starts;
    const size_t handed = processed.size();
    press();
    EXPECT_EQ(recorder().starts, starts + 1);
    EXPECT_TRUE(state->phase().isRecording()) << describe(state->phase());
    advance(0.6);
    release(0.6);
    EXPECT_EQ(processed.size(), handed + 1);
    state->setPhase(Phase::idle());
    advance(1);
  }
}

// "Open Keyboard settings" on a desktop without a keyboard settings program
// says so; where one opens, nothing more is shown.
TEST_F(WelcomeTest, KeyboardSettingsThatCannotBeOpenedSaySo) {
  InterfaceLanguage english(AppLanguage::en);
  conflicts.conflicts = {KeyConflict{"fn-shortcut", "Fn", "", KeyConflict::Severity::warning, std::nullopt}};
  state->refreshKeyConflicts();
  KeyCheckSection section(context, true);
  section.show();
  ASSERT_TRUE(visible(section.keyboardSettingsButton()));
  EXPECT_FALSE(visible(section.noKeyboardSettingsLabel()));
  struct Case {
    bool installed;
    bool saysSo;
  };
  for (const Case& c : {Case{false, true}, Case{true, false}}) {
    desktop.hasSettingsPage = c.installed;
    desktop.opened.clear();
    QTest::mouseClick(section.keyboardSettingsButton(), Qt::LeftButton);
    EXPECT_EQ(desktop.opened, std::vector<std::string>{"Keyboard"});
    EXPECT_EQ(visible(section.noKeyboardSettingsLabel()), c.saysSo) << c.installed;
  }
  EXPECT_NE(section.noKeyboardSettingsLabel()->text().indexOf("No keyboard settings program"), -1);
}

TEST_F(WelcomeTest, TestButtonNeedsTheKeyWatch) {
  KeyCheckSection section(context, true);
  section.show();
  EXPECT_FALSE(state->hotkeyActive());
  EXPECT_FALSE(section.testButton()->isEnabled());
  ASSERT_TRUE(tapStarted());
  EXPECT_TRUE(section.testButton()->isEnabled());
}

TEST_F(WelcomeTest, TryAgainRetriesOnlyTheModelThatFailed) {
  state->setSpeechModel(ModelState::failed("The model server is not answering."));
  state->setCleanupModel(ModelState::ready());
  ModelSection section(context, false, true);
  section.show();
  ASSERT_TRUE(visible(section.speechRow().retry));
  EXPECT_FALSE(visible(section.cleanupRow().retry));
  const int speechLoads = factory.speech->loads;
  const int localLoads = factory.local->loads;
  QTest::mouseClick(section.speechRow().retry, Qt::LeftButton);
  queue.runReady();
  EXPECT_EQ(factory.speech->loads, speechLoads + 1);
  EXPECT_EQ(factory.local->loads, localLoads);
}

TEST_F(WelcomeTest, AFailedDownloadSaysWhichFilesToFetchAndWhereTheyGo) {
  state->setSpeechModel(ModelState::failed("No internet connection.", "Without the download: put these files there."));
  state->setCleanupModel(ModelState::failed("The model server could not deliver the models."));
  ModelSection section(context, true, false);
  section.show();
  ASSERT_TRUE(visible(section.speechRow().help));
  EXPECT_EQ(section.speechRow().help->text(), "Without the download: put these files there.");
  EXPECT_FALSE(visible(section.cleanupRow().help)) << "no help where none was given";
  state->setSpeechModel(ModelState::ready());
  EXPECT_FALSE(visible(section.speechRow().help));
}

// The model section after a download failed without a network, as the
// welcome window and the AI page show it (scripts/snapshots.sh keeps them).
TEST_F(WelcomeTest, ModelPicturesOfAFailedDownload) {
  usePictureLanguageAndAppearance();
  const std::string offline = localized(
      "No internet connection. Talvenor downloads the models once; after that it works offline. Already downloaded "
      "files are kept.");
  auto help = [](const std::string& files, const std::string& folder) {
    return localizedFormat(
        "Without the download: put %@ into %@ or into a Hugging Face cache. A copy in the folder is checked with the "
        "model server once; a copy in the cache is checked without it.",
        {files, folder});
  };
  state->store().setCleanupBackend(CleanupBackend::mlxSmall);
  state->setSpeechModel(ModelState::failed(
      offline, help(localizedFormat("%@ from %@", {"parakeet-tdt-0.6b-v3-f16.bin", "ggml-org/parakeet-GGUF"}) +
                        localized(" and ") +
                        localizedFormat("%@ from %@", {"ggml-silero-v5.1.2.bin", "ggml-org/whisper-vad"}),
                    "/home/anna/.local/share/Talvenor/Models")));
  // The compact model's own folder, where its file is looked for.
  state->setCleanupModel(ModelState::failed(
      offline, help(localizedFormat("%@ from %@", {"Qwen3-1.7B-Q4_K_M.gguf", "ggml-org/Qwen3-1.7B-GGUF"}),
                    "/home/anna/.local/share/Talvenor/Models/mlx/ggml-org/Qwen3-1.7B-GGUF/main")));
  {
    ModelSection section(context, true, false);
    section.setMemoryGigabytes(8);
    section.resize(560, 10);
    section.show();
    // As tall as its wrapped lines need at that width.
    section.resize(560, section.layout()->totalHeightForWidth(560));
    ASSERT_TRUE(visible(section.speechRow().help));
    widgetPicture(section, "models-ai-page-offline");
  }
  // The welcome window shows it on its last page, on its navy.
  WelcomeWindow window(context, kWelcomePages - 1, [](bool) {});
  window.setReducedMotion(true);
  window.show();
  ModelSection* section = nullptr;
  for (QWidget* widget : window.findChildren<QWidget*>())
    if (auto* found = dynamic_cast<ModelSection*>(widget)) section = found;
  ASSERT_NE(section, nullptr);
  section->setMemoryGigabytes(8);
  ASSERT_TRUE(visible(section->speechRow().help));
  widgetPicture(window, "models-welcome-offline");
  setInterfaceLanguage(AppLanguage::en);
}

// The large clean-up model could not be fetched while the compact one lies
// on this computer: the row offers it, and taking it loads that one.
TEST_F(WelcomeTest, AFailedLargeModelOffersTheCompactModelOnThisComputer) {
  InterfaceLanguage english(AppLanguage::en);
  std::vector<CleanupBackend> asked;
  bool compactHere = true;
  context.modelOnComputer = [&](CleanupBackend backend) {
    asked.push_back(backend);
    return compactHere;
  };
  state->store().setCleanupBackend(CleanupBackend::mlx);
  state->setCleanupModel(ModelState::failed("No internet connection."));
  ModelSection section(context, true, false);
  section.show();
  ASSERT_TRUE(visible(section.cleanupRow().offer));
  EXPECT_EQ(section.cleanupRow().offer->text(), "Use Veltro Kompakt, which is on this computer");
  EXPECT_TRUE(std::all_of(asked.begin(), asked.end(), [](CleanupBackend b) { return b == CleanupBackend::mlxSmall; }));
  EXPECT_TRUE(visible(section.cleanupRow().retry)) << "trying the large model again stays possible";

  const int localLoads = factory.local->loads;
  QTest::mouseClick(section.cleanupRow().offer, Qt::LeftButton);
  queue.runReady();
  EXPECT_EQ(state->store().cleanupBackend(), CleanupBackend::mlxSmall);
  EXPECT_GT(factory.local->loads, localLoads) << "the compact model is loaded";
  state->setCleanupModel(ModelState::failed("No internet connection."));
  EXPECT_FALSE(visible(section.cleanupRow().offer)) << "the compact model itself failed: nothing else to offer";

  // Not on this computer, or the large model loading: no offer.
  compactHere = false;
  state->store().setCleanupBackend(CleanupBackend::mlx);
  state->setCleanupModel(ModelState::failed("No internet connection."));
  EXPECT_FALSE(visible(section.cleanupRow().offer));
  compactHere = true;
  state->setCleanupModel(ModelState::loading(0.3));
  EXPECT_FALSE(visible(section.cleanupRow().offer));
}

TEST_F(WelcomeTest, ModelRowsFollowProgressAndTheSwitchStoresTheRecommendation) {
  InterfaceLanguage english(AppLanguage::en);
  state->store().setCleanupBackend(CleanupBackend::mlx);
  ModelSection section(context, false, true);
  section.setMemoryGigabytes(8);
  section.show();
  state->setSpeechModel(ModelState::loading(0.425));
  EXPECT_EQ(section.speechRow().status->text(), "Loading … 42 %");
  ASSERT_TRUE(visible(section.hint()));
  EXPECT_EQ(section.switchButton()->text(), "Switch to Veltro Kompakt");
  QTest::mouseClick(section.switchButton(), Qt::LeftButton);
  EXPECT_EQ(state->store().cleanupBackend(), CleanupBackend::mlxSmall);
  EXPECT_FALSE(visible(section.hint()));
  state->store().setCleanupBackend(CleanupBackend::off);
  EXPECT_FALSE(visible(section.cleanupRow().row));
}

TEST_F(WelcomeTest, NavigationAndFinishing) {
  context.settings = &settings;
  std::vector<bool> done;
  WelcomeWindow window(context, -2, [&](bool tour) { done.push_back(tour); });
  window.show();
  EXPECT_EQ(window.step(), 0);
  EXPECT_FALSE(window.backButton()->isVisible());
  EXPECT_FALSE(window.backButton()->isEnabled());
  QTest::keyClick(&window, Qt::Key_Return);
  EXPECT_EQ(window.step(), 1);
  // Continue works with nothing granted.
  probe.microphone = MicrophoneAuthorization::denied;
  QTest::mouseClick(window.forwardButton(), Qt::LeftButton);
  EXPECT_EQ(window.step(), 2);
  ASSERT_NE(window.keyPicker(), nullptr);
  window.keyPicker()->setCurrentIndex(window.keyPicker()->findData(static_cast<int>(TriggerKey::rightOption)));
  EXPECT_EQ(state->store().triggerKey(), TriggerKey::rightOption);
  QTest::keyClick(&window, Qt::Key_Return);
  EXPECT_EQ(window.step(), 3);
  EXPECT_FALSE(window.practiceButton()->isEnabled());
  ASSERT_TRUE(tapStarted());
  EXPECT_TRUE(window.practiceButton()->isEnabled()) << "speech ready and the key watched";
  state->setSpeechModel(ModelState::loading(0.5));
  EXPECT_FALSE(window.practiceButton()->isEnabled());
  state->setSpeechModel(ModelState::ready());

  QTest::mouseClick(window.backButton(), Qt::LeftButton);
  EXPECT_EQ(window.step(), 2);
  window.move(+1);
  ASSERT_NE(window.loginSwitch(), nullptr);
  EXPECT_TRUE(window.loginSwitch()->isChecked());
  EXPECT_FALSE(settings.readBool(kWelcomeFinishedKey).present());
  QTest::mouseClick(window.doneButton(), Qt::LeftButton);
  ASSERT_EQ(done, std::vector<bool>{false});
  EXPECT_TRUE(settings.readBool(kWelcomeFinishedKey).valueOr(false)) << "the next start knows the welcome was seen";
  EXPECT_EQ(loginItem.status(), LoginItemStatus::enabled);
  QTest::mouseClick(window.practiceButton(), Qt::LeftButton);
  EXPECT_EQ(done, (std::vector<bool>{false, true}));
}

TEST_F(WelcomeTest, TheCloseButtonRegistersNothingAndTheWindowComesBackAsLeft) {
  std::vector<bool> done;
  WelcomeWindowController controller(context, [&](bool tour) { done.push_back(tour); });
  controller.show(2);
  ASSERT_NE(controller.window(), nullptr);
  controller.window()->move(+1);
  // The user drags it aside; closed and shown again it stays there.
  const QPoint centred = controller.window()->pos();
  const QPoint aside = centred + QPoint(-37, 29);
  controller.window()->QWidget::move(aside);
  controller.window()->close();
  EXPECT_TRUE(done.empty());
  EXPECT_EQ(loginItem.status(), LoginItemStatus::notRegistered);
  controller.show(0);
  EXPECT_EQ(controller.window()->step(), 3) << "the start page of a later show is ignored";
  EXPECT_EQ(controller.window()->pos(), aside) << "not centred again";
}

TEST_F(WelcomeTest, PressesKickTheWavesAndReducedMotionStopsThem) {
  WelcomeWindow window(context, 2, [](bool) {});
  window.show();
  WelcomeBackground* background = window.background();
  background->setAnimated(true);
  EXPECT_TRUE(background->running());
  background->setAnimated(false);
  EXPECT_FALSE(background->running());
  EXPECT_DOUBLE_EQ(background->frameTime(), 0);
  background->setAnimated(true);
  window.hide();
  EXPECT_FALSE(background->running()) << "hidden, no frames are drawn";
}

// Each frame repaints only the rows its waves and the previous frame's
// waves cross; after a swell settles, what is on screen equals a frame drawn
// whole, at either pixel ratio.
TEST(WaveCanvasTest, FramesDrawnThroughTheirExtentsLeaveNoTrail) {
  ensureApp();
  const QSizeF size(680, 540);
  for (double ratio : {1.0, 2.0}) {
    auto image = [&] {
      QImage target((size * ratio).toSize(), QImage::Format_RGB32);
      target.setDevicePixelRatio(ratio);
      return target;
    };
    WaveCanvas canvas;
    canvas.setSize(size, ratio);
    QImage screen = image();
    double t = 1000;
    {
      QPainter painter(&screen);
      canvas.paint(painter, QRect(QPoint(0, 0), size.toSize()), t, waveBoost(0.0));
    }
    QRectF last = WelcomeBackground::waveBand(size);
    const double frame = 1 / WelcomeBackground::kFramesPerSecond;
    for (double age = frame; age < 3.5; age += frame) {
      t += frame;
      const double boost = waveBoost(age);
      const QRectF extent = WelcomeBackground::waveExtent(size, boost);
      EXPECT_TRUE(extent.height() <= last.height() + 1e-9) << "a settling swell never needs more rows";
      QPainter painter(&screen);
      canvas.paint(painter, (extent | last).toAlignedRect(), t, boost);
      last = extent;
    }
    QImage whole = image();
    {
      QPainter painter(&whole);
      canvas.paint(painter, QRect(QPoint(0, 0), size.toSize()), t, 1.0);
    }
    EXPECT_TRUE(screen == whole) << "pixel ratio " << ratio;
    // At rest the waves need well under the rows a swell takes.
    EXPECT_LT(WelcomeBackground::waveExtent(size, 1.0).height(), 0.7 * WelcomeBackground::waveBand(size).height());
  }
}

// The microphone's advice arrives with the sound server's first answer,
// after the page was laid out: the row grows to show all of its lines.
TEST_F(WelcomeTest, AdviceThatArrivesLaterIsShownWhole) {
  InterfaceLanguage english(AppLanguage::en);
  probe.microphone = MicrophoneAuthorization::notDetermined;
  PermissionsPage page(context);
  page.resize(700, 680);
  page.show();
  PermissionsSection* section = page.section();
  ASSERT_NE(section, nullptr);
  QLabel* advice = nullptr;
  ASSERT_TRUE(until([&] {
    for (QLabel* label : section->findChildren<QLabel*>())
      if (label->isVisible() && label->text().startsWith("Talvenor finds no sound input")) advice = label;
    return advice != nullptr;
  }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return advice->height() >= advice->heightForWidth(advice->width()); }, 5000))
      << advice->height() << " < " << advice->heightForWidth(advice->width());
  EXPECT_GT(advice->heightForWidth(advice->width()), advice->fontMetrics().height() * 3 / 2) << "two lines or more";
}

TEST_F(WelcomeTest, ThePermissionsPageNamesItselfOnceTheWelcomeSectionKeepsItsTitle) {
  InterfaceLanguage english(AppLanguage::en);
  PermissionsPage page(context);
  page.show();
  int named = 0;
  for (QLabel* label : page.findChildren<QLabel*>())
    if (label->isVisibleTo(&page) && label->text() == "Permissions") ++named;
  EXPECT_EQ(named, 1) << "the page header alone";
  PermissionsSection section(context, false);
  ASSERT_NE(section.findChild<QGroupBox*>(), nullptr);
  EXPECT_EQ(section.findChild<QGroupBox*>()->title(), "Permissions");
}

TEST(MotionTest, SpringsStartAtRestAndEndExactlyAtOne) {
  for (Spring spring : {Spring::page, Spring::entrance, Spring::symbol, Spring::indicator}) {
    const QEasingCurve curve = springCurve(spring);
    EXPECT_DOUBLE_EQ(curve.valueForProgress(0), 0);
    EXPECT_DOUBLE_EQ(curve.valueForProgress(1), 1);
    // Settled before the end: no jump in the last frame.
    EXPECT_NEAR(curve.valueForProgress(0.999), 1, 0.01);
  }
  // A damping below 1 overshoots a little; 1 never does.
  double most = 0;
  for (int i = 0; i <= 100; ++i) most = std::max(most, springCurve(Spring::entrance).valueForProgress(i / 100.0));
  EXPECT_GT(most, 1.01);
  EXPECT_LT(most, 1.1);
  for (int i = 1; i <= 100; ++i)
    EXPECT_GE(springCurve(Spring::symbol).valueForProgress(i / 100.0),
              springCurve(Spring::symbol).valueForProgress((i - 1) / 100.0));
}

// With motion, the new page comes in from the trailing edge going forward
// and from the leading edge going back, the old page's picture leaves the
// other way; at the end only the live page is left, where its layout puts it.
TEST_F(WelcomeTest, PagesSlideAndFadeAndEndInPlace) {
  WelcomeWindow window(context, 1, [](bool) {});
  window.setReducedMotion(false);
  window.show();
  for (int delta : {+1, -1}) {
    window.move(delta);
    QVariantAnimation* change = window.pageAnimation();
    ASSERT_NE(change, nullptr);
    ASSERT_NE(window.afterimage(), nullptr);
    change->pause();
    change->setCurrentTime(change->duration() / 4);
    auto* effect = dynamic_cast<MotionEffect*>(window.page()->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->offset().x() > 0, delta > 0) << "the new page comes from the side it moves towards";
    EXPECT_EQ(window.afterimage()->offset().x() < 0, delta > 0) << "the old page leaves the other way";
    EXPECT_GT(effect->opacity(), 0);
    EXPECT_LT(effect->opacity(), 1);
    EXPECT_NEAR(window.afterimage()->opacity() + effect->opacity(), 1, 1e-9);
    if (delta < 0) {
      // The key page's picture is clear below its sections: the waves show through.
      const QImage picture = window.afterimage()->picture().toImage();
      EXPECT_EQ(picture.pixelColor(picture.width() / 2, picture.height() - 4).alpha(), 0);
    }
    // A further change ends this one first.
    window.move(delta);
    window.finishAnimations();
    EXPECT_EQ(window.pageAnimation(), nullptr);
    EXPECT_EQ(window.afterimage(), nullptr);
    EXPECT_EQ(window.page()->graphicsEffect(), nullptr);
    EXPECT_TRUE(window.page()->isVisible());
    window.move(-delta);
    window.finishAnimations();
  }
  EXPECT_EQ(window.page()->geometry().topLeft(), QPoint(0, 0));
}

// The introduction enters after a pause: the logo grows from 0.6, all of it
// fades in; it plays again on coming back to page 0.
TEST_F(WelcomeTest, TheIntroductionEntersWheneverItIsShown) {
  WelcomeWindow window(context, 0, [](bool) {});
  window.setReducedMotion(false);
  window.show();
  ASSERT_NE(window.entrance(), nullptr);
  window.entrance()->pause();
  window.entrance()->setCurrentTime(50);  // still in the pause
  EXPECT_EQ(window.logo()->opacity(), 0);
  EXPECT_DOUBLE_EQ(window.logo()->scale(), 0.6);
  window.entrance()->setCurrentTime(400);
  EXPECT_GT(window.logo()->opacity(), 0);
  EXPECT_GT(window.logo()->scale(), 0.6);
  window.finishAnimations();
  EXPECT_EQ(window.entrance(), nullptr);
  EXPECT_EQ(window.logo()->opacity(), 1);
  EXPECT_EQ(window.logo()->scale(), 1);
  for (QWidget* w : window.page()->findChildren<QWidget*>()) EXPECT_EQ(w->graphicsEffect(), nullptr);

  window.move(+1);
  window.finishAnimations();
  window.move(-1);
  EXPECT_NE(window.entrance(), nullptr) << "back on page 0 it plays again";
  window.finishAnimations();
  EXPECT_EQ(window.logo()->opacity(), 1);
}

// When the desktop asks for reduced motion nothing moves: pages cross-fade
// in 0.2 s, the introduction only fades in, the waves stand still.
TEST_F(WelcomeTest, WithReducedMotionPagesAndIntroductionOnlyFade) {
  WelcomeWindow window(context, 0, [](bool) {});
  window.setReducedMotion(true);
  window.show();
  ASSERT_NE(window.entrance(), nullptr);
  window.entrance()->pause();
  window.entrance()->setCurrentTime(100 + 150);
  EXPECT_GT(window.logo()->opacity(), 0);
  EXPECT_LT(window.logo()->opacity(), 1);
  EXPECT_EQ(window.logo()->scale(), 1) << "no growing";
  for (QWidget* w : window.page()->findChildren<QWidget*>())
    if (auto* effect = dynamic_cast<MotionEffect*>(w->graphicsEffect())) EXPECT_TRUE(effect->offset().isNull());
  window.finishAnimations();
  EXPECT_EQ(window.logo()->opacity(), 1);

  QTest::keyClick(&window, Qt::Key_Return);
  EXPECT_EQ(window.step(), 1);
  QVariantAnimation* change = window.pageAnimation();
  ASSERT_NE(change, nullptr);
  EXPECT_EQ(change->duration(), 200);
  change->pause();
  change->setCurrentTime(100);
  auto* effect = dynamic_cast<MotionEffect*>(window.page()->graphicsEffect());
  ASSERT_NE(effect, nullptr);
  EXPECT_TRUE(effect->offset().isNull()) << "no sliding";
  EXPECT_TRUE(window.afterimage()->offset().isNull());
  EXPECT_GT(effect->opacity(), 0);
  EXPECT_LT(effect->opacity(), 1);
  window.finishAnimations();
  EXPECT_EQ(window.pageAnimation(), nullptr);
  EXPECT_EQ(window.afterimage(), nullptr);
  EXPECT_EQ(window.page()->graphicsEffect(), nullptr);
  EXPECT_FALSE(window.background()->running());

  // A right that arrives swaps its symbol at once, or with motion in a swap.
  for (bool motion : {false, true}) {
    StatusSymbol symbol;
    symbol.setAnimatesChanges(motion);
    symbol.show();
    symbol.setSymbol("circle", std::nullopt);
    EXPECT_EQ(symbol.swap(), nullptr) << "the first symbol just appears";
    symbol.setSymbol("checkmark.circle.fill", Tint::green);
    EXPECT_EQ(symbol.swap() != nullptr, motion);
    if (symbol.swap()) symbol.swap()->setCurrentTime(symbol.swap()->duration());
    EXPECT_EQ(symbol.swap(), nullptr);
    EXPECT_EQ(symbol.symbol(), "checkmark.circle.fill");
  }
}

// Every text a page shows has its German.
// The access page with every right missing, in German, the longest texts:
// its last buttons are within the page, nothing is left below a cut.
TEST_F(WelcomeTest, TheAccessPageIsWholeWithEveryAdviceInGerman) {
  InterfaceLanguage german(AppLanguage::de);
  probe.microphone = MicrophoneAuthorization::denied;
  probe.accessibility = false;
  WelcomeWindow window(context, 1, [](bool) {});
  window.show();
  auto* scroll = window.findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  QPushButton* restart = nullptr;
  for (auto* button : window.findChildren<QPushButton*>())
    if (button->text() == QString::fromStdString(localized("Restart Talvenor"))) restart = button;
  ASSERT_NE(restart, nullptr);
  auto bottomOf = [&](QWidget* w) { return w->mapTo(scroll->viewport(), QPoint(0, w->height())).y(); };
  EXPECT_TRUE(until([&] {
    return restart->isVisibleTo(&window) && scroll->verticalScrollBar()->maximum() == 0 &&
           bottomOf(restart) <= scroll->viewport()->height();
  })) << "hidden below the page: " << scroll->verticalScrollBar()->maximum() << " px, the last button ends at "
      << bottomOf(restart) << " of " << scroll->viewport()->height();
  if (const QScreen* screen = window.screen()) EXPECT_LE(window.height(), screen->availableGeometry().height());
  EXPECT_GE(window.height(), 540) << "never smaller than its usual size";
}

TEST_F(WelcomeTest, EveryPageInGermanShowsNoEnglish) {
  InterfaceLanguage german(AppLanguage::de);
  probe.microphone = MicrophoneAuthorization::denied;
  probe.accessibility = false;
  state->setSpeechModel(ModelState::failed("x"));
  for (int step = 0; step < kWelcomePages; ++step) {
    WelcomeWindow window(context, step, [](bool) {});
    window.show();
    for (QWidget* w : window.findChildren<QWidget*>()) {
      if (!w->isVisibleTo(&window)) continue;
      QString text;
      if (auto* label = qobject_cast<QLabel*>(w)) text = label->text();
      if (auto* button = qobject_cast<QAbstractButton*>(w)) text = button->text();
      if (text.isEmpty() || text == "x") continue;
      const std::string english = text.toStdString();
      const auto& table = germanTable();
      EXPECT_EQ(table.find(english), table.end()) << "step " << step << ": " << english;
      for (const char* word : {"Allow", "Continue", "Microphone", "Test key", "Loading", "Repair", "Restart"})
        EXPECT_EQ(english.find(word), std::string::npos) << "step " << step << ": " << english;
    }
  }
  PermissionsPage page(context);
  page.show();
  for (QLabel* label : page.findChildren<QLabel*>())
    EXPECT_EQ(germanTable().find(label->text().toStdString()), germanTable().end()) << label->text().toStdString();
}

}  // namespace
}  // namespace talvenor::testing
