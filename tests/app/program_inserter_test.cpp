// The dictation road with the program's text inserter on a fake desktop
// back end and the shipped style catalogue: what reaches the clipboard and
// the keys, what the user is told, and the copy of a browser's selection.
#include "app/program_inserter.h"
#include "app/program_tray.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/base/thread_start.h"
#include "state/road_fixture.h"
#include "support/log_capture.h"
#include "platform/insertion/fake_insertion_backend.h"
#include "platform/insertion/xkb_names.h"

namespace talvenor::testing {
namespace {

using namespace std::chrono_literals;

ClipboardItem plainItem(const std::string& text) { return {{"text/plain;charset=utf-8", text}}; }

std::string plainOf(const std::vector<ClipboardItem>& items) {
  if (items.empty()) return "<empty>";
  auto it = items[0].find("text/plain;charset=utf-8");
  return it == items[0].end() ? "<no text>" : it->second;
}

class ProgramInserterTest : public RoadFixture {
 protected:
  ProgramInserterTest() {
    backend->setLayout(keyboardLayoutFromNames("us"));
    backend->copyFromOtherProgram({plainItem("the user's own clipboard")});
    textInserter.setTerminalTest(terminalInFront(catalogView, desktop));
  }
  // A clipboard read still under way would answer into a queue that is gone.
  ~ProgramInserterTest() override {
    EXPECT_TRUE(waitForDetachedWork(std::chrono::seconds(60))) << "a clipboard read never ended";
  }

  void makeProgramRoad(bool withPacks = false) {
    interceptProcessing = false;
    AppState::Environment env = environment();
    if (!withPacks) env.packs = nullptr;
    env.frontmost = &desktop;
    env.styles = &catalogView;
    env.inserter = &programInserter;
    env.passes = passes();
    state = std::make_unique<AppState>(factory, env);
    factory.speech->speech = speech;
    state->setSpeechModel(ModelState::ready());
    state->recordDictation = [this](const DictationRecordRequest& r) -> std::optional<Uuid> {
      records.push_back(r);
      return Uuid::random();
    };
  }

  // A clipboard snapshot is read on a worker in real time, against a limit
  // in virtual time: its answer is waited for before virtual time moves on,
  // however long the worker takes on a loaded machine.
  void waitForSnapshots() {
    queue.runReady();
    const auto limit = std::chrono::steady_clock::now() + 120s;
    while (textInserter.capturing() && std::chrono::steady_clock::now() < limit) {
      std::this_thread::sleep_for(1ms);
      queue.runReady();
    }
    ASSERT_FALSE(textInserter.capturing()) << "the clipboard snapshot never answered";
  }
  void step(double seconds) {
    waitForSnapshots();
    advance(seconds);
    waitForSnapshots();
  }

  // Runs the road (worker included) until the condition holds.
  bool until(const std::function<bool()>& condition, double seconds = 3) {
    for (int i = 0; i < seconds * 100; ++i) {
      queue.runReady();
      state->dictationWorker().waitUntilIdle();
      waitForSnapshots();
      if (condition()) return true;
      advance(0.01);
    }
    return condition();
  }

  void settleInserter(double seconds = 3) {
    for (int i = 0; i < seconds * 100; ++i) {
      queue.runReady();
      state->dictationWorker().waitUntilIdle();
      waitForSnapshots();
      if (!state->phase().isProcessing() && !textInserter.busy()) return;
      advance(0.01);
    }
    ADD_FAILURE() << "the insertion did not end";
  }

  void speak(const std::string& heard, bool command = false) {
    speech->text = heard;
    press(command);
    step(1);
    release(1);
    settleInserter();
  }

  // A spoken command in the browser, whose selection only a copy finds: the
  // copy keys have gone out.
  void commandInTheBrowser() {
    desktop.front("firefox", "Firefox");
    desktop.focusOn("document web", std::nullopt);
    makeProgramRoad();
    speech->text = "Mach daraus eine Überschrift.";
    press(true);
    for (int i = 0; i < 300 && keysTyped().find("^c") == std::string::npos; ++i) step(0.01);
    ASSERT_NE(keysTyped().find("^c"), std::string::npos) << keysTyped();
  }

