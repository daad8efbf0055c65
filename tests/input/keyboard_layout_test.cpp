#include "input/keyboard_layout.h"

#include <gtest/gtest.h>

#include "platform/insertion/xkb_names.h"

namespace talvenor {
namespace {

using KeyboardLayout::Key;

KeyboardLayoutData layout(const std::string& name, const std::string& variant = {}) {
  auto data = keyboardLayoutFromNames(name, variant);
  EXPECT_TRUE(data) << name;
  return data.value_or(KeyboardLayoutData{});
}

// A layout written for the precedence rules: the same characters on several
// keys and levels, and a dead key.
KeyboardLayoutData crafted() {
  auto data = keyboardLayoutFromText(R"km(xkb_keymap {
    xkb_keycodes { include "evdev" };
    xkb_types { include "complete" };
    xkb_compat { include "complete" };
    xkb_symbols {
      include "pc+us+inet(evdev)"
      key <AC01> { type = "FOUR_LEVEL", [ a, A, eacute, ntilde ] };
      key <AC02> { type = "FOUR_LEVEL", [ s, eacute, ntilde, ntilde ] };
      key <AC03> { type = "FOUR_LEVEL", [ d, D, section, x ] };
      key <AC04> { type = "FOUR_LEVEL", [ section, F, f, F ] };
      key <AC05> { type = "FOUR_LEVEL", [ dead_acute, dead_grave, g, G ] };
      key <TLDE> { [ x, X ] };
      key <RALT> { [ ISO_Level3_Shift ] };
      modifier_map Mod5 { <RALT> };
    };
  };)km",
                                     "crafted");
  EXPECT_TRUE(data);
  return data.value_or(KeyboardLayoutData{});
}

struct TableCase {
  const char* layout;
  const char* character;
  std::uint16_t code;
  bool shift;
  bool option;
};

class KeyTableTest : public ::testing::TestWithParam<TableCase> {};

TEST_P(KeyTableTest, FindsTheKeyAndModifiers) {
  const auto& c = GetParam();
  auto table = KeyboardLayout::keyTable(layout(c.layout));
  ASSERT_TRUE(table);
  const Key* k = KeyboardLayout::find(*table, c.character);
  ASSERT_NE(k, nullptr) << c.character;
  EXPECT_EQ(k->code, c.code) << c.character;
  EXPECT_EQ(k->shift, c.shift) << c.character;
  EXPECT_EQ(k->option, c.option) << c.character;
  EXPECT_FALSE(k->altGr);
}

INSTANTIATE_TEST_SUITE_P(Layouts, KeyTableTest,
                         ::testing::Values(TableCase{"us", "a", 38, false, false}, TableCase{"us", "A", 38, true, false},
                                           TableCase{"us", "@", 11, true, false}, TableCase{"us", " ", 65, false, false},
                                           // The main row's minus, not the keypad's (lower code wins).
                                           TableCase{"us", "-", 20, false, false},
                                           TableCase{"de", "@", 24, false, true},
                                           TableCase{"de", "\u20AC", 26, false, true},
                                           TableCase{"de", "\u00F6", 47, false, false},
                                           TableCase{"de", "\u00DF", 20, false, false},
                                           TableCase{"de", "\u2013", 61, false, true},
                                           TableCase{"de", "z", 29, false, false},
                                           TableCase{"de", "{", 16, false, true}));

TEST(KeyTable, LeavesOutWhiteSpaceOtherThanSpaceAndControls) {
  auto table = KeyboardLayout::keyTable(layout("de"));
  ASSERT_TRUE(table);
  for (const char* c : {"\t", "\r", "\n", "\u00A0", "\u202F", "\x1b", "\x7f"})
    EXPECT_EQ(KeyboardLayout::find(*table, c), nullptr) << int(static_cast<unsigned char>(c[0]));
  EXPECT_NE(KeyboardLayout::find(*table, " "), nullptr);
}

