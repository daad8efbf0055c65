// The shortcut recorder on Qt's offscreen platform, with the real settings
// store and the shortcut center over a fake grabber.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "core/base/localization.h"
#include "input/shortcut_recorder.h"
#include "platform/keys/fake_key_source.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "shortcut_recorder_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

class RecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setInterfaceLanguage(AppLanguage::en);
    center.setOnAction([this](ShortcutAction a) { performed.push_back(a); });
    center.apply(store->shortcuts());
    window.show();
  }
  void TearDown() override { setInterfaceLanguage(AppLanguage::en); }

  ShortcutRecorder& recorderFor(ShortcutAction action) {
    auto* recorder = new ShortcutRecorder(center, storedShortcutBinding(*store, center, action),
                                          suggestedShortcut(action), &window);
    recorder->show();
    return *recorder;
  }
  void key(ShortcutRecorder& recorder, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(recorder.button(), key, modifiers);
  }
  std::optional<KeyShortcut> stored(ShortcutAction action) {
    auto it = store->shortcuts().find(action);
    return it == store->shortcuts().end() ? std::nullopt : std::optional(it->second);
  }

  QApplication& application = app();
  testing::TempHome home;
  SettingsFile settings{SettingsFile::defaultPath()};
  std::unique_ptr<PersonalizationStore> store =
      std::make_unique<PersonalizationStore>(settings, home.path() / "data");
  ManualQueue queue;
  std::shared_ptr<FakeShortcutGrabber::Probe> grabber = std::make_shared<FakeShortcutGrabber::Probe>();
  GlobalShortcutCenter center{queue, [this] { return std::make_unique<FakeShortcutGrabber>(grabber); }};
  std::vector<ShortcutAction> performed;
  QWidget window;
};