  // The key-down events, Ctrl held as "^" and Shift as "+"; the letter keys
  // of a shortcut carry no character, so V and C are named by their codes.
  std::string keysTyped() const {
    std::string out;
    for (const RecordedKey& k : backend->keys()) {
      if (k.event.kind != KeyEvent::Kind::down) continue;
      if (k.event.flags & kControlFlag) out += '^';
      if (k.event.flags & kShiftFlag) out += '+';
      if (k.event.code == keycode::kV) out += 'v';
      else if (k.event.code == keycode::kC) out += 'c';
      else out += k.event.character.empty() ? "?" : k.event.character;
    }
    return out;
  }

  std::shared_ptr<FakeInsertionBackend> backend = std::make_shared<FakeInsertionBackend>(queue, queue);
  TextInserter textInserter{backend, queue};
  ProgramTextInserter programInserter{textInserter};
  StyleCatalogAdapter catalogView{std::make_shared<const StyleCatalog>(StyleCatalog::load())};
};

TEST_F(ProgramInserterTest, PastesTheDictationAndPutsTheUsersClipboardBack) {
  makeProgramRoad();
  speak("Der Patient erhält 2,5 mg Ramipril morgens.");

  const auto writes = backend->writes();
  ASSERT_GE(writes.size(), 2u);
  EXPECT_EQ(plainOf(writes[writes.size() - 2]), "Der Patient erhält 2,5 mg Ramipril morgens. ");
  EXPECT_EQ(keysTyped(), "^v") << "Ctrl+V into an ordinary application";
  EXPECT_EQ(plainOf(backend->clipboard()), "the user's own clipboard");
  EXPECT_EQ(state->phase(), Phase::idle()) << describe(state->phase());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].result.finalText, "Der Patient erhält 2,5 mg Ramipril morgens.");
}

TEST_F(ProgramInserterTest, ALoadWarmsEveryCategoryTheShippedCatalogueShows) {
  makeProgramRoad(true);
  // What the pages show is what is warmed: a category without a package in
  // the catalogue always, "medical" and "legal" with their packages.
  for (const bool medicalOn : {false, true}) {
    SCOPED_TRACE(medicalOn ? "medical on" : "no package");
    packs.packagesOn = medicalOn ? std::set<std::string>{"medical"} : std::set<std::string>{};
    const auto shown = catalogView.visibleCategories(medicalOn ? std::set<std::string>{"medical"}
                                                               : std::set<std::string>{});
    std::vector<std::string> expected{"email", "chat", "code", "document"};
    if (medicalOn) expected.push_back("medical");
    expected.push_back("other");
    EXPECT_EQ(shown, expected);
    const auto prompts = state->warmupPrompts();
    ASSERT_EQ(prompts.size(), expected.size() + 1) << "each shown category and the command";
    for (std::size_t i = 0; i < expected.size(); ++i)
      EXPECT_EQ(prompts[i], passes()->cleanupMessages(
                                state->expectedCleanupRequest(expected[i], catalogView.englishLabel(expected[i])),
                                state->prompts().cleanupTemplate))
          << expected[i];
  }
}

TEST_F(ProgramInserterTest, ATerminalInFrontGetsCtrlShiftV) {
  desktop.front("org.gnome.Terminal", "Terminal");
  makeProgramRoad();
  speak("git status");

  EXPECT_EQ(keysTyped(), "^+v");
  EXPECT_EQ(plainOf(backend->clipboard()), "the user's own clipboard");
}

