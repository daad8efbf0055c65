// The Keyboard page: mode-key options and usage lines, the key-change
// reaction, the shortcut recorders over the shortcut centre.
#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include "core/base/localization.h"
#include "input/shortcut_center.h"
#include "input/shortcut_recorder.h"
#include "page_fixture.h"
#include "platform/keys/fake_key_source.h"
#include "ui/settings/keyboard_page.h"

namespace talvenor::testing {
namespace {

using K = TriggerKey;

TEST(KeyboardModelTest, ModeKeyOptions) {
  struct Case {
    K dictation;
    std::optional<K> other;
    std::vector<K> offered;
  };
  for (const Case& c : {
           Case{K::fn, std::nullopt, {K::rightOption, K::rightCommand}},
           Case{K::fn, K::rightOption, {K::rightCommand}},
           Case{K::rightOption, std::nullopt, {K::fn, K::rightCommand}},
           Case{K::leftControl, std::nullopt, {K::fn, K::rightOption, K::rightCommand}},
           Case{K::leftControl, K::rightCommand, {K::fn, K::rightOption}},
           Case{K::rightCommand, K::fn, {K::rightOption}},
       })
    EXPECT_EQ(modeKeyOptions(c.dictation, c.other), c.offered)
        << toString(c.dictation) << " / " << (c.other ? toString(*c.other) : "none");
}

TEST(KeyboardModelTest, UsageLinesFollowTheKeyTheToggleAndTheHandsFreeKey) {
  struct Case {
    K dictation;
    bool tapStarts;
    std::optional<K> handsFree;
    std::string tapLine, commandSymbol, commandLine;
  };
  const std::string once = "Tap once: hands-free, tap again to finish";
  const std::string twice = "Tap twice: hands-free, tap again to finish";
  const std::string ctrl = "With Ctrl: command on the selected text";
  const std::string shift = "With Shift: command on the selected text";
  for (const Case& c : {
           Case{K::fn, false, std::nullopt, twice, "control", ctrl},
           Case{K::fn, true, std::nullopt, once, "control", ctrl},
           Case{K::fn, true, K::rightOption, twice, "control", ctrl},
           Case{K::leftControl, true, std::nullopt, once, "shift", shift},
           Case{K::rightCommand, false, K::fn, twice, "control", ctrl},
       }) {
    const auto lines = usageLines(c.dictation, c.tapStarts, c.handsFree);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].text, "Hold: push-to-talk, release to insert");
    EXPECT_EQ(lines[1].text, c.tapLine);
    EXPECT_EQ(lines[2].symbol, c.commandSymbol);
    EXPECT_EQ(lines[2].text, c.commandLine);
    EXPECT_EQ(lines[3].symbol, "escape");
  }
  EXPECT_EQ(commandDefaultText(K::leftControl), "Shift + dictation key");
  EXPECT_EQ(commandDefaultText(K::rightOption), "Ctrl + dictation key");

  // The key names follow the interface language.
  setInterfaceLanguage(AppLanguage::de);
  EXPECT_EQ(commandDefaultText(K::leftControl), "Umschalt + Diktiertaste");
  EXPECT_EQ(usageLines(K::fn, false, std::nullopt)[2].text, "Mit Strg: Befehl auf den markierten Text");
  setInterfaceLanguage(AppLanguage::en);
}

TEST(KeyboardModelTest, StoredKeyThatIsNotOfferedIsItsOwnEntry) {
  struct Case {
    K dictation;
    std::optional<K> value, other;
    std::vector<std::optional<K>> keys;
    int selected;
  };
  for (const Case& c : {
           Case{K::fn, std::nullopt, std::nullopt, {std::nullopt, K::rightOption, K::rightCommand}, 0},
           Case{K::fn, K::rightCommand, std::nullopt, {std::nullopt, K::rightOption, K::rightCommand}, 2},
           // Left Control, the dictation key or the other role's key, as
           // another computer's settings may bring them.
           Case{K::fn, K::leftControl, std::nullopt, {std::nullopt, K::rightOption, K::rightCommand, K::leftControl}, 3},
           Case{K::fn, K::fn, std::nullopt, {std::nullopt, K::rightOption, K::rightCommand, K::fn}, 3},
           Case{K::fn, K::rightOption, K::rightOption, {std::nullopt, K::rightCommand, K::rightOption}, 2},
       }) {
    const ModePickerEntries entries = modePickerEntries(c.dictation, c.value, c.other);
    EXPECT_EQ(entries.keys, c.keys);
    EXPECT_EQ(entries.selected, c.selected);
  }
}

