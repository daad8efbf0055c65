// The application in front, its selection and the focused text field, on a
// scripted desktop.
#include <gtest/gtest.h>

#include "core/base/localization.h"
#include "state/app_context.h"
#include "state/road_fakes.h"
#include "platform/frontmost/fake_frontmost.h"
#include "support/log_capture.h"

namespace talvenor::testing {
namespace {

class ContextTest : public ::testing::Test {
 protected:
  ContextTest() { setInterfaceLanguage(AppLanguage::en); }

  Journal journal;
  ManualQueue queue;
  FakeFrontmost desktop;
  FakeStyles styles;
  AppContextProvider provider{&desktop, queue};
  LogCapture log;
};

TEST_F(ContextTest, NoApplicationInFrontIsUnknownAndOther) {
  AppContext context = provider.currentAppContext(styles);
  EXPECT_EQ(context, (AppContext{std::nullopt, "Unknown", "other"}));
  setInterfaceLanguage(AppLanguage::de);
  EXPECT_EQ(provider.currentAppContext(styles).appName, "Unbekannt");
  setInterfaceLanguage(AppLanguage::en);
  AppContextProvider without(nullptr, queue);
  EXPECT_EQ(without.currentAppContext(styles).appName, "Unknown");
  EXPECT_EQ(without.readSelection(true), std::nullopt);
  EXPECT_EQ(without.focusedTextFieldCheck(), std::nullopt);
}

TEST_F(ContextTest, OnlyABrowsersWindowTitleIsReadAndItCanChooseTheCategory) {
  styles.browsers = {"firefox"};
  styles.categoryOf = {{"org.gnome.Evolution", "email"}};
  styles.browserTitleCategory = {{"Gmail", "email"}};
  desktop.title = "Inbox - Gmail — Mozilla Firefox";

  desktop.front("org.gnome.Evolution", "Evolution");
  EXPECT_EQ(provider.currentAppContext(styles), (AppContext{"org.gnome.Evolution", "Evolution", "email"}));
  EXPECT_EQ(desktop.titleReads, 0);

  desktop.front("firefox", "Firefox");
  EXPECT_EQ(provider.currentAppContext(styles), (AppContext{"firefox", "Firefox", "email"}));
  EXPECT_EQ(desktop.titleReads, 1);
  desktop.title = "Wikipedia — Mozilla Firefox";
  EXPECT_EQ(provider.currentAppContext(styles).category, "other");

  // A window that tells no name is "Unknown", its id still counts.
  desktop.front("xterm", "");
  EXPECT_EQ(provider.currentAppContext(styles), (AppContext{"xterm", "Unknown", "other"}));
}

TEST_F(ContextTest, TheProgramsOwnWindowIsReadWithoutAccessibility) {
  desktop.front("com.talvenor.app", "Talvenor", 77);
  desktop.app->isThisProgram = true;
  desktop.focusOn("text", "elsewhere");
  std::optional<std::string> own = "own words";
  provider.ownSelection = [&] { return own; };
  EXPECT_EQ(provider.readSelection(true), std::optional<std::string>("own words"));
  own = std::string();
  EXPECT_EQ(provider.readSelection(true), std::nullopt);
  own.reset();
  EXPECT_EQ(provider.readSelection(true), std::nullopt);
  EXPECT_EQ(desktop.focusReads, 0);
  EXPECT_TRUE(desktop.enableRequests.empty());
  EXPECT_EQ(provider.focusedTextFieldCheck(), std::nullopt);
  EXPECT_EQ(provider.windowTitle(*desktop.app), std::nullopt);
}

TEST_F(ContextTest, ASelectionIsReturnedAsItStandsAndBlanksCount) {
  desktop.front("org.gnome.TextEditor", "Text Editor");
  desktop.focusOn("text", "  ");
  EXPECT_EQ(provider.readSelection(true), std::optional<std::string>("  "));
  desktop.focusOn("text", " Dosis 5 mg\n");
  EXPECT_EQ(provider.readSelection(false), std::optional<std::string>(" Dosis 5 mg\n"));
  EXPECT_TRUE(desktop.enableRequests.empty());
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(ContextTest, AccessibilityIsSwitchedOnOncePerProcessAndOnlyWhenAllowed) {
  desktop.front("chromium", "Chromium", 500);
  desktop.focusOn("frame", std::nullopt);
  auto enabledFocus = std::make_shared<FakeElement>("entry", "found after enabling");
  desktop.focusAfterEnable = FocusedElement{enabledFocus, false};

  EXPECT_EQ(provider.readSelection(false), std::nullopt);
  EXPECT_TRUE(desktop.enableRequests.empty());
  EXPECT_TRUE(log.contains("no selection via accessibility: role=frame app=chromium"));

  EXPECT_EQ(provider.readSelection(true), std::optional<std::string>("found after enabling"));
  EXPECT_EQ(desktop.enableRequests, std::vector<std::int32_t>{500});
  EXPECT_TRUE(log.contains("accessibility enabled in chromium"));
  EXPECT_TRUE(log.contains("selection read after enabling accessibility"));

  // Not again in the same process, with or without success.
  log.clear();
  enabledFocus->selection.reset();
  EXPECT_EQ(provider.readSelection(true), std::nullopt);
  EXPECT_EQ(desktop.enableRequests.size(), 1u);
  EXPECT_FALSE(log.contains("accessibility enabled in chromium"));

  // Another process gets its own try; a failed one is not repeated either.
  desktop.front("chromium", "Chromium", 501);
  desktop.enableSucceeds = false;
  EXPECT_FALSE(provider.enableAccessibility());
  EXPECT_FALSE(provider.enableAccessibility());
  EXPECT_EQ(desktop.enableRequests, (std::vector<std::int32_t>{500, 501}));
}

TEST_F(ContextTest, TheSelectionOfAWebPageIsFoundUpToThePageAndNoFurther) {
  desktop.front("firefox", "Firefox");
  auto outside = std::make_shared<FakeElement>("frame", "outside the page");
  auto page = std::make_shared<FakeElement>("document web", std::nullopt, outside);
  auto paragraph = std::make_shared<FakeElement>("paragraph", "der markierte Absatz", page);
  desktop.focusOn("link", std::nullopt, paragraph);
  EXPECT_EQ(provider.readSelection(false), std::optional<std::string>("der markierte Absatz"));
  EXPECT_TRUE(log.contains("selection read via text markers"));

  paragraph->selection.reset();
  log.clear();
  EXPECT_EQ(provider.readSelection(false), std::nullopt);
  EXPECT_EQ(outside->selectionReads, 0) << "the walk ends at the page";
  EXPECT_TRUE(log.contains("no selection via accessibility: role=link app=firefox"));

  // Without a page the walk ends after 40 elements.
  std::shared_ptr<FakeElement> chain = std::make_shared<FakeElement>("panel", "too far up");
  auto top = chain;
  for (int i = 0; i < 40; ++i) chain = std::make_shared<FakeElement>("panel", std::nullopt, chain);
  EXPECT_EQ(provider.selectionViaTextMarkers(*chain), std::nullopt);
  EXPECT_EQ(top->selectionReads, 0);
  EXPECT_FALSE(provider.isInWebArea(*chain));
}

TEST_F(ContextTest, FocusedTextFieldVerdicts) {
  struct Case {
    const char* label;
    std::optional<std::string> appId;
    std::optional<std::string> role;  // none: nothing has the focus
    bool textRange;
    bool insideWebPage;
    std::optional<bool> verdict;
    bool logged;
  };
  const Case cases[] = {
      {"editable text", "org.gnome.TextEditor", "text", true, false, true, false},
      {"a button", "org.gnome.TextEditor", "push button", false, false, false, true},
      {"a table cell", "org.gnome.Calculator", "table cell", false, false, false, true},
      {"a button in a web page", "firefox", "push button", false, true, std::nullopt, false},
      {"a container in a file manager", "org.gnome.Nautilus", "scroll pane", false, false, false, true},
      {"a container elsewhere", "org.gnome.TextEditor", "scroll pane", false, false, std::nullopt, false},
      {"an unknown role", "org.gnome.TextEditor", "canvas", false, false, std::nullopt, false},
      {"nothing focused in a file manager", "org.gnome.Nautilus", std::nullopt, false, false, false, false},
      {"nothing focused elsewhere", "org.gnome.TextEditor", std::nullopt, false, false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    log.clear();
    desktop.front(c.appId, "App");
    if (!c.role) {
      desktop.focus = FocusedElement{nullptr, true};
    } else {
      auto page = c.insideWebPage ? std::make_shared<FakeElement>("document web") : nullptr;
      desktop.focusOn(c.role, std::nullopt, page)->textRange = c.textRange;
    }
    EXPECT_EQ(provider.focusedTextFieldCheck(), c.verdict);
    EXPECT_EQ(log.contains("no text field: role=" + c.role.value_or("") + " app=" + *c.appId), c.logged);
    if (!c.logged) {
      EXPECT_TRUE(log.messages().empty());
    }
  }
  // A failed query of the focus is unknown, also in a file manager.
  desktop.front("org.gnome.Nautilus", "Files");
  desktop.focus = FocusedElement{nullptr, false};
  EXPECT_EQ(provider.focusedTextFieldCheck(), std::nullopt);
  // A role that cannot be read is unknown.
  desktop.focusOn(std::nullopt, std::nullopt);
  EXPECT_EQ(provider.focusedTextFieldCheck(), std::nullopt);
}

TEST_F(ContextTest, CopyFallbackReadsTheSelectionAndPutsTheClipboardBack) {
  FakeInserter clipboard(journal, queue);
  clipboard.selectionInApp = "im Browser markiert";
  std::optional<std::optional<std::string>> copied;
  provider.copySelection(clipboard, [&](std::optional<std::string> text) { copied = std::move(text); });
  EXPECT_FALSE(copied.has_value());
  queue.advance(Seconds(0.1));
  ASSERT_TRUE(copied.has_value());
  EXPECT_EQ(*copied, std::optional<std::string>("im Browser markiert"));
  EXPECT_EQ(clipboard.clipboard, std::optional<std::string>("the user's own clipboard"));
  EXPECT_TRUE(log.contains("selection read via copy"));
}

TEST_F(ContextTest, CopyFallbackWithNothingSelectedGivesUpAfterPointFourSecondsAndTouchesNothing) {
  FakeInserter clipboard(journal, queue);
  std::optional<std::optional<std::string>> copied;
  provider.copySelection(clipboard, [&](std::optional<std::string> text) { copied = std::move(text); });
  queue.advance(Seconds(0.39));
  EXPECT_FALSE(copied.has_value());
  queue.advance(Seconds(0.02));
  ASSERT_TRUE(copied.has_value());
  EXPECT_EQ(*copied, std::nullopt);
  EXPECT_TRUE(log.contains("no selection via copy"));
  EXPECT_EQ(clipboard.changeCount, 7u) << "neither copied nor restored";
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "inserter.restoreClipboard"), 0);

  // A copy that arrives empty gives nothing, but the clipboard comes back.
  clipboard.selectionInApp = "";
  copied.reset();
  provider.copySelection(clipboard, [&](std::optional<std::string> text) { copied = std::move(text); });
  queue.advance(Seconds(0.5));
  ASSERT_TRUE(copied.has_value());
  EXPECT_EQ(*copied, std::nullopt);
  EXPECT_EQ(clipboard.clipboard, std::optional<std::string>("the user's own clipboard"));
}

}  // namespace
}  // namespace talvenor::testing