TEST_F(ProgramInserterTest, ASessionWithoutKeysLeavesTheTextOnTheClipboardAndSaysSo) {
  for (AppLanguage language : {AppLanguage::en, AppLanguage::de}) {
    SCOPED_TRACE(language == AppLanguage::de ? "de" : "en");
    setInterfaceLanguage(language);
    backend->setCanSendKeys(false);
    makeProgramRoad();
    speak("Bitte 500 ml Kochsalzlösung über 2 Stunden geben.");

    EXPECT_EQ(plainOf(backend->clipboard()), "Bitte 500 ml Kochsalzlösung über 2 Stunden geben. ")
        << "nothing is put back over the text";
    EXPECT_TRUE(backend->keys().empty());
    EXPECT_EQ(state->phase(), Phase::message(language == AppLanguage::de
                                                 ? "Mit Strg+V einfügen: Der Text ist in der Zwischenablage"
                                                 : "Paste with Ctrl+V: the text is on the clipboard",
                                             false));
    ASSERT_FALSE(records.empty()) << "the history keeps the text";
    EXPECT_EQ(records.back().result.finalText, "Bitte 500 ml Kochsalzlösung über 2 Stunden geben.");
  }
}

// An application that never read the paste: the dictation waits on the
// clipboard, and the message says why, in the user's language.
TEST_F(ProgramInserterTest, AnUnreadPasteLeavesTheTextOnTheClipboardAndSaysSo) {
  for (AppLanguage language : {AppLanguage::en, AppLanguage::de}) {
    SCOPED_TRACE(language == AppLanguage::de ? "de" : "en");
    setInterfaceLanguage(language);
    backend->clearKeys();
    backend->setSeesPasteRead(true);
    makeProgramRoad();
    speech->text = "Bitte 500 ml Kochsalzlösung geben.";
    press(false);
    advance(1);
    release(1);
    settleInserter(8);  // past the wait for the application's read
    EXPECT_EQ(plainOf(backend->clipboard()), "Bitte 500 ml Kochsalzlösung geben. ");
    EXPECT_FALSE(backend->keys().empty());
    EXPECT_EQ(state->phase(),
              Phase::message(language == AppLanguage::de
                                 ? "Die Anwendung hat den Text nicht rechtzeitig übernommen. Er ist in der "
                                   "Zwischenablage; Ihre vorherige Zwischenablage wurde nicht wiederhergestellt."
                                 : "The application did not take the text in time. It is on the clipboard; your "
                                   "previous clipboard was not put back.",
                             false));
    ASSERT_FALSE(records.empty()) << "the history keeps the text";
  }
  setInterfaceLanguage(AppLanguage::en);
}

// Keys still held when the wait for them ended: the user's clipboard is
// not given up for the dictation. The user is asked to let go; the text
// follows once the keys are up, or Escape cancels it. Either way the
// history keeps the dictation.
TEST_F(ProgramInserterTest, HeldKeysKeepTheUsersClipboardUntilTheyAreUpOrEscapeCancels) {
  std::vector<std::function<void(bool)>> waiting;
  textInserter.setKeysUpWait([&](std::function<void(bool)> then) { waiting.push_back(std::move(then)); });
  for (bool escape : {false, true}) {
    SCOPED_TRACE(escape ? "Escape" : "let go");
    waiting.clear();
    backend->clearKeys();
    backend->copyFromOtherProgram({plainItem("the user's own clipboard")});
    records.clear();
    makeProgramRoad();
    speech->text = "Bitte 500 ml Kochsalzlösung geben.";
    press(false);
    step(1);
    release(1);
    ASSERT_TRUE(until([&] { return !waiting.empty(); }));
    ASSERT_EQ(waiting.size(), 1u);
    waiting.back()(false);
    EXPECT_EQ(state->phase(), Phase::message(std::string(AppState::kLetGoNotice), true));
    step(5);
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_TRUE(backend->keys().empty());
    EXPECT_EQ(plainOf(backend->clipboard()), "the user's own clipboard");
    if (escape) {
      send(HotkeyEvent::cancel());
      settleInserter();
      EXPECT_EQ(state->phase(),
                Phase::message("Insertion cancelled. It is kept in the history.", false));
      waiting.back()(true);
      step(1);
      EXPECT_TRUE(backend->keys().empty()) << "nothing goes out after the cancel";
    } else {
      waiting.back()(true);
      settleInserter();
      EXPECT_EQ(keysTyped(), "^v");
      EXPECT_EQ(backend->writes().at(backend->writes().size() - 2).at(0).at("text/plain;charset=utf-8"),
                "Bitte 500 ml Kochsalzlösung geben. ");
    }
    EXPECT_EQ(plainOf(backend->clipboard()), "the user's own clipboard");
    ASSERT_EQ(records.size(), 1u) << "the history keeps the text either way";
  }
  textInserter.setKeysUpWait(nullptr);
}