TEST(KeyTable, PrefersFewerModifiersThenLowerCode) {
  auto table = KeyboardLayout::keyTable(crafted());
  ASSERT_TRUE(table);
  // é: Option on AC01 (38), Shift on AC02 (39): Shift wins over Option.
  EXPECT_EQ(*KeyboardLayout::find(*table, "\u00E9"), (Key{39, true, false, false, 0xe9}));
  // ñ: Shift+Option on AC01, Option on AC02: Option wins.
  EXPECT_EQ(*KeyboardLayout::find(*table, "\u00F1"), (Key{39, false, true, false, 0xf1}));
  // §: Option on AC03 (40), no modifier on AC04 (41): no modifier wins.
  EXPECT_EQ(*KeyboardLayout::find(*table, "\u00A7"), (Key{41, false, false, false, 0xa7}));
  // f only with Option here.
  EXPECT_EQ(*KeyboardLayout::find(*table, "f"), (Key{41, false, true, false, 0x66}));
}

TEST(KeyTable, FindsCanonicallyEqualSpellings) {
  auto table = KeyboardLayout::keyTable(layout("de"));
  ASSERT_TRUE(table);
  const Key* composed = KeyboardLayout::find(*table, "\u00F6");
  const Key* decomposed = KeyboardLayout::find(*table, "o\u0308");
  ASSERT_NE(composed, nullptr);
  ASSERT_NE(decomposed, nullptr);
  EXPECT_EQ(*composed, *decomposed);
}

TEST(SequenceTable, DeadKeysGiveTwoKeysAndOneKeyWins) {
  auto crafted_ = crafted();
  auto keys = KeyboardLayout::keyTable(crafted_);
  auto sequences = KeyboardLayout::sequenceTable(crafted_);
  ASSERT_TRUE(keys && sequences);
  // á only through the dead acute: two keys in the sequence table, none in the key table.
  EXPECT_EQ(KeyboardLayout::find(*keys, "\u00E1"), nullptr);
  const auto* a = KeyboardLayout::find(*sequences, "\u00E1");
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->size(), 2u);
  EXPECT_EQ((*a)[0].code, 42);
  EXPECT_FALSE((*a)[0].shift);
  EXPECT_EQ((*a)[1].code, 38);
  // The grave accent is on no key here: the dead grave with the space bar.
  const auto* grave0 = KeyboardLayout::find(*sequences, "`");
  ASSERT_NE(grave0, nullptr);
  ASSERT_EQ(grave0->size(), 2u);
  EXPECT_TRUE((*grave0)[0].shift);
  EXPECT_EQ((*grave0)[1], (Key{keycode::kSpace, false, false, false, 0x20}));
  // A grave through Shift with the dead key; é keeps its one key.
  const auto* grave = KeyboardLayout::find(*sequences, "\u00E0");
  ASSERT_NE(grave, nullptr);
  EXPECT_TRUE((*grave)[0].shift);
  const auto* e = KeyboardLayout::find(*sequences, "\u00E9");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->size(), 1u);
}

TEST(SequenceTable, GermanCircumflexAndAcute) {
  auto table = KeyboardLayout::sequenceTable(layout("de"));
  ASSERT_TRUE(table);
  const auto* circ = KeyboardLayout::find(*table, "\u00E2");
  ASSERT_NE(circ, nullptr);
  ASSERT_EQ(circ->size(), 2u);
  EXPECT_EQ((*circ)[0].code, 49);
  EXPECT_EQ((*circ)[1].code, 38);
  const auto* acute = KeyboardLayout::find(*table, "\u00E9");
  ASSERT_NE(acute, nullptr);
  EXPECT_EQ((*acute)[0].code, 21);
  EXPECT_EQ((*acute)[1].code, 26);
  // No dead key table for a layout without dead keys.
  auto us = KeyboardLayout::deadKeyTable(layout("us"));
  ASSERT_TRUE(us);
  EXPECT_TRUE(us->empty());
}

