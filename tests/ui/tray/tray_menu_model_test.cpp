// The tray menu as its model builds it from the program's state.
#include <gtest/gtest.h>

#include "core/base/localization.h"
#include "ui/tray/tray_menu_model.h"

namespace talvenor::testing {
namespace {

// Flattens a menu level to one string per item so a test can compare order and content at once. A
// separator becomes "---" and the sync item "<sync>", whatever title they carry. Children are not
// followed, so a submenu needs a call of its own.
std::vector<std::string> titles(const std::vector<TrayMenuItem>& items) {
  std::vector<std::string> out;
  for (const auto& item : items)
    out.push_back(item.kind == TrayMenuItem::Kind::separator ? "---"
                  : item.command == TrayCommand::syncMenu    ? "<sync>"
                                                             : item.title);
  return out;
}

// Looks at one level only and returns the first item with exactly this title, or nullptr. The
// pointer leads into the vector passed in: with a temporary such as buildTrayMenu(in) it holds
// only to the end of the full expression, so tests either read the field in the same statement or
// keep the menu in a local first.
const TrayMenuItem* find(const std::vector<TrayMenuItem>& items, const std::string& title) {
  for (const auto& item : items)
    if (item.title == title) return &item;
  return nullptr;
}

class TrayMenuModelTest : public ::testing::Test {
 protected:
  // The interface language outlives a single test. It is set to English before and after each one,
  // so that the German test at the end cannot change the titles the others expect.
  void SetUp() override { setInterfaceLanguage(AppLanguage::en); }
  void TearDown() override { setInterfaceLanguage(AppLanguage::en); }