class KeyboardPageTest : public PageFixture {
 protected:
  void SetUp() override {
    make();
    ui = context();
    ui.shortcuts = &center;
    center.apply(state->store().shortcuts());
  }
  std::optional<KeyShortcut> stored(ShortcutAction action) {
    auto it = state->store().shortcuts().find(action);
    return it == state->store().shortcuts().end() ? std::nullopt : std::optional(it->second);
  }
  void record(KeyboardPage& page, ShortcutAction action, Qt::Key key, Qt::KeyboardModifiers modifiers) {
    ShortcutRecorder* recorder = page.recorder(action);
    QTest::mouseClick(recorder->button(), Qt::LeftButton);
    ASSERT_TRUE(recorder->isRecording());
    QTest::keyClick(recorder->button(), key, modifiers);
  }

  UiContext ui;
  std::shared_ptr<FakeShortcutGrabber::Probe> grabber = std::make_shared<FakeShortcutGrabber::Probe>();
  GlobalShortcutCenter center{queue, [this] { return std::make_unique<FakeShortcutGrabber>(grabber); }};
};

TEST_F(KeyboardPageTest, FirstViewOffersTheLinuxKeysAndTheDefaults) {
  KeyboardPage page(ui);
  EXPECT_EQ(entries(page.dictationKey()),
            (std::vector<std::string>{"Fn / Right Ctrl", "Right Alt", "Right Super", "Left Ctrl"}));
  EXPECT_EQ(page.dictationKey()->currentText().toStdString(), "Fn / Right Ctrl");
  EXPECT_EQ(entries(page.handsFreeKey()),
            (std::vector<std::string>{"Tap the dictation key twice", "Right Alt", "Right Super"}));
  EXPECT_EQ(entries(page.commandKey()),
            (std::vector<std::string>{"Ctrl + dictation key", "Right Alt", "Right Super"}));
  EXPECT_EQ(page.usageLabels()[1]->text().toStdString(), "Tap twice: hands-free, tap again to finish");
  // Opening the page applies nothing.
  EXPECT_EQ(count("conflicts.detect"), 0);
}

TEST_F(KeyboardPageTest, TakingTheHandsFreeKeyAsDictationKeyClearsItAndAppliesTheBindings) {
  conflicts.conflicts = {KeyConflict{"fn-shortcut", "Fn", "", KeyConflict::Severity::warning, std::nullopt}};
  KeyboardPage page(ui);
  page.show();
  choose(page.handsFreeKey(), 1);  // Right Alt
  EXPECT_EQ(state->store().handsFreeKey(), K::rightOption);
  EXPECT_EQ(entries(page.commandKey()), (std::vector<std::string>{"Ctrl + dictation key", "Right Super"}));
  EXPECT_EQ(factory.hotkey->bindings().at(K::rightOption), KeyRole::handsFree);
  // Fn stays the dictation key: its conflicts are read after the bindings.
  EXPECT_GE(count("conflicts.detect"), 1);
  EXPECT_EQ(state->keyConflicts().size(), 1u);

  choose(page.dictationKey(), 1);  // Right Alt as the dictation key
  EXPECT_EQ(state->store().triggerKey(), K::rightOption);
  EXPECT_FALSE(state->store().handsFreeKey());
  EXPECT_EQ(page.handsFreeKey()->currentText().toStdString(), "Tap the dictation key twice");
  EXPECT_EQ(factory.hotkey->bindings(), (std::map<K, KeyRole>{{K::rightOption, KeyRole::dictation}}));
  // Fn is no longer bound: the conflicts were refreshed from the new bindings.
  EXPECT_TRUE(state->keyConflicts().empty());

  auto again = reread();
  EXPECT_EQ(again->triggerKey(), K::rightOption);
  EXPECT_FALSE(again->handsFreeKey());
}

