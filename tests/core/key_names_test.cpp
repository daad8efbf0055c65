// Key names as a PC keyboard user reads them, in English and German.
#include <gtest/gtest.h>

#include <functional>

#include "core/base/localization.h"
#include "core/settings/key_names.h"
#include "core/settings/model_recommendation.h"

namespace talvenor {
namespace {

using M = ModifierKey;

// Checks how modifiers, trigger keys, stored key texts and whole shortcuts are spelled for the
// reader in English and German. A table pairs a closure that asks for a name in a given language
// with the two texts expected, and one loop runs each row in both languages. The other tests cover
// the language used when none is passed and search shown texts for unwanted symbols. They share
// the interface language, so the fixture sets it back to English after each test.
struct KeyNameCase {
  const char* name;
  // A closure, since keyName and keyCombination are overloaded for several argument types;
  // wrapping the call lets one table hold them together.
  std::function<std::string(AppLanguage)> shown;
  std::string english;
  std::string german;
};

class KeyNamesTest : public testing::Test {
 protected:
  // Runs also when an expectation failed, so a test that ends in German cannot change what the
  // next one sees.
  void TearDown() override { setInterfaceLanguage(AppLanguage::en); }
};

TEST_F(KeyNamesTest, KeysModifiersAndCombinationsReadAsOnAPcKeyboardInBothLanguages) {
  // In the stored shortcuts the second number is a set of modifier bits: 0x1000 and 0x100 both
  // read as Ctrl, 0x800 as Alt and 0x200 as Shift. So 0x1800 is 0x1000 | 0x800 and gives Ctrl+Alt,
  // while 0x1100 sets both Ctrl bits and must still show one Ctrl. The order shown is Ctrl, Alt,
  // Shift, Super, whatever order the caller lists them in.
  const std::vector<KeyNameCase> cases = {
      {"Ctrl", [](AppLanguage l) { return keyName(M::ctrl, l); }, "Ctrl", "Strg"},
      {"Alt", [](AppLanguage l) { return keyName(M::alt, l); }, "Alt", "Alt"},
      {"Shift", [](AppLanguage l) { return keyName(M::shift, l); }, "Shift", "Umschalt"},
      {"Super", [](AppLanguage l) { return keyName(M::super, l); }, "Super", "Super"},
      {"Space", [](AppLanguage l) { return keyName("Space", l); }, "Space", "Leertaste"},
      {"Tab is stored as ⇥", [](AppLanguage l) { return keyName("⇥", l); }, "Tab", "Tab"},
      {"Return is named as PC keyboards label it", [](AppLanguage l) { return keyName("↩", l); }, "Enter", "Eingabe"},
      {"Esc", [](AppLanguage l) { return keyName("Esc", l); }, "Esc", "Esc"},
      {"a letter", [](AppLanguage l) { return keyName("H", l); }, "H", "H"},
      {"an umlaut", [](AppLanguage l) { return keyName("Ö", l); }, "Ö", "Ö"},
      {"a function key", [](AppLanguage l) { return keyName("F12", l); }, "F12", "F12"},
      {"an arrow", [](AppLanguage l) { return keyName("←", l); }, "←", "←"},
      {"Fn", [](AppLanguage l) { return keyName(TriggerKey::fn, l); }, "Fn / Right Ctrl", "Fn / Strg rechts"},
      {"right Alt", [](AppLanguage l) { return keyName(TriggerKey::rightOption, l); }, "Right Alt", "Alt Gr"},
      {"right Super", [](AppLanguage l) { return keyName(TriggerKey::rightCommand, l); }, "Right Super",
       "Super rechts"},
      {"left Ctrl", [](AppLanguage l) { return keyName(TriggerKey::leftControl, l); }, "Left Ctrl", "Strg links"},
      {"Ctrl Alt and a letter", [](AppLanguage l) { return keyCombination({M::ctrl, M::alt}, "H", l); },
       "Ctrl+Alt+H", "Strg+Alt+H"},
      {"modifiers given out of order", [](AppLanguage l) { return keyCombination({M::shift, M::ctrl}, "D", l); },
       "Ctrl+Shift+D", "Strg+Umschalt+D"},
      {"all four", [](AppLanguage l) { return keyCombination({M::super, M::shift, M::alt, M::ctrl}, "K", l); },
       "Ctrl+Alt+Shift+Super+K", "Strg+Alt+Umschalt+Super+K"},
      {"a modifier named twice shows once", [](AppLanguage l) { return keyCombination({M::ctrl, M::ctrl}, "C", l); },
       "Ctrl+C", "Strg+C"},
      {"no modifier", [](AppLanguage l) { return keyCombination({}, "F5", l); }, "F5", "F5"},
      {"Ctrl and Return", [](AppLanguage l) { return keyCombination({M::ctrl}, "↩", l); }, "Ctrl+Enter", "Strg+Eingabe"},
      {"Alt and Space", [](AppLanguage l) { return keyCombination({M::alt}, "Space", l); }, "Alt+Space",
       "Alt+Leertaste"},
      {"a stored Ctrl Alt shortcut", [](AppLanguage l) { return keyCombination(KeyShortcut{4, 0x1800, "H"}, l); },
       "Ctrl+Alt+H", "Strg+Alt+H"},
      {"the command bit is Ctrl", [](AppLanguage l) { return keyCombination(KeyShortcut{9, 0x100, "V"}, l); },
       "Ctrl+V", "Strg+V"},
      {"command and control bits make one Ctrl",
       [](AppLanguage l) { return keyCombination(KeyShortcut{4, 0x1100, "H"}, l); }, "Ctrl+H", "Strg+H"},
      {"Shift and a function key", [](AppLanguage l) { return keyCombination(KeyShortcut{96, 0x200, "F5"}, l); },
       "Shift+F5", "Umschalt+F5"},
      {"Alt and Tab", [](AppLanguage l) { return keyCombination(KeyShortcut{48, 0x800, "⇥"}, l); }, "Alt+Tab",
       "Alt+Tab"},
      {"every stored modifier",
       [](AppLanguage l) { return keyCombination(KeyShortcut{49, 0x1000 | 0x800 | 0x200 | 0x100, "Space"}, l); },
       "Ctrl+Alt+Shift+Space", "Strg+Alt+Umschalt+Leertaste"},
  };
  for (const KeyNameCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.shown(AppLanguage::en), c.english);
    EXPECT_EQ(c.shown(AppLanguage::de), c.german);
  }
}

TEST_F(KeyNamesTest, TheDefaultLanguageIsTheInterfacesAndAGivenOneOverridesIt) {
  setInterfaceLanguage(AppLanguage::de);
  EXPECT_EQ(keyCombination({M::ctrl, M::alt}, "V"), "Strg+Alt+V");
  EXPECT_EQ(keyCombination({M::ctrl, M::alt}, "V", AppLanguage::en), "Ctrl+Alt+V");
  EXPECT_EQ(label(TriggerKey::rightOption), "Alt Gr");
  // Switching within one test shows that the default is looked up at each call and not kept from
  // the first.
  setInterfaceLanguage(AppLanguage::en);
  EXPECT_EQ(keyCombination(KeyShortcut{2, 0x1800, "D"}), "Ctrl+Alt+D");
  EXPECT_EQ(keyCombination(KeyShortcut{2, 0x1800, "D"}, AppLanguage::de), "Strg+Alt+D");
  EXPECT_EQ(label(TriggerKey::leftControl), "Left Ctrl");
}

TEST_F(KeyNamesTest, NoShownNameCarriesAMacKeySymbol) {
  // The plain arrows are not listed, because a key such as ← is meant to be shown as it is.
  const std::vector<std::string> symbols = {"⌃", "⌥", "⌘", "❖", "⇧", "⇥", "🌐"};
  for (AppLanguage language : {AppLanguage::en, AppLanguage::de}) {
    std::vector<std::string> shown;
    // Trigger keys come from the enum's own list, so one added there is checked too; the modifiers
    // in the next loop are written out and have to be extended by hand.
    for (TriggerKey key : EnumCases<TriggerKey>::all) shown.push_back(keyName(key, language));
    for (M modifier : {M::ctrl, M::alt, M::shift, M::super}) shown.push_back(keyName(modifier, language));
    // Sets the four modifier bits at once on the key stored as ⇥, which is itself one of the
    // forbidden symbols.
    shown.push_back(keyCombination(KeyShortcut{48, 0x1000 | 0x100 | 0x800 | 0x200, "⇥"}, language));
    for (const std::string& text : shown)
      for (const std::string& symbol : symbols) EXPECT_EQ(text.find(symbol), std::string::npos) << text;
  }
}

}  // namespace
}  // namespace talvenor