TEST_F(RecorderTest, RecordsACombinationStoresItInTheFileFormatAndRestoresTheShortcuts) {
  ShortcutRecorder& recorder = recorderFor(ShortcutAction::toggleHandsFree);
  EXPECT_EQ(recorder.button()->text(), "e.g. Ctrl+Alt+F");
  EXPECT_EQ(recorder.button()->toolTip(), "Click to record a shortcut");
  EXPECT_FALSE(recorder.removeButton()->isVisible());

  QTest::mouseClick(recorder.button(), Qt::LeftButton);
  ASSERT_TRUE(recorder.isRecording());
  EXPECT_TRUE(center.isSuspended());
  EXPECT_EQ(recorder.button()->text(), "Press keys …");
  EXPECT_EQ(recorder.button()->toolTip(), "Press the combination, ⌫ removes it, Esc cancels");

  key(recorder, Qt::Key_Control, Qt::ControlModifier);  // a modifier alone begins the combination
  EXPECT_TRUE(recorder.isRecording());
  key(recorder, Qt::Key_K, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_FALSE(center.isSuspended());
  EXPECT_EQ(stored(ShortcutAction::toggleHandsFree), (KeyShortcut{40, 0x900, "K"}));
  EXPECT_EQ(recorder.button()->text(), "Ctrl+Alt+K");
  EXPECT_TRUE(recorder.removeButton()->isVisible());
  EXPECT_EQ(grabber->grabbed.at(5), (KeyChord{KEY_K, 'k', KeyChord::kCtrl | KeyChord::kAlt}));

  // The settings file holds the alternating array of the stored form ...
  SettingsFile reread(SettingsFile::defaultPath());
  EXPECT_EQ(reread.readJson("shortcuts"),
            nlohmann::json::parse(R"(["toggleHandsFree", {"keyCode": 40, "modifiers": 2304, "key": "K"}])"));
  // ... which the next start reads back as the same map.
  PersonalizationStore next(reread, home.path() / "data");
  EXPECT_EQ(next.shortcuts(), store->shortcuts());

  grabber->press({KEY_K, 0, KeyChord::kCtrl | KeyChord::kAlt});
  queue.runReady();
  EXPECT_EQ(performed, std::vector<ShortcutAction>{ShortcutAction::toggleHandsFree});
}

TEST_F(RecorderTest, ALetterAloneBeepsAndKeepsRecordingAFunctionKeyAloneIsTaken) {
  ShortcutRecorder& recorder = recorderFor(ShortcutAction::quickHistory);
  recorder.startRecording();
  key(recorder, Qt::Key_K);
  EXPECT_TRUE(recorder.isRecording());
  key(recorder, Qt::Key_K, Qt::ShiftModifier);
  EXPECT_TRUE(recorder.isRecording()) << "Shift alone does not make a combination";
  key(recorder, Qt::Key_K, Qt::MetaModifier | Qt::ControlModifier);
  EXPECT_TRUE(recorder.isRecording()) << "Super belongs to the desktop";
  EXPECT_FALSE(stored(ShortcutAction::quickHistory));
  key(recorder, Qt::Key_F6);
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_EQ(stored(ShortcutAction::quickHistory), (KeyShortcut{97, 0, "F6"}));
  EXPECT_EQ(recorder.button()->text(), "F6");
}

TEST_F(RecorderTest, EscapeKeepsTheCombinationDeleteRemovesIt) {
  store->setShortcuts({{ShortcutAction::pasteLast, {9, 0x900, "V"}}});
  center.apply(store->shortcuts());
  ShortcutRecorder& recorder = recorderFor(ShortcutAction::pasteLast);
  EXPECT_EQ(recorder.button()->text(), "Ctrl+Alt+V");
  recorder.startRecording();
  EXPECT_TRUE(grabber->grabbed.empty()) << "suspended while recording";
  key(recorder, Qt::Key_Escape);
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_EQ(stored(ShortcutAction::pasteLast), (KeyShortcut{9, 0x900, "V"}));
  EXPECT_EQ(grabber->grabbed.size(), 1u) << "registered again";

  for (Qt::Key removing : {Qt::Key_Backspace, Qt::Key_Delete}) {
    store->setShortcuts({{ShortcutAction::pasteLast, {9, 0x900, "V"}}});
    recorder.refresh();
    recorder.startRecording();
    key(recorder, removing);
    EXPECT_FALSE(recorder.isRecording());
    EXPECT_FALSE(stored(ShortcutAction::pasteLast));
    EXPECT_EQ(recorder.button()->text(), "e.g. Ctrl+Alt+V");
    EXPECT_TRUE(grabber->grabbed.empty());
  }

  store->setShortcuts({{ShortcutAction::pasteLast, {9, 0x900, "V"}}});
  recorder.refresh();
  QTest::mouseClick(recorder.removeButton(), Qt::LeftButton);
  EXPECT_FALSE(stored(ShortcutAction::pasteLast));
  EXPECT_EQ(recorder.button()->text(), "e.g. Ctrl+Alt+V");
}

TEST_F(RecorderTest, AnotherActionsCombinationIsRecordedHereAndMovesOver) {
  store->setShortcuts({{ShortcutAction::quickAdd, {2, 0x900, "D"}}});
  center.apply(store->shortcuts());
  ShortcutRecorder& recorder = recorderFor(ShortcutAction::quickHistory);
  recorder.startRecording();
  grabber->press({KEY_D, 0, KeyChord::kCtrl | KeyChord::kAlt});  // nothing is grabbed now
  key(recorder, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
  queue.runReady();
  EXPECT_TRUE(performed.empty());
  EXPECT_EQ(store->shortcuts(), (ShortcutMap{{ShortcutAction::quickHistory, {2, 0x900, "D"}}}));
  EXPECT_EQ(grabber->grabbed.size(), 1u);
  EXPECT_EQ(grabber->grabbed.count(1), 1u);
}

TEST_F(RecorderTest, HidingTheRecorderOrStartingAnotherEndsTheRecordingAndRegistersAgain) {
  store->setShortcuts({{ShortcutAction::quickAdd, {2, 0x900, "D"}}});
  center.apply(store->shortcuts());
  ShortcutRecorder& first = recorderFor(ShortcutAction::quickHistory);
  ShortcutRecorder& second = recorderFor(ShortcutAction::pasteLast);
  first.startRecording();
  second.startRecording();
  EXPECT_FALSE(first.isRecording());
  EXPECT_TRUE(center.isSuspended());
  window.hide();
  EXPECT_FALSE(second.isRecording());
  EXPECT_FALSE(center.isSuspended());
  EXPECT_EQ(grabber->grabbed.count(4), 1u);
  QTest::keyClick(&window, Qt::Key_J, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(store->shortcuts().size(), 1u) << "no recorder listens any more";
}

TEST_F(RecorderTest, LabelsInGerman) {
  setInterfaceLanguage(AppLanguage::de);
  ShortcutRecorder& recorder = recorderFor(ShortcutAction::quickAdd);
  EXPECT_EQ(recorder.button()->text(), "z. B. Strg+Alt+D");
  EXPECT_EQ(recorder.button()->toolTip(), "Klicken, um ein Tastenkürzel aufzunehmen");
  EXPECT_EQ(recorder.removeButton()->toolTip(), "Tastenkürzel entfernen");
  recorder.startRecording();
  EXPECT_EQ(recorder.button()->text(), "Tasten drücken …");
  EXPECT_EQ(recorder.button()->toolTip(), "Kombination drücken, ⌫ entfernt sie, Esc bricht ab");
}

TEST(MenuKeySequenceTest, KeyEquivalentsOfTheStoredCombinations) {
  EXPECT_EQ(menuKeySequence({49, 0x1000, "Space"}), QKeySequence(Qt::CTRL | Qt::Key_Space));
  EXPECT_EQ(menuKeySequence({40, 0x900, "K"}), QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_K));
  EXPECT_EQ(menuKeySequence({36, 0x200 | 0x800, "↩"}), QKeySequence(Qt::SHIFT | Qt::ALT | Qt::Key_Return));
  EXPECT_EQ(menuKeySequence({126, 0x100, "↑"}), QKeySequence(Qt::CTRL | Qt::Key_Up));
  EXPECT_EQ(menuKeySequence({41, 0x100, "Ö"}), QKeySequence(Qt::CTRL | Qt::Key_Odiaeresis));
  EXPECT_EQ(menuKeySequence({120, 0x100, "F2"}), std::nullopt);
  EXPECT_EQ(menuKeySequence({27, 0x100, "SS"}), std::nullopt);
}

}  // namespace
}  // namespace talvenor