// The user's clipboard cannot be saved in time (an owner that never
// answers): the dictation still lands, typed, and the clipboard stays the
// user's; so does "Paste last dictation again".
TEST_F(ProgramInserterTest, AClipboardThatCannotBeSavedStaysAndTheDictationIsTyped) {
  makeProgramRoad();
  backend->setOwnerHangs(true);
  speech->text = "Bitte 500 ml geben.";
  press(false);
  step(1);
  release(1);
  for (int i = 0; i < 400 && !(state->phase().isIdle() && !textInserter.busy()); ++i) {
    advance(0.01);
    queue.runReady();
    state->dictationWorker().waitUntilIdle();
  }
  auto typed = [this] {
    std::string out;
    for (const RecordedKey& k : backend->keys()) {
      EXPECT_EQ(k.event.flags & kControlFlag, 0u) << "no paste";
      if (k.event.kind == KeyEvent::Kind::down) out += k.event.character;
    }
    return out;
  };
  EXPECT_EQ(typed(), "Bitte 500 ml geben. ");
  EXPECT_EQ(plainOf(backend->clipboard()), "the user's own clipboard");
  EXPECT_EQ(state->phase(), Phase::idle()) << describe(state->phase());
  ASSERT_EQ(records.size(), 1u);

  backend->clearKeys();
  state->performShortcut(ShortcutAction::pasteLast);
  for (int i = 0; i < 400 && (backend->keys().empty() || textInserter.busy()); ++i) {
    advance(0.01);
    queue.runReady();
  }
  EXPECT_EQ(typed(), "Bitte 500 ml geben.");
  EXPECT_EQ(plainOf(backend->clipboard()), "the user's own clipboard");
  backend->setOwnerHangs(false);
}

// Another program copies before the application reads the paste: the
// application pasted that copy, so the dictation did not arrive, and the
// message says so and where the dictation is.
TEST_F(ProgramInserterTest, ACopyBeforeTheApplicationsReadIsNotReportedDelivered) {
  backend->setSeesPasteRead(true);
  makeProgramRoad();
  speech->text = "Bitte 500 ml geben.";
  press(false);
  step(1);
  release(1);
  ASSERT_TRUE(until([&] { return !backend->keys().empty(); }));
  ASSERT_EQ(keysTyped(), "^v");
  backend->copyFromOtherProgram({plainItem("copied meanwhile")});
  settleInserter();
  EXPECT_EQ(state->phase(),
            Phase::message("Another program copied before the application took the text, so it pasted that copy "
                           "instead. It is kept in the history.",
                           false));
  EXPECT_EQ(plainOf(backend->clipboard()), "copied meanwhile");
  ASSERT_EQ(records.size(), 1u);
}

TEST_F(ProgramInserterTest, ABrowsersSelectionIsCopiedThroughTheClipboardAndTheClipboardComesBack) {
  ASSERT_NO_FATAL_FAILURE(commandInTheBrowser());
  // The browser answers Ctrl+C with its selection.
  backend->copyFromOtherProgram({plainItem("§ 823 Abs. 1 BGB")});
  for (int i = 0; i < 50 && !state->isCommandMode(); ++i) step(0.05);
  EXPECT_TRUE(state->isCommandMode());
  EXPECT_EQ(state->selectedText(), std::optional<std::string>("§ 823 Abs. 1 BGB"));
  EXPECT_EQ(plainOf(backend->clipboard()), "the user's own clipboard");
}