TEST(KeyboardLayoutData, UnreadableKeymapGivesNoTable) {
  KeyboardLayoutData broken{"xkb_keymap { this is not a keymap", 0, "xx"};
  EXPECT_FALSE(KeyboardLayout::keyTable(broken));
  EXPECT_FALSE(KeyboardLayout::sequenceTable(broken));
}

TEST(KeyboardLayoutData, ActiveGroupDecides) {
  auto both = keyboardLayoutFromNames("us,de");
  ASSERT_TRUE(both);
  both->group = 1;
  auto table = KeyboardLayout::keyTable(*both);
  ASSERT_TRUE(table);
  EXPECT_EQ(KeyboardLayout::find(*table, "z")->code, 29);  // German z sits where the US y does
  both->group = 0;
  EXPECT_EQ(KeyboardLayout::find(*KeyboardLayout::keyTable(*both), "z")->code, 52);
}

TEST(OptionKey, RightAltWhereTheLayoutHasALevelThree) {
  EXPECT_EQ(KeyboardLayout::optionKeyCode(layout("de")), std::optional<std::uint16_t>(108));
  // us has no third level on right Alt; the hidden level-three key stands in.
  auto us = KeyboardLayout::optionKeyCode(layout("us"));
  EXPECT_NE(us, std::optional<std::uint16_t>(108));
}

TEST(RemoteText, ReplacesTypographicCharacters) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"\u201EZitat\u201C \u2013 so\u2026", "\"Zitat\" - so..."},
      {"\u00BBA\u00AB \u201Aa\u2018 \u2019b\u2019 c\u2014d", "\"A\" 'a' 'b' c-d"},
      {"5\u00A0mg\u202F/\u00A0Tag\u2026\u2026", "5 mg / Tag......"},
      {"Dosis 2,5 mg, keine Zeichen der Tabelle", "Dosis 2,5 mg, keine Zeichen der Tabelle"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyboardLayout::remoteText(c.in), c.out) << c.in;
  EXPECT_EQ(KeyboardLayout::remoteReplacements().size(), 13u);
  EXPECT_EQ(KeyboardLayout::germanAltGr().size(), 12u);
  EXPECT_EQ(KeyboardLayout::germanAltGr().at("\u20AC"), "e");
  EXPECT_EQ(KeyboardLayout::germanAltGr().at("\\"), "\u00DF");
}

// Shortcuts go to the key of the letter in the active layout, else in the
// first layout that has it; never to a key that makes it only with Shift.
TEST(ShortcutKey, FollowsTheLayouts) {
  struct Case {
    const char* layouts;
    const char* variants;
    std::uint32_t group;
    char letter;
    std::optional<std::uint16_t> code;
  };
  const Case cases[] = {
      {"us", "", 0, 'v', 55},
      {"us", "dvorak", 0, 'v', 60},
      {"de", "", 0, 'c', 54},
      {"fr", "", 0, 'v', 55},
      {"us,ru", ",", 1, 'v', 55},
      {"us,ru", "dvorak,", 1, 'v', 60},
      {"ru,us", ",dvorak", 0, 'v', 60},
      {"us,us", ",dvorak", 1, 'v', 60},
      {"ru", "", 0, 'v', std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.layouts) + "/" + c.variants + " group " + std::to_string(c.group) + " " + c.letter);
    auto data = keyboardLayoutFromNames(c.layouts, c.variants);
    ASSERT_TRUE(data);
    data->group = c.group;
    auto key = KeyboardLayout::shortcutKey(*data, c.letter);
    ASSERT_EQ(key.has_value(), c.code.has_value());
    if (!key) continue;
    EXPECT_EQ(key->code, *c.code);
    EXPECT_FALSE(key->shift);
    EXPECT_FALSE(key->option);
  }
}

}  // namespace
}  // namespace talvenor
