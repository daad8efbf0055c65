// The dictation road with the program's text inserter on a fake desktop
// back end and the shipped style catalogue: what reaches the clipboard and
// the keys, what the user is told, and the copy of a browser's selection.
#include "app/program_inserter.h"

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

// Keys still held when the wait for them ended, and an application that
// never read the paste: the dictation waits on the clipboard, and the
// message says why, in the user's language.
TEST_F(ProgramInserterTest, HeldKeysAndAnUnreadPasteLeaveTheTextOnTheClipboardAndSaySo) {
  struct Case {
    const char* label;
    bool keysHeld;
    const char* en;
    const char* de;
  };
  for (const Case& c :
       {Case{"keys held", true,
             "Paste with Ctrl+V: the text is on the clipboard. The keys were held too long. Nothing was inserted.",
             "Mit Strg+V einfügen: Der Text ist in der Zwischenablage. Die Tasten wurden zu lange gehalten. Es wurde "
             "nichts eingefügt."},
        Case{"never read", false,
             "The application did not take the text in time. It is on the clipboard; your previous clipboard was "
             "not put back.",
             "Die Anwendung hat den Text nicht rechtzeitig übernommen. Er ist in der Zwischenablage; Ihre vorherige "
             "Zwischenablage wurde nicht wiederhergestellt."}}) {
    for (AppLanguage language : {AppLanguage::en, AppLanguage::de}) {
      SCOPED_TRACE(std::string(c.label) + (language == AppLanguage::de ? " de" : " en"));
      setInterfaceLanguage(language);
      backend->clearKeys();
      backend->setSeesPasteRead(!c.keysHeld);
      textInserter.setKeysUpWait([held = c.keysHeld](std::function<void(bool)> then) { then(!held); });
      makeProgramRoad();
      speech->text = "Bitte 500 ml Kochsalzlösung geben.";
      press(false);
      advance(1);
      release(1);
      settleInserter(8);  // past the wait for the application's read
      EXPECT_EQ(plainOf(backend->clipboard()), "Bitte 500 ml Kochsalzlösung geben. ");
      EXPECT_EQ(backend->keys().empty(), c.keysHeld);
      EXPECT_EQ(state->phase(), Phase::message(language == AppLanguage::de ? c.de : c.en, false));
      ASSERT_FALSE(records.empty()) << "the history keeps the text";
    }
  }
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

TEST_F(ProgramInserterTest, AClipboardThatDoesNotTakeTheTextGetsNoPasteAndTheUserIsTold) {
  for (AppLanguage language : {AppLanguage::en, AppLanguage::de}) {
    SCOPED_TRACE(language == AppLanguage::de ? "de" : "en");
    setInterfaceLanguage(language);
    backend->clearKeys();
    backend->setWritesFail(true);
    makeProgramRoad();
    speak("Das Passwort bleibt, wo es ist.");

    EXPECT_EQ(keysTyped(), "") << "no Ctrl+V pastes what the clipboard held before";
    EXPECT_EQ(plainOf(backend->clipboard()), "the user's own clipboard");
    EXPECT_EQ(state->phase(),
              Phase::message(language == AppLanguage::de
                                 ? "Der Text konnte nicht eingefügt werden: Die Zwischenablage hat ihn nicht "
                                   "angenommen. Er bleibt im Verlauf."
                                 : "The text could not be placed: the clipboard did not take it. It is kept in "
                                   "the history.",
                             false));
    ASSERT_FALSE(records.empty()) << "the history keeps the text";
    EXPECT_EQ(records.back().result.finalText, "Das Passwort bleibt, wo es ist.");
    step(3);
  }
  setInterfaceLanguage(AppLanguage::en);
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