TEST_F(ProgramInserterTest, ASelectionCopyRightAfterAPasteWaitsForTheRestoreAndKeepsTheUsersClipboard) {
  desktop.front("firefox", "Firefox");
  desktop.focusOn("document web", std::nullopt);
  makeProgramRoad();
  // A paste has just been made and waits to put the user's clipboard back.
  bool pasted = false;
  programInserter.insert({"diktiert", std::nullopt, std::nullopt}, true, InsertionMethod::paste, [] {},
                         [&](InsertionOutcome) { pasted = true; });
  waitForSnapshots();
  ASSERT_EQ(keysTyped(), "^v");
  step(0.06);
  // A command 60 ms later in the browser, whose selection only a copy finds.
  speech->text = "Mach daraus eine Überschrift.";
  press(true);
  // A copy that did not wait would take its snapshot now and send Ctrl+C as
  // soon as it is in, while virtual time stands still before the restore.
  waitForSnapshots();
  EXPECT_EQ(keysTyped(), "^v") << "no copy before the restore";
  // The restore is due 0.35 s after the Ctrl+V; then the copy takes its
  // snapshot and sends Ctrl+C.
  for (int i = 0; i < 100 && !pasted; ++i) step(0.01);
  ASSERT_TRUE(pasted);
  waitForSnapshots();
  ASSERT_EQ(keysTyped(), "^v^c");
  backend->copyFromOtherProgram({plainItem("§ 823 Abs. 1 BGB")});
  for (int i = 0; i < 50 && !state->isCommandMode(); ++i) step(0.05);
  EXPECT_EQ(state->selectedText(), std::optional<std::string>("§ 823 Abs. 1 BGB"));
  EXPECT_EQ(plainOf(backend->clipboard()), "the user's own clipboard");
}

// The browser answers Ctrl+C, then never finishes sending (a trickle, or
// hundreds of megabytes): the read gives up on a worker at its limit, the
// window goes on meanwhile, the user's clipboard comes back and the
// command ends as one without a selection.
TEST_F(ProgramInserterTest, ACopiedSelectionThatNeverArrivesWholeCostsTheWindowNothing) {
  LogCapture log;
  ASSERT_NO_FATAL_FAILURE(commandInTheBrowser());
  backend->copyFromOtherProgram({plainItem("§ 823 Abs. 1 BGB")});
  backend->setOwnerHangs(true);
  // Each step runs the window's queue: a read on the window's thread would
  // never come back from the first one. Only the read's limit ends it here,
  // so virtual time moves on without waiting for the read.
  for (int i = 0; i < 400 && !log.contains("clipboard read took too long"); ++i) {
    advance(0.01);
    queue.runReady();
  }
  ASSERT_TRUE(log.contains("clipboard read took too long"));
  backend->setOwnerHangs(false);
  for (int i = 0; i < 20; ++i) step(0.05);
  EXPECT_FALSE(state->isCommandMode());
  EXPECT_EQ(state->selectedText(), std::nullopt);
  EXPECT_EQ(plainOf(backend->clipboard()), "the user's own clipboard");
  release(1);
  settleInserter();
  // The command found no selection, and says so as for any field without one.
  EXPECT_EQ(state->phase(), Phase::message("No selected text found. Nothing was inserted.", true))
      << describe(state->phase());
  EXPECT_EQ(keysTyped(), "^c") << "nothing pasted";
}

// The message says where the dictation is, as it is: in the history, or,
// where the history keeps none (switched off, or under secrecy), only as
// the last dictation.
TEST_F(ProgramInserterTest, AClipboardThatDoesNotTakeTheTextGetsNoPasteAndTheUserIsTold) {
  struct Case {
    AppLanguage language;
    bool historyKeeps;
    const char* message;
  };
  for (const Case& c :
       {Case{AppLanguage::en, true, "The text could not be placed: the clipboard did not take it. It is kept in the history."},
        Case{AppLanguage::de, true,
             "Der Text konnte nicht eingefügt werden: Die Zwischenablage hat ihn nicht angenommen. Er bleibt im "
             "Verlauf."},
        Case{AppLanguage::en, false,
             "The text could not be placed: the clipboard did not take it. The history does not keep it; "
             "\u201CPaste last dictation again\u201D inserts it."},
        Case{AppLanguage::de, false,
             "Der Text konnte nicht eingefügt werden: Die Zwischenablage hat ihn nicht angenommen. Der Verlauf "
             "behält ihn nicht; \u201ELetztes Diktat erneut einfügen\u201C fügt ihn ein."}}) {
    SCOPED_TRACE(std::string(c.language == AppLanguage::de ? "de" : "en") + (c.historyKeeps ? "" : ", history off"));
    setInterfaceLanguage(c.language);
    backend->clearKeys();
    backend->setWritesFail(true);
    makeProgramRoad();
    if (!c.historyKeeps)
      state->recordDictation = [this](const DictationRecordRequest& r) -> std::optional<Uuid> {
        records.push_back(r);
        return std::nullopt;
      };
    speak("Das Passwort bleibt, wo es ist.");

    EXPECT_EQ(keysTyped(), "") << "no Ctrl+V pastes what the clipboard held before";
    EXPECT_EQ(plainOf(backend->clipboard()), "the user's own clipboard");
    EXPECT_EQ(state->phase(), Phase::message(c.message, false));
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().result.finalText, "Das Passwort bleibt, wo es ist.");
    step(3);
  }
  setInterfaceLanguage(AppLanguage::en);
}