TEST_F(KeyboardPageTest, LeftControlChangesTheCommandTextsAndIsNeverAModeKey) {
  KeyboardPage page(ui);
  choose(page.dictationKey(), 3);
  EXPECT_EQ(page.usageLabels()[2]->text().toStdString(), "With Shift: command on the selected text");
  // Each how-to line shows the symbol the model gives it.
  const auto lines = usageLines(K::leftControl, false, std::nullopt);
  ASSERT_EQ(page.usageIcons().size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(page.usageIcons()[i]->property("symbol").toString().toStdString(), lines[i].symbol);
    EXPECT_FALSE(page.usageIcons()[i]->pixmap().isNull()) << lines[i].symbol;
  }
  EXPECT_EQ(page.usageIcons()[2]->property("symbol").toString(), "shift");
  EXPECT_EQ(entries(page.commandKey()),
            (std::vector<std::string>{"Shift + dictation key", "Fn / Right Ctrl", "Right Alt", "Right Super"}));
}

TEST_F(KeyboardPageTest, TapToggleChangesTheLineUntilAHandsFreeKeyIsSet) {
  KeyboardPage page(ui);
  page.show();
  QTest::mouseClick(page.tapToggle(), Qt::LeftButton);
  EXPECT_TRUE(state->store().tapStartsHandsFree());
  EXPECT_EQ(page.usageLabels()[1]->text().toStdString(), "Tap once: hands-free, tap again to finish");
  choose(page.handsFreeKey(), 2);
  EXPECT_EQ(page.usageLabels()[1]->text().toStdString(), "Tap twice: hands-free, tap again to finish");
  EXPECT_TRUE(page.tapToggle()->isChecked());
}

TEST_F(KeyboardPageTest, RecordingACombinationTakesItFromTheOtherActionAndRegistersAgain) {
  KeyboardPage page(ui);
  page.show();
  record(page, ShortcutAction::quickHistory, Qt::Key_H, Qt::ControlModifier | Qt::AltModifier);
  const KeyShortcut ctrlAltH = *stored(ShortcutAction::quickHistory);
  EXPECT_EQ(ctrlAltH.key, "H");
  record(page, ShortcutAction::pasteLast, Qt::Key_H, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_FALSE(stored(ShortcutAction::quickHistory));
  EXPECT_EQ(stored(ShortcutAction::pasteLast), ctrlAltH);
  EXPECT_EQ(center.shortcuts().size(), 1u);
  EXPECT_EQ(grabber->grabbed.size(), 1u);
  auto again = reread();
  EXPECT_EQ(again->shortcuts().size(), 1u);
  EXPECT_EQ(again->shortcuts().at(ShortcutAction::pasteLast), ctrlAltH);

  // Removed: the entry goes and nothing stays registered.
  record(page, ShortcutAction::pasteLast, Qt::Key_Backspace, Qt::NoModifier);
  EXPECT_TRUE(state->store().shortcuts().empty());
  EXPECT_TRUE(grabber->grabbed.empty());
}

TEST_F(KeyboardPageTest, ACombinationAnotherProgramHoldsStaysStoredWithAnOrangeNote) {
  grabber->takenElsewhere.insert({KEY_D, KeyChord::kCtrl | KeyChord::kAlt});
  KeyboardPage page(ui);
  page.show();
  record(page, ShortcutAction::quickAdd, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_TRUE(stored(ShortcutAction::quickAdd));
  EXPECT_TRUE(QTest::qWaitFor([&] { return page.failedNote(ShortcutAction::quickAdd)->isVisible(); }, 10000));
  EXPECT_EQ(page.failedNote(ShortcutAction::quickAdd)->text().toStdString(),
            "Another app already uses this combination.");
  EXPECT_FALSE(page.failedNote(ShortcutAction::quickHistory)->isVisible());

  // With the note below it the explanation keeps every line it wraps to.
  page.resize(560, 900);
  QApplication::processEvents();
  QLabel* note = page.failedNote(ShortcutAction::quickAdd);
  for (QLabel* label : note->parentWidget()->findChildren<QLabel*>()) {
    if (!label->isVisible()) continue;
    EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
  }
}

}  // namespace
}  // namespace talvenor::testing