  // Everything granted and ready, nothing to repair.
  static TrayMenuInputs ready() {
    // The baseline of these tests: each takes a copy and changes just the fields it is about, so a
    // difference in the menu can be traced to those fields.
    TrayMenuInputs in;
    in.speechModel = ModelState::ready();
    in.cleanupModel = ModelState::ready();
    in.cleanupBackend = CleanupBackend::mlx;
    // This label appears word for word in the ready line, so the expected status texts below have
    // to change together with it.
    in.triggerKeyLabel = "Fn / Right Ctrl";
    in.hotkeyActive = true;
    in.microphoneAuthorized = true;
    in.accessibilityTrusted = true;
    in.hasGuide = true;
    in.hasFeedback = true;
    return in;
  }
};

TEST_F(TrayMenuModelTest, StatusLineFollowsTheModels) {
  struct Case {
    ModelState speech;
    CleanupBackend backend;
    ModelState cleanup;
    std::string line;
  };
  const std::string readyLine = "Ready – hold Fn / Right Ctrl to dictate";
  for (const Case& c : {
           Case{ModelState::loading(0.427), CleanupBackend::mlx, ModelState::notLoaded(),
                "Loading speech recognition … 42 %"},
           Case{ModelState::loading(0.999), CleanupBackend::mlx, ModelState::notLoaded(),
                "Loading speech recognition … 99 %"},
           Case{ModelState::loading(1.0), CleanupBackend::off, ModelState::notLoaded(),
                "Loading speech recognition … 100 %"},
           Case{ModelState::loading(0.0), CleanupBackend::off, ModelState::notLoaded(),
                "Loading speech recognition … 0 %"},
           Case{ModelState::failed("x"), CleanupBackend::mlx, ModelState::ready(),
                "Speech recognition could not be loaded"},
           Case{ModelState::notLoaded(), CleanupBackend::mlx, ModelState::ready(), "Speech recognition not loaded"},
           Case{ModelState::ready(), CleanupBackend::mlx, ModelState::loading(0.5),
                "Ready – AI cleanup loading … 50 %"},
           Case{ModelState::ready(), CleanupBackend::mlxSmall, ModelState::failed("no"),
                "Ready – AI cleanup not available"},
           // With the clean-up off its model's state does not matter.
           Case{ModelState::ready(), CleanupBackend::off, ModelState::failed("no"), readyLine},
           Case{ModelState::ready(), CleanupBackend::off, ModelState::loading(0.3), readyLine},
           Case{ModelState::ready(), CleanupBackend::mlx, ModelState::notLoaded(), readyLine},
       }) {
    // Starting again from ready() in each round keeps the state of one row from reaching the next.
    TrayMenuInputs in = ready();
    in.speechModel = c.speech;
    in.cleanupBackend = c.backend;
    in.cleanupModel = c.cleanup;
    EXPECT_EQ(trayStatusLine(in), c.line);
    // The first menu item must carry the same text as trayStatusLine, and as plain text rather
    // than something to click.
    EXPECT_EQ(buildTrayMenu(in).front().title, c.line);
    EXPECT_EQ(buildTrayMenu(in).front().kind, TrayMenuItem::Kind::text);
  }
}

TEST_F(TrayMenuModelTest, FullMenuInItsOrder) {
  TrayMenuInputs in = ready();
  // These three inputs add the optional entries: the text brings the paste and copy items, the
  // sync flag brings "<sync>", and the updater adds its entry inside Help, not on the top level.
  in.lastDictationText = "Hello";
  in.hasSyncMenu = true;
  in.updaterRunning = true;
  EXPECT_EQ(titles(buildTrayMenu(in)),
            (std::vector<std::string>{"Ready – hold Fn / Right Ctrl to dictate", "---", "Paste last dictation again",
                                      "Copy last dictation", "History", "<sync>", "---", "Open Talvenor …",
                                      "Send Feedback …", "Help", "---", "Quit Talvenor"}));
  // Kept in a local because the pointers from find() are read over several statements.
  const auto menu = buildTrayMenu(in);
  // The argument tells the command what to act on: here the page to open, in the next check the
  // dictated text itself.
  EXPECT_EQ(find(menu, "Open Talvenor …")->argument, "overview");
  EXPECT_EQ(find(menu, "Paste last dictation again")->argument, "Hello");
  EXPECT_EQ(titles(find(menu, "Help")->children),
            (std::vector<std::string>{"Guide …", "Guided practice …", "---", "Check for Updates …"}));
}

TEST_F(TrayMenuModelTest, EachNoticeHasALineOfItsOwnUnderTheStatus) {
  TrayMenuInputs in = ready();
  // The notice is split at its line break. Two notices therefore take places 1 and 2, right after
  // the status at place 0, and the separator moves to place 3.
  in.notice = "The keyboard cannot be read.\nSettings cannot be saved: the folder /x cannot be written.";
  const auto menu = buildTrayMenu(in);
  ASSERT_GE(menu.size(), 3u);
  EXPECT_EQ(menu[1].title, "The keyboard cannot be read.");
  EXPECT_EQ(menu[1].kind, TrayMenuItem::Kind::text);
  EXPECT_EQ(menu[2].title, "Settings cannot be saved: the folder /x cannot be written.");
  EXPECT_EQ(menu[2].kind, TrayMenuItem::Kind::text);
  EXPECT_EQ(menu[3].kind, TrayMenuItem::Kind::separator);
  // Without a line break the whole notice is a single line.
  in.notice = "One notice";
  EXPECT_EQ(titles(buildTrayMenu(in))[1], "One notice");
}

TEST_F(TrayMenuModelTest, RepairItemsAppearOnlyWhenNeeded) {
  TrayMenuInputs in = ready();
  // Both models have failed, yet one item is enough to repair them, hence the count of exactly 1.
  in.speechModel = ModelState::failed("a");
  in.cleanupModel = ModelState::failed("b");
  auto menu = titles(buildTrayMenu(in));
  EXPECT_EQ(std::count(menu.begin(), menu.end(), "Load models again"), 1);

  in = ready();
  // A conflict of severity hint must not raise the item, however many there are; the three copies
  // below check that the number makes no difference.
  const KeyConflict hint{"a", "A", "", KeyConflict::Severity::hint, std::nullopt};
  in.keyConflicts = {hint, hint, hint};
  EXPECT_EQ(find(buildTrayMenu(in), "⚠︎ fn key is assigned twice …"), nullptr);
  // One warning among three hints is enough, and the item still appears only once.
  in.keyConflicts.push_back({"w", "W", "", KeyConflict::Severity::warning, std::nullopt});
  menu = titles(buildTrayMenu(in));
  EXPECT_EQ(std::count(menu.begin(), menu.end(), "⚠︎ fn key is assigned twice …"), 1);
  EXPECT_EQ(find(buildTrayMenu(in), "⚠︎ fn key is assigned twice …")->argument, "keyboard");

  // Microphone and accessibility granted, but the keys are not read.
  in = ready();
  // Granted permissions alone do not hide the item: keys that are not being read bring it up as
  // well.
  in.hotkeyActive = false;
  // An ASSERT, because the next line reads through the pointer and a missing item would crash the
  // whole test program.
  ASSERT_NE(find(buildTrayMenu(in), "Set up permissions …"), nullptr);
  EXPECT_EQ(find(buildTrayMenu(in), "Set up permissions …")->argument, "permissions");
  in = ready();
  in.microphoneAuthorized = false;
  EXPECT_NE(find(buildTrayMenu(in), "Set up permissions …"), nullptr);
  // The counter-check: with nothing wrong the item is absent, so the two cases above really come
  // from the field each of them changed.
  EXPECT_EQ(find(buildTrayMenu(ready()), "Set up permissions …"), nullptr);

  in = ready();
  // The version becomes part of the title, while the command is the general one for checking
  // updates.
  in.pendingUpdateVersion = "1.4.2";
  ASSERT_NE(find(buildTrayMenu(in), "Install update 1.4.2 …"), nullptr);
  EXPECT_EQ(find(buildTrayMenu(in), "Install update 1.4.2 …")->command, TrayCommand::checkForUpdates);
}

TEST_F(TrayMenuModelTest, HistorySubmenuShowsTheEightNewest) {
  TrayMenuInputs in = ready();
  // The list is taken as newest first: entry 0 heads the submenu and the last four of the twelve,
  // 8 to 11, are left out.
  for (int i = 0; i < 12; ++i) in.recentTexts.push_back("Dictation " + std::to_string(i));
  in.hasLastRecording = true;
  auto history = find(buildTrayMenu(in), "History")->children;
  // The sum follows the layout: the hint, eight texts, a separator, three actions, another
  // separator and "All dictations …", 15 in all. The hint at place 0 is why place 8 holds
  // "Dictation 7".
  ASSERT_EQ(history.size(), 1u + 8 + 1 + 3 + 1 + 1);
  EXPECT_EQ(history[0].title, "Click copies the text");
  EXPECT_EQ(history[0].kind, TrayMenuItem::Kind::text);
  EXPECT_EQ(history[1].title, "Dictation 0");
  EXPECT_EQ(history[8].title, "Dictation 7");
  EXPECT_EQ(history[8].command, TrayCommand::copyText);
  EXPECT_EQ(history[9].kind, TrayMenuItem::Kind::separator);
  // The slice starts at place 10, behind the first separator, so that the fixed part can be
  // compared by titles alone.
  EXPECT_EQ(titles(std::vector<TrayMenuItem>(history.begin() + 10, history.end())),
            (std::vector<std::string>{"Quick history …", "Process last recording again",
                                      "Add selection to dictionary …", "---", "All dictations …"}));

  // No visible items: no hint, no items, no separator; the rest stays.
  in.recentTexts.clear();
  // Without a recording the item that processes it again goes too, which leaves two actions before
  // the separator.
  in.hasLastRecording = false;
  EXPECT_EQ(titles(find(buildTrayMenu(in), "History")->children),
            (std::vector<std::string>{"Quick history …", "Add selection to dictionary …", "---",
                                      "All dictations …"}));
}

TEST_F(TrayMenuModelTest, ItemsThatDependOnDataOrWindows) {
  TrayMenuInputs in = ready();
  // Both items need a last dictation, which the baseline does not have.
  EXPECT_EQ(find(buildTrayMenu(in), "Paste last dictation again"), nullptr);
  EXPECT_EQ(find(buildTrayMenu(in), "Copy last dictation"), nullptr);
  // The number is written into the title, so a lookup by title checks the count as well.
  in.suggestionCount = 3;
  ASSERT_NE(find(buildTrayMenu(in), "3 dictionary suggestions …"), nullptr);
  EXPECT_EQ(find(buildTrayMenu(in), "3 dictionary suggestions …")->argument, "dictionary");
  EXPECT_EQ(find(buildTrayMenu(in), "3 dictionary suggestions …")->symbol, "lightbulb");
  in.pasteLastShortcut = "Ctrl+Alt+V";
  in.lastDictationText = "x";
  EXPECT_EQ(find(buildTrayMenu(in), "Paste last dictation again")->shortcut, "Ctrl+Alt+V");

  // Windows this build lacks leave their items out.
  in.hasFeedback = false;
  in.hasGuide = false;
  EXPECT_EQ(find(buildTrayMenu(in), "Send Feedback …"), nullptr);
  EXPECT_EQ(find(buildTrayMenu(in), "Help"), nullptr);
  // The updater alone brings Help back, with its one entry and no separator before it.
  in.updaterRunning = true;
  EXPECT_EQ(titles(find(buildTrayMenu(in), "Help")->children), (std::vector<std::string>{"Check for Updates …"}));
}

TEST_F(TrayMenuModelTest, PracticeToursFollowTheSwitchedOnPackages) {
  TrayMenuInputs in = ready();
  // The third field names the package a tour belongs to. The tour without one does not show up
  // under its own title; the fixed "Guided practice …" stands in the menu instead. The titles of
  // the others get " …" added.
  in.tours = {{"tour", "Basic practice", std::nullopt},
              {"tour-medical", "Medical practice", "medical"},
              {"tour-legal", "Legal practice", "legal"}};
  in.packagesOn = {"legal"};
  // Without the updater the submenu ends with the practice items, no separator.
  EXPECT_EQ(titles(find(buildTrayMenu(in), "Help")->children),
            (std::vector<std::string>{"Guide …", "Guided practice …", "Legal practice …"}));
  // The argument is the id of the tour, by which the command can tell the practice items apart.
  EXPECT_EQ(find(buildTrayMenu(in), "Help")->children[2].argument, "tour-legal");
  // Guide, guided practice and the two package tours make four; their order is not checked here.
  in.packagesOn = {"legal", "medical"};
  EXPECT_EQ(find(buildTrayMenu(in), "Help")->children.size(), 4u);
}

// Leading empty lines are skipped and the title ends at the next line break, where CR LF, U+2028
// and U+0085 count as breaks too. A text of line breaks alone comes back unchanged, as it has no
// line to show.
TEST_F(TrayMenuModelTest, RecentTitleIsTheFirstLineCutByGraphemes) {
  struct Case {
    std::string text, title;
  };
  // Fifty characters is the longest title kept whole. With 51 it is cut to 48 and "…" is added, so
  // a cut title has 49.
  const std::string fifty(50, 'a');
  const std::string emoji = "👩‍👩‍👧";  // one grapheme of several code points
  std::string emojis;
  // Here 51 family emojis are 255 code points but only 51 graphemes. A cut counted in bytes or
  // code points would keep far fewer of them and could break one apart; the expected title keeps
  // 48 whole ones.
  for (int i = 0; i < 51; ++i) emojis += emoji;
  std::string emojiTitle;
  for (int i = 0; i < 48; ++i) emojiTitle += emoji;
  for (const Case& c : {
           Case{"\nWord", "Word"},
           Case{"\r\n\r\nSecond try\nthird", "Second try"},
           Case{"First\u2028Second", "First"},
           Case{"Eins\u0085Zwei", "Eins"},
           Case{"\n\n", "\n\n"},
           Case{"", ""},
           Case{fifty, fifty},
           Case{fifty + "b", std::string(48, 'a') + "…"},
           Case{emojis, emojiTitle + "…"},
       })
    EXPECT_EQ(recentTitle(c.text), c.title) << c.text;
}

TEST_F(TrayMenuModelTest, GermanTexts) {
  setInterfaceLanguage(AppLanguage::de);
  TrayMenuInputs in = ready();
  in.speechModel = ModelState::loading(0.5);
  in.recentTexts = {"Hallo"};
  in.lastDictationText = "Hallo";
  EXPECT_EQ(trayStatusLine(in), "Spracherkennung wird geladen … 50 %");
  in.speechModel = ModelState::ready();
  // The model puts the label into the sentence as given, so the caller has to pass it already
  // translated.
  in.triggerKeyLabel = "Fn / Strg rechts";
  EXPECT_EQ(trayStatusLine(in), "Bereit – Fn / Strg rechts halten zum Diktieren");
  for (const auto& item : buildTrayMenu(in)) {
    // The sync item is left out of the language check, and separators have no text to translate.
    if (item.kind == TrayMenuItem::Kind::separator || item.command == TrayCommand::syncMenu) continue;
    EXPECT_NE(localized(item.title), "") << item.title;
    std::vector<TrayMenuItem> all = item.children;
    // The item joins a copy of its own children, so parent and submenu pass through the same
    // check. "Hallo" is exempt because it is dictated text and not part of the interface.
    all.insert(all.begin(), item);
    for (const auto& each : all)
      if (each.kind != TrayMenuItem::Kind::separator && each.title != "Hallo")
        EXPECT_EQ(germanTable().count(each.title), 0u) << "left in English: " << each.title;
  }
}

}  // namespace
}  // namespace talvenor::testing