// "Paste last dictation again" from the window's own menu: the window
// steps aside, and the paste follows once the focus has gone back to the
// application before it; where it never leaves, nothing is pasted into
// Talvenor's window and the user is told why.
TEST(PasteLastOutOfWindow, PastesOnceTheFocusLeftTalvenorsWindowElseSaysWhy) {
  struct Case {
    const char* label;
    bool focusedAtStart;
    std::optional<double> focusLeavesAfter;  // none: never
    bool pasted;
  };
  for (const Case& c : {Case{"from the tray, no window focused", false, std::nullopt, true},
                        Case{"from the window, focus goes back", true, 0.3, true},
                        Case{"from the window, focus stays", true, std::nullopt, false}}) {
    SCOPED_TRACE(c.label);
    ManualQueue queue;
    bool focused = c.focusedAtStart;
    int steppedAside = 0;
    std::vector<std::string> pasted, told;
    PasteLastOutOfWindow::Hooks hooks;
    hooks.ownWindowFocused = [&] { return focused; };
    hooks.stepAside = [&] { ++steppedAside; };
    hooks.paste = [&](const std::string& text) {
      EXPECT_FALSE(focused) << "never into Talvenor's own window";
      pasted.push_back(text);
    };
    hooks.tell = [&](const std::string& notice) { told.push_back(notice); };
    PasteLastOutOfWindow pasteLast(queue, hooks);
    pasteLast.run("Befund unauffällig.");
    if (c.focusLeavesAfter) {
      queue.advance(Seconds(*c.focusLeavesAfter));
      EXPECT_TRUE(pasted.empty());
      focused = false;
    }
    queue.advance(PasteLastOutOfWindow::kFocusLimit + Seconds(1));
    EXPECT_EQ(steppedAside, c.focusedAtStart ? 1 : 0);
    EXPECT_EQ(pasted, c.pasted ? std::vector<std::string>{"Befund unauffällig."} : std::vector<std::string>{});
    EXPECT_EQ(told, c.pasted ? std::vector<std::string>{}
                             : std::vector<std::string>{std::string(PasteLastOutOfWindow::kFocusStayedNotice)});
  }
}

TEST(StyleCatalogAdapter, AnswersAsTheShippedCatalogue) {
  StyleCatalogAdapter view(std::make_shared<const StyleCatalog>(StyleCatalog::load()));
  EXPECT_EQ(view.codingTool(std::string("org.gnome.Terminal")), StyleCatalogView::CodingTool::terminal);
  EXPECT_EQ(view.codingTool(std::string("code")), StyleCatalogView::CodingTool::editor);
  EXPECT_EQ(view.codingTool(std::string("org.gnome.TextEditor")), std::nullopt);
  EXPECT_TRUE(view.hasLayout("email"));
  EXPECT_FALSE(view.hasLayout("chat"));
  EXPECT_FALSE(view.hasLayout("no such category"));
  EXPECT_TRUE(view.allBrowserBundleIds().contains("firefox"));
}

}  // namespace
}  // namespace talvenor::testing