namespace talvenor {
namespace {

// Beside a long explanation the recorder keeps the width its text needs, in
// both languages, whether it shows a suggestion or a combination.
TEST_F(RecorderTest, TheTextIsNeverClippedBesideALongRow) {
  for (AppLanguage language : {AppLanguage::en, AppLanguage::de}) {
    setInterfaceLanguage(language);
    for (bool stored : {false, true}) {
      SCOPED_TRACE(std::string(language == AppLanguage::de ? "de" : "en") + (stored ? " stored" : " suggested"));
      store->setShortcuts({});
      if (stored) store->setShortcuts({{ShortcutAction::quickHistory, KeyShortcut{4, 0x1A00, "H"}}});
      QWidget row;
      auto* layout = new QHBoxLayout(&row);
      auto* text = new QLabel(QString("Search recent dictations and insert one with the key below. ").repeated(4));
      text->setWordWrap(true);
      layout->addWidget(text, 1);
      auto* recorder = new ShortcutRecorder(center, storedShortcutBinding(*store, center, ShortcutAction::quickHistory),
                                            suggestedShortcut(ShortcutAction::quickHistory));
      layout->addWidget(recorder, 0, Qt::AlignRight | Qt::AlignVCenter);
      row.resize(420, 120);
      row.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&row));
      QPushButton* button = recorder->button();
      EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text()) * 11 / 10 + 16)
          << button->text().toStdString();
      EXPECT_LE(recorder->geometry().right(), row.rect().right()) << "inside the row";
    }
  }
  setInterfaceLanguage(AppLanguage::en);
}

}  // namespace
}  // namespace talvenor
