// Combinations made from key presses, their display form, the chords the
// key grabs register, and the key-code table behind them.
#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <set>

#include "core/base/localization.h"
#include "input/key_codes.h"
#include "input/key_shortcut.h"

namespace talvenor {
namespace {

constexpr std::uint64_t kCmd = ShortcutKeyPress::kCommandFlag, kOpt = ShortcutKeyPress::kOptionFlag,
                        kCtl = ShortcutKeyPress::kControlFlag, kSft = ShortcutKeyPress::kShiftFlag;

TEST(KeyShortcutTest, PressesMakeCombinationsAsTheRecorderExpects) {
  struct Case {
    const char* name;
    ShortcutKeyPress press;
    std::optional<KeyShortcut> shortcut;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"F5 alone", {96, 0, ""}, KeyShortcut{96, 0, "F5"}, "F5"},
      {"Shift and F5", {96, kSft, ""}, KeyShortcut{96, 0x200, "F5"}, "Shift+F5"},
      {"F16 alone", {106, 0, ""}, KeyShortcut{106, 0, "F16"}, "F16"},
      {"the letter A alone", {0, 0, "a"}, std::nullopt, ""},
      {"Shift and A", {0, kSft, "A"}, std::nullopt, ""},
      {"Ctrl (⌘), Shift and A", {0, kCmd | kSft, "A"}, KeyShortcut{0, 0x300, "A"}, "Ctrl+Shift+A"},
      {"Ctrl (⌘), Alt and K", {40, kCmd | kOpt, "k"}, KeyShortcut{40, 0x900, "K"}, "Ctrl+Alt+K"},
      {"control and Space", {49, kCtl, " "}, KeyShortcut{49, 0x1000, "Space"}, "Ctrl+Space"},
      {"Ctrl and F2 keeps the function key's name", {120, kCmd, ""}, KeyShortcut{120, 0x100, "F2"}, "Ctrl+F2"},
      {"Alt and Return", {36, kOpt, "\r"}, KeyShortcut{36, 0x800, "↩"}, "Alt+Enter"},
      {"Alt and Tab", {48, kOpt, "\t"}, KeyShortcut{48, 0x800, "⇥"}, "Alt+Tab"},
      {"Ctrl and the arrows", {123, kCmd, ""}, KeyShortcut{123, 0x100, "←"}, "Ctrl+←"},
      {"Ctrl Alt and ö upper-cases the letter", {41, kCmd | kOpt, "ö"}, KeyShortcut{41, 0x900, "Ö"}, "Ctrl+Alt+Ö"},
      {"Ctrl and ß upper-cases fully", {27, kCmd, "ß"}, KeyShortcut{27, 0x100, "SS"}, "Ctrl+SS"},
      {"a key that types nothing gives no combination", {115, kCmd, ""}, std::nullopt, ""},
      {"white space alone is no name", {40, kCmd, " \n"}, std::nullopt, ""},
      {"caps lock and other flags are ignored", {40, kCmd | 0x10000 | 0x800000, "k"}, KeyShortcut{40, 0x100, "K"},
       "Ctrl+K"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto shortcut = shortcutFromPress(c.press);
    EXPECT_EQ(shortcut, c.shortcut);
    if (shortcut) {
      EXPECT_EQ(displayString(*shortcut), c.shown);
    }
  }
}

TEST(KeyShortcutTest, DisplayFormOrdersTheModifiersAndShowsCtrlOnce) {
  EXPECT_EQ(displayString({40, 0x100 | 0x800, "K"}), "Ctrl+Alt+K");
  EXPECT_EQ(displayString({4, 0x1000 | 0x800, "H"}), "Ctrl+Alt+H");
  EXPECT_EQ(displayString({4, 0x1000 | 0x100 | 0x800 | 0x200, "H"}), "Ctrl+Alt+Shift+H");
  EXPECT_EQ(displayString({4, 0, "F1"}), "F1");
}

TEST(KeyShortcutTest, ChordsTakeTheKernelKeyAndMakeCommandAndControlBothCtrl) {
  struct Case {
    KeyShortcut shortcut;
    KeyChord chord;
  };
  for (const Case& c : {
           Case{{40, 0x900, "K"}, {KEY_K, 'k', KeyChord::kCtrl | KeyChord::kAlt}},
           Case{{4, 0x1800, "H"}, {KEY_H, 'h', KeyChord::kCtrl | KeyChord::kAlt}},
           Case{{96, 0x200, "F5"}, {KEY_F5, 0xffc2, KeyChord::kShift}},
           Case{{49, 0x1000, "Space"}, {KEY_SPACE, ' ', KeyChord::kCtrl}},
           Case{{126, 0x100, "↑"}, {KEY_UP, 0xff52, KeyChord::kCtrl}},
           Case{{300, 0x100, "?"}, {0, 0, KeyChord::kCtrl}},
       }) {
    EXPECT_EQ(chordFor(c.shortcut), c.chord) << c.shortcut.key;
  }
}

TEST(KeyShortcutTest, TheKeyTableIsOneToOneBothWays) {
  std::set<std::uint16_t> macs, kernels;
  std::set<std::uint32_t> keysyms;
  for (const auto& row : keycodes::keyTable()) {
    EXPECT_TRUE(macs.insert(row.mac).second) << row.mac;
    EXPECT_TRUE(kernels.insert(row.kernel).second) << row.kernel;
    EXPECT_TRUE(keysyms.insert(row.keysym).second) << row.keysym;
    EXPECT_NE(row.kernel, 0);
    EXPECT_EQ(keycodes::macFromKernel(row.kernel), row.mac);
    EXPECT_EQ(keycodes::macFromKeysym(row.keysym), row.mac);
    EXPECT_EQ(keycodes::rowForMac(row.mac)->kernel, row.kernel);
  }
  // Every key the shortcut names know has a kernel code.
  for (std::uint32_t code : {122u, 120u, 99u, 118u, 96u, 97u, 98u, 100u, 101u, 109u, 103u, 111u, 105u, 107u, 113u,
                             106u, 49u, 36u, 48u, 123u, 124u, 125u, 126u})
    EXPECT_TRUE(keycodes::rowForMac(code).has_value()) << code;
  EXPECT_EQ(keycodes::macFromKeysym('K'), keycodes::macFromKeysym('k'));
  EXPECT_EQ(keycodes::macFromKernel(KEY_RIGHTCTRL), keycodes::kRightControl);
  EXPECT_EQ(keycodes::macFromKernel(KEY_FN), keycodes::kFunction);
  EXPECT_EQ(keycodes::macFromKernel(KEY_RIGHTMETA), keycodes::kRightCommand);
  EXPECT_EQ(keycodes::macFromKernel(KEY_RIGHTALT), keycodes::kRightOption);
  EXPECT_EQ(keycodes::macFromKernel(KEY_PRINT), std::nullopt);
}

TEST(KeyShortcutTest, ActionsHaveTheirHotKeyIdsAndTexts) {
  std::uint32_t expected = 1;
  for (ShortcutAction action : EnumCases<ShortcutAction>::all) {
    EXPECT_EQ(hotKeyId(action), expected);
    EXPECT_EQ(actionForHotKeyId(expected), action);
    ++expected;
  }
  EXPECT_EQ(actionForHotKeyId(0), std::nullopt);
  EXPECT_EQ(actionForHotKeyId(6), std::nullopt);

  setInterfaceLanguage(AppLanguage::en);
  EXPECT_EQ(title(ShortcutAction::quickHistory), "Open quick history");
  EXPECT_EQ(detail(ShortcutAction::quickHistory), "Search recent dictations and insert one with Enter.");
  EXPECT_EQ(title(ShortcutAction::pasteLast), "Paste last dictation again");
  EXPECT_EQ(detail(ShortcutAction::pasteLast), "Inserts the newest dictation at the cursor once more.");
  EXPECT_EQ(title(ShortcutAction::reprocessLast), "Process last recording again");
  EXPECT_EQ(detail(ShortcutAction::reprocessLast),
            "Recognizes the last recording again, e.g. after an error. The audio is only kept in memory.");
  EXPECT_EQ(title(ShortcutAction::quickAdd), "Add selection to dictionary");
  EXPECT_EQ(detail(ShortcutAction::quickAdd),
            "Select a misspelled word, press the shortcut and enter the correct spelling.");
  EXPECT_EQ(title(ShortcutAction::toggleHandsFree), "Start or finish hands-free");
  EXPECT_EQ(detail(ShortcutAction::toggleHandsFree),
            "Press once to start, again to insert. For a mouse button or a device that only sends key combinations.");

  setInterfaceLanguage(AppLanguage::de);
  EXPECT_EQ(title(ShortcutAction::quickHistory), "Schnellverlauf öffnen");
  for (ShortcutAction action : EnumCases<ShortcutAction>::all) {
    setInterfaceLanguage(AppLanguage::en);
    const std::string english = title(action) + detail(action);
    setInterfaceLanguage(AppLanguage::de);
    EXPECT_NE(title(action) + detail(action), english) << toString(action);
  }
  setInterfaceLanguage(AppLanguage::en);
}

}  // namespace
}  // namespace talvenor
