// The dictation road from the released key to the text in the application:
// samples through a scripted speech engine, the real pipeline with the
// program's rule passes, the result rules and a fake inserter.
#include <gmock/gmock.h>

#include "state/road_fixture.h"
#include "support/interface_language.h"

namespace talvenor::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

using RoadTest = RoadFixture;

// The logged latency line, empty when there is none.
std::string latencyLine(const LogCapture& log) {
  for (const auto& m : log.messages())
    if (m.rfind("dictation latency ", 0) == 0) return m;
  return {};
}

// ---- An ordinary dictation ----

TEST_F(RoadTest, HeldKeyDictatesIntoTheApplicationInFront) {
  makeRoad();
  dictate("äh, das ist ein Test der neuen Funktion, die wir heute ausprobieren.", 1.0);

  ASSERT_EQ(inserter.insertions.size(), 1u);
  EXPECT_EQ(inserted(), "Das ist ein Test der neuen Funktion, die wir heute ausprobieren. ");
  EXPECT_EQ(inserter.insertions[0].method, InsertionMethod::paste);
  EXPECT_TRUE(inserter.insertions[0].restoreClipboard);
  EXPECT_FALSE(inserter.insertions[0].text.html.has_value());

  // Recognised on the dictation worker, never on the main thread, with the
  // background-voice gate of the settings.
  ASSERT_EQ(speech->threads.size(), 1u);
  EXPECT_NE(speech->threads[0], mainThread);
  EXPECT_EQ(speech->sampleCounts[0], 16000u);
  EXPECT_EQ(speech->mutes[0], true);

  // The indicator goes before the text arrives.
  EXPECT_LT(position("phase idle"), position("inserter.insert"));
  EXPECT_EQ(state->phase(), Phase::idle());

  ASSERT_TRUE(state->lastResult().has_value());
  EXPECT_EQ(state->lastResult()->rawText, "äh, das ist ein Test der neuen Funktion, die wir heute ausprobieren.");
  EXPECT_EQ(state->lastResult()->finalText, "Das ist ein Test der neuen Funktion, die wir heute ausprobieren.");
  EXPECT_EQ(state->lastLanguageCode(), std::optional<std::string>("de"));
  ASSERT_TRUE(state->lastRecording().has_value());
  EXPECT_EQ(state->lastRecording()->samples.size(), 16000u);
  EXPECT_EQ(state->lastRecording()->selectedText, std::nullopt);
  ASSERT_TRUE(state->lastDictation().has_value());
  EXPECT_EQ(state->lastDictation()->finalText, "Das ist ein Test der neuen Funktion, die wir heute ausprobieren.")
      << "without the trailing space";
  EXPECT_FALSE(state->lastDictation()->wasCommand);
  EXPECT_FALSE(state->lastDictation()->wasHandsFree);

  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, DictationRecordRequest::Kind::dictation);
  EXPECT_FALSE(records[0].intoNote);
  EXPECT_EQ(records[0].context, (AppContext{"org.gnome.TextEditor", "Text Editor", "other"}));
  EXPECT_DOUBLE_EQ(records[0].duration, 1.0);

  // The watch gets the text as inserted, after the records.
  EXPECT_EQ(count("corrections.watch Das ist ein Test der neuen Funktion, die wir heute ausprobieren.  | Text Editor | "
                  "enable"),
            1);
  EXPECT_EQ(factory.corrections->watchedHistoryID.has_value(), true);
  EXPECT_LT(position("inserter.done"), position("corrections.watch"));

  // From the release to the hand-over, on the queue's clock.
  const std::string latency = latencyLine(log);
  EXPECT_THAT(latency, ::testing::StartsWith("dictation latency total=50ms stt="));
  EXPECT_THAT(latency, ::testing::EndsWith("ms llm=0ms llmUsed=false audio=1.0s thermal=nominal"));
}

TEST_F(RoadTest, MedicalRulesReachTheTextField) {
  factory.local = nullptr;
  packs.packagesOn = {"medical"};
  makeRoad(true);
  dictate("Ramipril fünf Milligramm einmal täglich, Blutdruck hundertvierzig zu neunzig.", 1.5);
  EXPECT_EQ(inserted(), "Ramipril 5 mg einmal täglich, Blutdruck 140/90 mmHg. ");
}

TEST_F(RoadTest, ResultRulesFollowTheApplication) {
  struct Case {
    const char* label;
    std::optional<std::string> appId;
    const char* heard;
    const char* inserted;
    InsertionMethod method;
    std::set<std::string> packages = {};
  };
  const Case cases[] = {
      {"sentence end gets a space", "org.gnome.TextEditor", "Das ist alles.", "Das ist alles. ", InsertionMethod::paste},
      {"no sentence end, no space", "org.gnome.TextEditor", "Hallo Welt", "Hallo Welt", InsertionMethod::paste},
      {"closing quote after the full stop", "org.gnome.TextEditor", "Er sagte „Zitat.“", "Er sagte „Zitat.“ ",
       InsertionMethod::paste},
      {"question mark in brackets", "org.gnome.TextEditor", "Kommen Sie morgen (oder doch nicht?)",
       "Kommen Sie morgen (oder doch nicht?) ", InsertionMethod::paste},
      {"terminal: no space", "org.gnome.Terminal", "Das ist alles.", "Das ist alles.", InsertionMethod::paste},
      {"no application id", std::nullopt, "Das ist alles.", "Das ist alles. ", InsertionMethod::paste},
      {"remote client types plain quotes", "org.remmina.Remmina", "Er sagte „Zitat.“", "Er sagte \"Zitat.\" ",
       InsertionMethod::remoteTyping},
      {"remote client chosen for paste", "com.freerdp.client", "Das ist alles.", "Das ist alles. ",
       InsertionMethod::remotePaste, {"medical"}},
      {"remote paste with the legal package", "com.freerdp.client", "Das ist alles.", "Das ist alles. ",
       InsertionMethod::remotePaste, {"legal", "coding"}},
      // Remote paste belongs to the professional packages: without them a
      // listed client is typed into.
      {"listed, professional packages off", "com.freerdp.client", "Das ist alles.", "Das ist alles. ",
       InsertionMethod::remoteTyping},
      {"listed, only the coding package", "com.freerdp.client", "Das ist alles.", "Das ist alles. ",
       InsertionMethod::remoteTyping, {"coding"}},
      {"screen sharing of the Mac", "com.apple.ScreenSharing", "Das ist alles.", "Das ist alles. ",
       InsertionMethod::layoutTyping},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RoadDriver f;
    f.styles.terminals = {"org.gnome.Terminal"};
    f.styles.remotes = {"org.remmina.Remmina", "com.freerdp.client"};
    f.packs.remotePasteApps = {"com.freerdp.client"};
    f.packs.packagesOn = c.packages;
    f.desktop.front(c.appId, "App");
    f.makeRoad(true);
    f.dictate(c.heard);
    ASSERT_EQ(f.inserter.insertions.size(), 1u);
    EXPECT_EQ(f.inserted(), c.inserted);
    EXPECT_EQ(f.inserter.insertions[0].method, c.method);
  }
}

TEST_F(RoadTest, FormattedSectionsArriveAsRichTextWithoutATrailingSpace) {
  packs.packagesOn = {"medical"};
  styles.categoryOf = {{"org.libreoffice.Writer", "document"}};
  styles.formats = {{"document", OutputFormat::rich}};
  desktop.front("org.libreoffice.Writer", "LibreOffice Writer");
  makeRoad(true);
  dictate("Anamnese Doppelpunkt Patient klagt über Kopfschmerzen. Befund Doppelpunkt unauffällig.", 3);
  ASSERT_EQ(inserter.insertions.size(), 1u);
  const InsertionText& text = inserter.insertions[0].text;
  ASSERT_TRUE(text.html.has_value());
  EXPECT_THAT(*text.html, HasSubstr("Anamnese"));
  EXPECT_EQ(text.plain, "Anamnese:\nPatient klagt über Kopfschmerzen.\n\nBefund:\nUnauffällig.");

  // The same into a remote client stays plain, even with the format rich.
  RoadDriver remote;
  remote.packs.packagesOn = {"medical"};
  remote.styles.remotes = {"org.remmina.Remmina"};
  remote.styles.formats = {{"medical", OutputFormat::rich}};
  remote.desktop.front("org.remmina.Remmina", "Remmina");
  remote.makeRoad(true);
  remote.dictate("Anamnese Doppelpunkt Patient klagt über Kopfschmerzen. Befund Doppelpunkt unauffällig.", 3);
  ASSERT_EQ(remote.inserter.insertions.size(), 1u);
  EXPECT_FALSE(remote.inserter.insertions[0].text.html.has_value());
  EXPECT_EQ(remote.inserter.insertions[0].method, InsertionMethod::remoteTyping);
}

// ---- Results that are not inserted ----

TEST_F(RoadTest, NothingHeardShowsNothingRecognizedAndKeepsTheEmptyResult) {
  makeRoad();
  int resultsTold = 0;
  state->addObserver([&](StateField f) { resultsTold += f == StateField::lastResult; });
  dictate("", 1.0);
  EXPECT_EQ(state->phase(), Phase::message("Nothing recognized", false));
  EXPECT_TRUE(inserter.insertions.empty());
  EXPECT_TRUE(records.empty());
  EXPECT_FALSE(state->lastDictation().has_value());
  ASSERT_TRUE(state->lastResult().has_value());
  EXPECT_EQ(state->lastResult()->finalText, "");
  EXPECT_EQ(resultsTold, 1);
  advance(2.5);
  EXPECT_EQ(state->phase(), Phase::idle());
  // An equal result is told again.
  dictate("", 1.0);
  EXPECT_EQ(resultsTold, 2);
}

TEST_F(RoadTest, AFailedRecognitionShowsTheEnginesSentenceAndKeepsTheRecording) {
  makeRoad();
  speech->failure = "The speech recognition model is not loaded yet.";
  dictate("egal", 1.0);
  EXPECT_EQ(state->phase(), Phase::message("The speech recognition model is not loaded yet.", false));
  EXPECT_FALSE(state->lastResult().has_value());
  EXPECT_TRUE(records.empty());
  EXPECT_TRUE(inserter.insertions.empty());
  EXPECT_TRUE(state->lastRecording().has_value()) << "kept for processing again";
}

// ---- The clipboard instead of a text field ----

TEST_F(RoadTest, WithoutATextFieldTheTextGoesToTheClipboard) {
  struct Case {
    const char* label;
    bool setting;
    std::optional<std::string> focusedRole;  // none: nothing focused
    const char* appId;
    bool toClipboard;
  };
  const Case cases[] = {
      {"file manager with nothing focused", true, std::nullopt, "org.gnome.Nautilus", true},
      {"a focused button", true, "push button", "org.gnome.TextEditor", true},
      {"setting off", false, std::nullopt, "org.gnome.Nautilus", false},
      {"unknown: inserted", true, "scroll pane", "org.gnome.TextEditor", false},
      {"remote client: always typed", true, "push button", "org.remmina.Remmina", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RoadDriver f;
    f.styles.remotes = {"org.remmina.Remmina"};
    f.desktop.front(c.appId, "App");
    if (c.focusedRole)
      f.desktop.focusOn(*c.focusedRole, std::nullopt);
    else
      f.desktop.focus = FocusedElement{nullptr, true};
    f.makeRoad();
    f.state->store().setClipboardWithoutTextField(c.setting);
    f.dictate("Das ist alles.");
    EXPECT_EQ(f.inserter.copies.size(), c.toClipboard ? 1u : 0u);
    EXPECT_EQ(f.inserter.insertions.size(), c.toClipboard ? 0u : 1u);
    EXPECT_EQ(f.logged("no text field focused, text left on the clipboard"), c.toClipboard);
    // Records and the watch follow either way; the latency only an insertion.
    EXPECT_EQ(f.records.size(), 1u);
    EXPECT_EQ(f.count("corrections.watch Das ist alles.  | App | enable"), 1);
    EXPECT_EQ(latencyLine(f.log).empty(), c.toClipboard);
    if (c.toClipboard) {
      EXPECT_EQ(f.inserter.copies[0].plain, "Das ist alles. ");
      EXPECT_EQ(f.state->phase(), Phase::message("No text field: the text is on the clipboard (Ctrl+V)", false));
    }
  }
}

// A dictation left on the clipboard is kept out of clipboard histories
// whenever professional secrecy is on, and always at quit.
// Under professional secrecy a text left on the clipboard carries the
// secret mark. At quit an unmarked text is what a clipboard manager keeps:
// marked, it would be gone with the program, so it lands where it was
// dictated instead.
TEST_F(RoadTest, ADictationLeftOnTheClipboardIsMarkedSecretUnderSecrecyAndKeptAtQuit) {
  for (const bool secrecy : {false, true}) {
    SCOPED_TRACE(secrecy ? "secrecy on" : "secrecy off");
    RoadDriver f;
    f.desktop.front("org.gnome.Nautilus", "Files");
    f.desktop.focus = FocusedElement{nullptr, true};
    f.makeRoad();
    if (secrecy) f.factory.history->policy = SecrecyPolicy{false, 0};
    f.dictate("Diagnose: Diabetes mellitus Typ 2.");
    ASSERT_EQ(f.inserter.secretCopies.size(), 1u);
    EXPECT_EQ(f.inserter.secretCopies[0], secrecy);
  }
  for (const bool secrecy : {false, true}) {
    SCOPED_TRACE(secrecy ? "quit, secrecy on" : "quit, secrecy off");
    RoadDriver f;
    f.makeRoad();
    f.inserter.clipboardKept = true;  // a clipboard manager keeps what the program leaves
    if (secrecy) f.factory.history->policy = SecrecyPolicy{false, 0};
    f.state->recordDictation = [](const DictationRecordRequest&) -> std::optional<Uuid> { return std::nullopt; };
    f.speech->text = "der befund ist unauffällig";
    std::promise<void> recognised;
    f.speech->gate = recognised.get_future().share();
    f.press();
    f.advance(1);
    f.release(1);
    int ended = 0;
    f.state->finishBeforeQuit([&] { ++ended; });
    recognised.set_value();
    f.settle();
    EXPECT_EQ(ended, 1);
    if (secrecy) {
      EXPECT_TRUE(f.inserter.secretCopies.empty()) << "a marked text would not outlast the program";
      ASSERT_EQ(f.inserter.insertions.size(), 1u);
      EXPECT_EQ(f.inserter.insertions[0].text.plain, "Der befund ist unauffällig");
      EXPECT_TRUE(f.logged(
          "quit: a clipboard manager keeps no text marked secret, the dictation being written is inserted as usual"));
    } else {
      ASSERT_EQ(f.inserter.secretCopies.size(), 1u);
      EXPECT_FALSE(f.inserter.secretCopies[0]) << "the clipboard manager keeps an unmarked text";
      EXPECT_TRUE(f.inserter.insertions.empty());
    }
  }
}

TEST_F(RoadTest, ATextTheInserterCouldNotDeliverIsReportedAndStillRecorded) {
  makeRoad();
  inserter.outcome = InsertionOutcome{false, std::string("Paste with Ctrl+V: the text is on the clipboard.")};
  state->tipOverride = [](const DictationResult&, const std::string&, InsertionMethod) {
    return std::optional<std::string>("A tip");
  };
  dictate("Das ist alles.");
  EXPECT_EQ(state->phase(), Phase::message("Paste with Ctrl+V: the text is on the clipboard.", false));
  EXPECT_EQ(records.size(), 1u);
  EXPECT_EQ(latencyLine(log), "") << "nothing was handed over";
  advance(2.5);
  EXPECT_EQ(state->phase(), Phase::idle());

  // Without a sentence of its own the inserter's failure still tells where the text is.
  inserter.outcome = InsertionOutcome{false, std::nullopt};
  dictate("Das ist alles.");
  EXPECT_EQ(state->phase(),
            Phase::message("The text could not be inserted. It is on the clipboard (Ctrl+V).", false));
}

TEST_F(RoadTest, WithoutATextFieldAClipboardThatRefusesTheTextIsReported) {
  for (AppLanguage language : {AppLanguage::en, AppLanguage::de}) {
    SCOPED_TRACE(language == AppLanguage::de ? "de" : "en");
    RoadDriver f;
    setInterfaceLanguage(language);
    f.desktop.front("org.gnome.Nautilus", "Files");
    f.desktop.focus = FocusedElement{nullptr, true};
    f.makeRoad();
    f.state->store().setClipboardWithoutTextField(true);
    f.inserter.clipboardRefuses = true;
    f.dictate("Das ist alles.");
    EXPECT_TRUE(f.inserter.copies.empty());
    EXPECT_FALSE(f.logged("no text field focused, text left on the clipboard"));
    EXPECT_TRUE(f.logged("no text field focused, and the clipboard did not take the text"));
    EXPECT_EQ(f.state->phase(),
              Phase::message(language == AppLanguage::de
                                 ? "Der Text konnte nicht eingefügt werden: Die Zwischenablage hat ihn nicht "
                                   "angenommen. Er bleibt im Verlauf."
                                 : "The text could not be placed: the clipboard did not take it. It is kept in "
                                   "the history.",
                             false));
    ASSERT_EQ(f.records.size(), 1u) << "the history keeps the text";
    EXPECT_EQ(f.records[0].result.finalText, "Das ist alles.");
  }
  setInterfaceLanguage(AppLanguage::en);
}

// ---- Banners after the insertion ----

// The user starts the next dictation while the last one is still being
// inserted (the restore wait of a paste, or a long typed text).
class NextDictationTest : public RoadFixture {
 protected:
  // Dictates "Das ist alles." and returns once the inserter reached `step`.
  void dictateUntil(const std::string& step) {
    speech->text = "Das ist alles.";
    press();
    advance(1);
    release(1);
    for (int i = 0; i < 100 && count(step) == 0; ++i) {
      queue.runReady();
      state->dictationWorker().waitUntilIdle();
      advance(0.01);
    }
    ASSERT_EQ(count(step), 1);
  }
};

TEST_F(NextDictationTest, ABannerAfterAnInsertionNeverTakesTheRecordingsPlace) {
  makeRoad();
  inserter.restoreWait = 1.0;
  state->tipOverride = [](const DictationResult&, const std::string&, InsertionMethod) {
    return std::optional<std::string>("A tip");
  };
  dictateUntil("inserter.handedOver");
  press();
  ASSERT_EQ(state->phase(), Phase::recording(RecordingMode::holding));
  advance(1.5);
  ASSERT_EQ(count("inserter.done"), 1);
  EXPECT_EQ(state->phase(), Phase::recording(RecordingMode::holding)) << describe(state->phase());
  EXPECT_EQ(records.size(), 1u) << "the first dictation is recorded all the same";
  release(2.5);
  settle();
  EXPECT_EQ(inserted(1), "Das ist alles. ");
}

TEST_F(NextDictationTest, WhereATextWentIsToldOnceTheRecordingThatBeganMeanwhileIsOver) {
  makeRoad();
  inserter.restoreWait = 1.0;
  inserter.outcome = InsertionOutcome{false, std::string("The text could not be placed.")};
  dictateUntil("inserter.insert");
  press();
  advance(1.5);
  ASSERT_EQ(count("inserter.done"), 1);
  EXPECT_EQ(state->phase(), Phase::recording(RecordingMode::holding)) << describe(state->phase());
  // The second recording is a tap without a second one: discarded, and then
  // the first dictation's notice follows.
  release(0.1);
  advance(0.5);
  queue.runReady();
  EXPECT_EQ(state->phase(), Phase::message("The text could not be placed.", false)) << describe(state->phase());
}


TEST_F(RoadTest, AtMostOneNoticeFollowsAnInsertion) {
  makeRoad();
  int tipsAsked = 0;
  state->tipOverride = [&](const DictationResult& r, const std::string& category, InsertionMethod method) {
    ++tipsAsked;
    EXPECT_EQ(r.finalText, "Das ist alles.");
    EXPECT_EQ(category, "other");
    EXPECT_EQ(method, InsertionMethod::paste);
    return std::optional<std::string>("Tip: hold the key while you speak.");
  };
  dictate("Das ist alles.");
  EXPECT_EQ(state->phase(), Phase::message("Tip: hold the key while you speak.", false));
  advance(5.9);
  EXPECT_TRUE(state->phase().isMessage()) << "a tip stays six seconds";
  advance(0.1);
  EXPECT_EQ(state->phase(), Phase::idle());

  // Stopped at the length limit: that notice, and no tip.
  tipsAsked = 0;
  speech->text = "Das ist alles.";
  press();
  advance(900);
  settle();
  EXPECT_TRUE(logged("recording stopped at the length limit (900s)"));
  EXPECT_EQ(state->phase(), Phase::message("15 minutes reached. The text was inserted.", false));
  EXPECT_EQ(tipsAsked, 0);
  advance(2.5);

  // A failed translation wins over both.
  advance(1.5);  // past the guard after the automatic stop
  CategoryOptions english;
  english.outputLanguage = "en";
  state->store().setCategoryOptions({{"other", english}});
  speech->text = "Das ist alles.";
  press();
  advance(900);
  settle();
  EXPECT_TRUE(logged("translation to the output language failed, text as spoken"));
  EXPECT_EQ(inserted(2), "Das ist alles. ") << "inserted as spoken";
  EXPECT_EQ(state->phase(), Phase::message("Translation not possible; the text was inserted as spoken.", true));
  EXPECT_EQ(tipsAsked, 0);
}

TEST_F(RoadTest, RoadBannersSpeakGerman) {
  makeRoad();
  setInterfaceLanguage(AppLanguage::de);
  dictate("", 1.0);
  const std::string nothing = state->phase().text;
  advance(2.5);
  desktop.front("org.gnome.Nautilus", "Dateien");
  desktop.focus = FocusedElement{nullptr, true};
  dictate("Das ist alles.");
  const std::string clipboard = state->phase().text;
  advance(2.5);
  dictate("Das ist alles.", 1.0, true);
  const std::string refused = state->phase().text;
  setInterfaceLanguage(AppLanguage::en);
  EXPECT_EQ(nothing, "Nichts erkannt");
  EXPECT_EQ(clipboard, "Kein Textfeld: Der Text liegt in der Zwischenablage (Strg+V)");
  EXPECT_EQ(refused, "Kein markierter Text gefunden. Es wurde nichts eingefügt.");
}

// ---- Commands ----

TEST_F(RoadTest, ACommandReplacesTheSelection) {
  makeRoad();
  withCleanupModel();
  desktop.focusOn("text", "Der Termin ist am Montag.")->textRange = true;
  cleaner->reply = "Der Termin ist am Dienstag.";
  state->tipOverride = [](const DictationResult&, const std::string&, InsertionMethod) {
    ADD_FAILURE() << "a command gets no tip";
    return std::optional<std::string>();
  };
  speech->text = "Ersetze Montag durch Dienstag";
  press(true);
  EXPECT_TRUE(state->isCommandMode()) << "the selection was read at the start";
  advance(1.5);
  release(1.5);
  settle();

  ASSERT_EQ(cleaner->asked.size(), 1u);
  EXPECT_EQ(cleaner->asked[0].userPrefix, "<instruction>");
  EXPECT_EQ(cleaner->asked[0].user,
            "Ersetze Montag durch Dienstag</instruction>\n<selected_text>Der Termin ist am Montag.</selected_text>\n"
            "Reply:");
  EXPECT_EQ(speech->mutes[0], false) << "a command is never gated";
  EXPECT_EQ(inserted(), "Der Termin ist am Dienstag.") << "no trailing space for a command";
  EXPECT_EQ(state->lastRecording()->selectedText, std::optional<std::string>("Der Termin ist am Montag."));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].kind, DictationRecordRequest::Kind::command);
  EXPECT_TRUE(state->lastDictation()->wasCommand);
  EXPECT_EQ(count("corrections.watch Der Termin ist am Dienstag. | Text Editor | enable"), 0);
  EXPECT_EQ(state->phase(), Phase::idle());

  // The warm-up at the start prepared the same prefix.
  ASSERT_FALSE(cleaner->warmed.empty());
  EXPECT_EQ(cleaner->warmed[0].userPrefix, "<instruction>");
  EXPECT_EQ(cleaner->warmed[0].user, "</instruction>\n<selected_text></selected_text>\nReply:");
}

TEST_F(RoadTest, AnUnchangedCommandSaysSo) {
  makeRoad();
  withCleanupModel();
  desktop.focusOn("text", "Der Termin ist am Montag.");
  cleaner->reply = "der Termin ist am Montag";
  dictate("Mach es schöner", 1.0, true);
  EXPECT_EQ(state->phase(), Phase::message("Text unchanged. Try a different instruction.", false));
  EXPECT_TRUE(inserter.insertions.empty());
  EXPECT_TRUE(records.empty());
}

TEST_F(RoadTest, ACommandWithoutASelectionIsRefused) {
  makeRoad();
  desktop.focusOn("text", std::nullopt);
  dictate("Mach es schöner", 1.0, true);
  EXPECT_EQ(state->phase(), Phase::message("No selected text found. Nothing was inserted.", true));
  EXPECT_TRUE(logged("no selection via accessibility: role=text app=org.gnome.TextEditor"));
  EXPECT_TRUE(logged("command mode without a selection, nothing inserted"));
  EXPECT_TRUE(speech->threads.empty()) << "nothing is recognised";
  EXPECT_FALSE(state->lastRecording().has_value());
  EXPECT_TRUE(inserter.insertions.empty());
  EXPECT_TRUE(records.empty());
}

TEST_F(RoadTest, ARefusedCommandLeavesNeitherTheLengthLimitNorTheNoteDictationBehind) {
  makeRoad();
  std::vector<std::string> noteTexts;
  state->noteTextHandler = [&](const std::string& t) {
    noteTexts.push_back(t);
    return true;
  };
  desktop.focusOn("text", std::nullopt);

  // A command stopped at the length limit is refused; the next dictation
  // must not claim the limit.
  speech->text = "Mach es schöner";
  press(true);
  advance(900);
  settle();
  EXPECT_EQ(state->phase(), Phase::message("No selected text found. Nothing was inserted.", true));
  EXPECT_FALSE(state->stoppedAtLimit());
  advance(2.5);
  dictate("Das ist alles.");
  EXPECT_EQ(state->phase(), Phase::idle()) << "no \"15 minutes reached\"";

  // A note dictation turned command without a selection ends the note dictation.
  state->toggleNoteDictation();
  queue.runReady();
  ASSERT_TRUE(state->dictatingIntoNote());
  advance(0.5);
  send(HotkeyEvent::commandModifierPressed());
  advance(1);
  state->toggleNoteDictation();
  settle();
  EXPECT_EQ(state->phase(), Phase::message("No selected text found. Nothing was inserted.", true));
  EXPECT_FALSE(state->dictatingIntoNote());
  advance(2.5);
  dictate("Das ist alles.");
  EXPECT_TRUE(noteTexts.empty());
  EXPECT_EQ(inserted(1), "Das ist alles. ");
}

TEST_F(RoadTest, ACommandDuringANoteDictationEndsTheNoteDictation) {
  makeRoad();
  withCleanupModel();
  std::vector<std::string> noteTexts;
  state->noteTextHandler = [&](const std::string& t) {
    noteTexts.push_back(t);
    return true;
  };
  desktop.focusOn("text", "Der Termin ist am Montag.");
  cleaner->reply = "Der Termin ist am Dienstag.";
  speech->text = "Ersetze Montag durch Dienstag";

  state->toggleNoteDictation();
  queue.runReady();
  advance(0.5);
  send(HotkeyEvent::commandModifierPressed());
  EXPECT_TRUE(logged("command mode via Control after trigger key (500ms)"));
  EXPECT_TRUE(state->isCommandMode());
  advance(2);
  state->toggleNoteDictation();
  settle();
  EXPECT_EQ(inserted(), "Der Termin ist am Dienstag.") << "a command goes to the application, not the note";
  EXPECT_TRUE(noteTexts.empty());
  EXPECT_TRUE(state->lastRecording()->wasHandsFree);
  EXPECT_FALSE(state->dictatingIntoNote());

  // The next ordinary dictation goes to the application too.
  dictate("Das ist alles.");
  EXPECT_TRUE(noteTexts.empty());
  EXPECT_EQ(inserted(1), "Das ist alles. ");
}

TEST_F(RoadTest, TheCommandModifierAfterOneSecondChangesNothing) {
  makeRoad();
  desktop.focusOn("text", "Der Termin ist am Montag.");
  press();
  advance(0.99);
  send(HotkeyEvent::commandModifierPressed());
  EXPECT_TRUE(state->commandRequested());
  EXPECT_EQ(state->selectedText(), std::optional<std::string>("Der Termin ist am Montag."));
  send(HotkeyEvent::cancel());
  advance(2);
  press();
  advance(1.0);
  send(HotkeyEvent::commandModifierPressed());
  EXPECT_FALSE(state->commandRequested());
  EXPECT_FALSE(state->isCommandMode());
}

// ---- A browser's selection, copied through the clipboard ----

TEST_F(RoadTest, ProcessingWaitsForTheCopyOfABrowserSelection) {
  styles.browsers = {"firefox"};
  desktop.front("firefox", "Firefox");
  desktop.focusOn("document web", std::nullopt);
  makeRoad();
  withCleanupModel();
  inserter.selectionInApp = "im Browser markierter Satz";
  inserter.copyDelay = 0.35;
  cleaner->reply = "Ein besserer Satz.";
  speech->text = "Formuliere das besser";

  press(true);
  EXPECT_FALSE(state->isCommandMode()) << "nothing found through accessibility";
  advance(0.3);
  release(0.3);  // stops before the copy is done
  EXPECT_TRUE(state->phase().isProcessing());
  settle();
  EXPECT_TRUE(logged("selection read via copy"));
  ASSERT_EQ(cleaner->asked.size(), 1u);
  EXPECT_THAT(cleaner->asked[0].user, HasSubstr("<selected_text>im Browser markierter Satz</selected_text>"));
  EXPECT_EQ(inserted(), "Ein besserer Satz.");
  EXPECT_EQ(inserter.clipboard, std::optional<std::string>("the user's own clipboard")) << "restored";
}

// The program's Ctrl+C goes out only once the user's keys are up: with the
// command key still down the browser would see another combination.
TEST_F(RoadTest, TheCopyOfABrowserSelectionWaitsUntilTheUsersKeysAreUp) {
  styles.browsers = {"firefox"};
  desktop.front("firefox", "Firefox");
  desktop.focusOn("document web", std::nullopt);
  makeRoad();
  withCleanupModel();
  inserter.selectionInApp = "im Browser markierter Satz";
  cleaner->reply = "Ein besserer Satz.";
  speech->text = "Formuliere das besser";
  const struct {
    const char* label;
    bool keysStuck;  // a release the monitor never saw: its wait's limit sends the copy
  } cases[] = {{"keys let go at the stop", false}, {"a release that went unseen", true}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].label);
    const int copiesBefore = count("inserter.copyKeystroke");
    hotkey().keysHeld = true;
    press(true);
    advance(1);
    EXPECT_EQ(count("inserter.copyKeystroke"), copiesBefore) << "the command key is still down";
    hotkey().waitLimitPasses();  // a long command: the recording still holds its key
    queue.runReady();
    EXPECT_EQ(count("inserter.copyKeystroke"), copiesBefore);
    advance(7);
    release(8);
    EXPECT_TRUE(state->phase().isProcessing());
    if (cases[i].keysStuck) hotkey().waitLimitPasses();
    else hotkey().letGo();
    settle();
    EXPECT_EQ(count("inserter.copyKeystroke"), copiesBefore + 1);
    ASSERT_EQ(cleaner->asked.size(), i + 1);
    EXPECT_THAT(cleaner->asked[i].user, HasSubstr("<selected_text>im Browser markierter Satz</selected_text>"));
    EXPECT_EQ(inserted(i), "Ein besserer Satz.");
    hotkey().keysHeld = false;
    advance(5);
  }
}

TEST_F(RoadTest, AShortRecordingCancelsItsSelectionCopy) {
  styles.browsers = {"firefox"};
  desktop.front("firefox", "Firefox");
  desktop.focusOn("document web", std::nullopt);
  makeRoad();
  inserter.selectionInApp = "im Browser markierter Satz";
  inserter.copyDelay = 0.35;
  press(true);
  advance(0.3);
  recorder().samplesOnStop = 4000;
  release(0.3);
  EXPECT_EQ(state->phase(), Phase::idle());
  advance(1);
  EXPECT_FALSE(state->isCommandMode()) << "the copy of a dropped recording applies nothing";
  EXPECT_EQ(state->selectedText(), std::nullopt);
  EXPECT_EQ(inserter.clipboard, std::optional<std::string>("the user's own clipboard"));
}

// A start that recorded nothing (the microphone busy, or failing) leaves
// no command behind: no Ctrl+C goes into the browser later, and the next
// plain dictation is no command.
TEST_F(RoadTest, AStartThatDidNotRecordEndsItsCommandRequestAndBrowserCopy) {
  for (const bool skipped : {true, false}) {
    SCOPED_TRACE(skipped ? "microphone busy" : "microphone failed");
    RoadDriver f;
    f.styles.browsers = {"firefox"};
    f.desktop.front("firefox", "Firefox");
    f.desktop.focusOn("document web", std::nullopt);
    f.makeRoad();
    f.inserter.selectionInApp = "im Browser markierter Satz";
    f.recorder().startOutcome = skipped ? EngineOutcome::skipped() : EngineOutcome::failed("no device");
    f.hotkey().keysHeld = true;
    f.press(true);
    EXPECT_FALSE(f.state->phase().isRecording());
    EXPECT_FALSE(f.state->commandRequested());
    f.hotkey().letGo();
    f.advance(2);
    EXPECT_EQ(f.count("inserter.copyKeystroke"), 0) << "no copy goes into the browser";
    EXPECT_FALSE(f.state->isCommandMode());
    EXPECT_EQ(f.state->selectedText(), std::nullopt);
    EXPECT_EQ(f.inserter.clipboard, std::optional<std::string>("the user's own clipboard"));
  }
}

// ---- Quitting while a dictation is being written ----

TEST_F(RoadTest, QuittingWhileWritingKeepsTheTextInTheHistoryOrOnTheClipboardBeforeTheEnd) {
  const struct {
    const char* name;
    bool historyKeeps;
    bool clipboardRefuses;
    bool clipboardEndsWithProgram;  // no clipboard manager
    const char* kept;  // the log line that says where the text went
  } cases[] = {
      {"history on", true, false, false, "quit: the dictation being written is kept in the history"},
      {"history on, no clipboard manager", true, false, true, "quit: the dictation being written is kept in the history"},
      {"history off or secret", false, false, false, "quit: the dictation being written is left on the clipboard"},
      {"neither", false, true, false, "quit: the dictation being written could not be kept"},
      {"history off, no clipboard manager", false, false, true,
       "quit: no clipboard manager would keep the dictation being written, it is inserted as usual"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoadDriver f;
    f.makeRoad();
    f.inserter.clipboardRefuses = c.clipboardRefuses;
    f.inserter.clipboardKept = !c.clipboardEndsWithProgram;
    f.state->recordDictation = [&](const DictationRecordRequest& r) -> std::optional<Uuid> {
      f.records.push_back(r);
      return c.historyKeeps ? std::optional<Uuid>(Uuid::random()) : std::nullopt;
    };
    f.speech->text = "der befund ist unauffällig";
    std::promise<void> recognised;
    f.speech->gate = recognised.get_future().share();
    f.press();
    f.advance(1);
    f.release(1);
    ASSERT_TRUE(f.state->phase().isProcessing());

    int ended = 0;
    f.state->finishBeforeQuit([&] { ++ended; });
    f.queue.runReady();
    EXPECT_EQ(ended, 0) << "the program waits for the text";
    EXPECT_TRUE(f.logged("quit waits for the dictation being written"));
    // A press meanwhile is answered as during any writing: ignored, and
    // "Writing …" stays.
    f.press();
    EXPECT_TRUE(f.state->phase().isProcessing());
    f.release(0.1);

    recognised.set_value();
    f.settle();
    EXPECT_EQ(ended, 1) << "the quit waits for the insertion as well";
    EXPECT_TRUE(f.logged(c.kept));
    if (!c.historyKeeps && c.clipboardEndsWithProgram) {
      // Nothing keeps the text: it lands where it was dictated.
      ASSERT_EQ(f.inserter.insertions.size(), 1u);
      EXPECT_EQ(f.inserter.insertions[0].text.plain, "Der befund ist unauffällig");
      EXPECT_TRUE(f.inserter.copies.empty());
    } else {
      EXPECT_TRUE(f.inserter.insertions.empty()) << "nothing is typed into a window while the program ends";
    }
    ASSERT_EQ(f.records.size(), 1u) << "one record, also when the text was inserted after all";
    EXPECT_EQ(f.records[0].result.finalText, "Der befund ist unauffällig");
    if (!c.historyKeeps && !c.clipboardRefuses && !c.clipboardEndsWithProgram) {
      EXPECT_EQ(f.inserter.clipboard, std::optional<std::string>("Der befund ist unauffällig"));
    } else if (c.clipboardEndsWithProgram) {
      EXPECT_EQ(f.inserter.clipboard, std::optional<std::string>("the user's own clipboard")) << "the user's stays";
    }
    EXPECT_EQ(f.state->phase(), Phase::idle());
    // No new recording begins while the program ends.
    f.press();
    EXPECT_FALSE(f.state->phase().isRecording());
    EXPECT_TRUE(f.logged("no recording: the program is ending"));
  }
}

TEST_F(RoadTest, QuittingWhileTheTextIsTypedWaitsForItsRecord) {
  makeRoad();
  speech->text = "guten morgen";
  press();
  advance(1);
  release(1);
  // The result arrives and its insertion begins.
  for (int i = 0; i < 50 && count("inserter.insert") == 0; ++i) {
    queue.runReady();
    state->dictationWorker().waitUntilIdle();
  }
  ASSERT_EQ(count("inserter.insert"), 1);
  int ended = 0;
  state->finishBeforeQuit([&] { ++ended; });
  queue.runReady();
  EXPECT_EQ(ended, 0);
  settle();
  queue.runReady();
  EXPECT_EQ(ended, 1);
  EXPECT_EQ(records.size(), 1u) << "recorded before the end";
  EXPECT_EQ(inserted(), "Guten morgen");
}

// A recogniser that never returns must not keep the program from ending:
// the wait ends at its bound, or at once when asked to end again.
TEST_F(RoadTest, TheWaitAtQuitEndsAtItsBoundOrWhenAskedAgain) {
  for (const bool askedAgain : {false, true}) {
    SCOPED_TRACE(askedAgain ? "asked again" : "the bound");
    RoadDriver f;
    f.makeRoad();
    f.speech->text = "der befund ist unauffällig";
    std::promise<void> recognised;
    f.speech->gate = recognised.get_future().share();
    f.press();
    f.advance(1);
    f.release(1);
    ASSERT_TRUE(f.state->phase().isProcessing());
    int ended = 0;
    f.state->finishBeforeQuit([&] { ++ended; });
    f.advance(AppState::kQuitWaitSeconds - 1);
    EXPECT_EQ(ended, 0) << "still waiting for the text";
    EXPECT_FALSE(f.state->quitLeftWorkRunning());
    if (askedAgain) {
      f.state->endQuitWaitNow();
      f.queue.runReady();
      EXPECT_TRUE(f.logged("quit asked again: ending without waiting for the dictation"));
    } else {
      f.advance(2);
      EXPECT_TRUE(f.logged("quit: the dictation being written did not finish in time"));
    }
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(f.state->quitLeftWorkRunning());
    // The text that comes after all is still kept, and the end is not run twice.
    recognised.set_value();
    f.settle();
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(f.logged("quit: the dictation being written is kept in the history"));
  }
}

TEST_F(RoadTest, QuittingWithNothingUnderWayEndsAtOnce) {
  makeRoad();
  int ended = 0;
  state->finishBeforeQuit([&] { ++ended; });
  queue.runReady();
  EXPECT_EQ(ended, 1);
  state->finishBeforeQuit([&] { ++ended; });  // a second request adds nothing
  queue.runReady();
  EXPECT_EQ(ended, 1);
  EXPECT_FALSE(logged("quit waits for the dictation being written"));
}

// ---- Notes ----

TEST_F(RoadTest, ANoteDictationGoesToTheNotePage) {
  makeRoad();
  std::vector<std::string> noteTexts;
  state->noteTextHandler = [&](const std::string& t) {
    noteTexts.push_back(t);
    return true;
  };
  speech->text = "Schöne Grüße aus Köln.";
  state->toggleNoteDictation();
  queue.runReady();
  advance(3);
  state->toggleNoteDictation();
  settle();
  EXPECT_THAT(noteTexts, ElementsAre("Schöne Grüße aus Köln."));
  EXPECT_TRUE(logged("dictation into a note: 22 characters"));
  EXPECT_TRUE(inserter.insertions.empty());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].intoNote);
  EXPECT_EQ(records[0].kind, DictationRecordRequest::Kind::handsFree);
  EXPECT_FALSE(state->lastDictation().has_value());
  EXPECT_FALSE(state->dictatingIntoNote());
  EXPECT_EQ(count("corrections.watch Schöne Grüße aus Köln. | Text Editor | enable"), 0);

  // Without a note page the text is inserted and the note dictation ends.
  state->noteTextHandler = nullptr;
  state->toggleNoteDictation();
  queue.runReady();
  advance(3);
  state->toggleNoteDictation();
  settle();
  EXPECT_EQ(inserted(), "Schöne Grüße aus Köln. ");
  EXPECT_FALSE(state->dictatingIntoNote());
}

TEST_F(RoadTest, ANoteDictationWhoseNoteWasDeletedIsKeptInTheHistoryOrOnTheClipboardWithABanner) {
  const struct {
    const char* name;
    bool historyKeeps;
    bool clipboardRefuses;
    const char* banner;
    const char* banner_de;
    bool warning;
  } cases[] = {
      {"history on", true, false, "The note was deleted. The dictation is kept in the history.",
       "Die Notiz wurde gelöscht. Das Diktat bleibt im Verlauf.", false},
      {"history off or secret", false, false, "The note was deleted. The dictation is on the clipboard (Ctrl+V).",
       "Die Notiz wurde gelöscht. Das Diktat liegt in der Zwischenablage (Strg+V).", false},
      {"neither", false, true, "The note was deleted, and the dictation could not be kept.",
       "Die Notiz wurde gelöscht, und das Diktat konnte nicht aufbewahrt werden.", true},
  };
  for (const auto& c : cases)
    for (AppLanguage language : {AppLanguage::en, AppLanguage::de}) {
      SCOPED_TRACE(std::string(c.name) + (language == AppLanguage::de ? " de" : " en"));
      RoadDriver f;
      f.makeRoad();
      InterfaceLanguage shown(language);
      f.inserter.clipboardRefuses = c.clipboardRefuses;
      f.state->recordDictation = [&](const DictationRecordRequest& r) -> std::optional<Uuid> {
        f.records.push_back(r);
        return c.historyKeeps ? std::optional<Uuid>(Uuid::random()) : std::nullopt;
      };
      // The note was deleted while the dictation ran: its receiver takes nothing.
      std::vector<std::string> offered;
      f.state->noteTextHandler = [&](const std::string& t) {
        offered.push_back(t);
        return false;
      };
      f.speech->text = "Kontrolle in 2 Wochen, Ramipril 2,5 mg";
      f.state->toggleNoteDictation();
      f.queue.runReady();
      f.advance(3);
      f.state->toggleNoteDictation();
      f.settle();

      EXPECT_EQ(offered, std::vector<std::string>{"Kontrolle in 2 Wochen, Ramipril 2,5 mg"});
      ASSERT_EQ(f.records.size(), 1u);
      EXPECT_FALSE(f.records[0].intoNote) << "recorded as an ordinary dictation, so the history keeps it";
      EXPECT_EQ(f.records[0].result.finalText, "Kontrolle in 2 Wochen, Ramipril 2,5 mg");
      if (!c.historyKeeps && !c.clipboardRefuses) {
        EXPECT_EQ(f.inserter.clipboard, std::optional<std::string>("Kontrolle in 2 Wochen, Ramipril 2,5 mg"));
      }
      EXPECT_TRUE(f.inserter.insertions.empty()) << "nothing is typed into another window";
      EXPECT_EQ(f.state->phase(), Phase::message(language == AppLanguage::de ? c.banner_de : c.banner, c.warning));
      EXPECT_FALSE(f.state->dictatingIntoNote());
    }
}

// Quitting while a note dictation is written, with the history off and no
// clipboard manager: the note store is still there and takes the text; a
// clipboard would end with the program.
TEST_F(RoadTest, QuittingWhileANoteDictationIsWrittenAddsTheTextToItsNote) {
  makeRoad();
  inserter.clipboardKept = false;
  state->recordDictation = [&](const DictationRecordRequest& r) -> std::optional<Uuid> {
    records.push_back(r);
    return std::nullopt;  // the history is off
  };
  std::vector<std::string> noteTexts;
  state->noteTextHandler = [&](const std::string& t) {
    noteTexts.push_back(t);
    return true;
  };
  speech->text = "Rückruf bei Frau Berger wegen der Laborwerte.";
  std::promise<void> recognised;
  speech->gate = recognised.get_future().share();
  state->toggleNoteDictation();
  queue.runReady();
  advance(3);
  state->toggleNoteDictation();
  queue.runReady();
  ASSERT_TRUE(state->phase().isProcessing());
  int ended = 0;
  state->finishBeforeQuit([&] { ++ended; });
  queue.runReady();
  EXPECT_EQ(ended, 0);
  recognised.set_value();
  settle();
  EXPECT_EQ(ended, 1);
  EXPECT_THAT(noteTexts, ElementsAre("Rückruf bei Frau Berger wegen der Laborwerte."));
  EXPECT_TRUE(logged("quit: the dictation being written is added to its note (45 characters)"));
  EXPECT_TRUE(inserter.copies.empty()) << "no clipboard that ends with the program";
  EXPECT_TRUE(inserter.insertions.empty());
  EXPECT_EQ(inserter.clipboard, std::optional<std::string>("the user's own clipboard"));
  ASSERT_EQ(records.size(), 1u);
  EXPECT_TRUE(records[0].intoNote);
  EXPECT_FALSE(state->dictatingIntoNote());
}

TEST_F(RoadTest, AFailedNoteDictationEndsTheNoteDictation) {
  makeRoad();
  state->noteTextHandler = [](const std::string&) { return true; };
  speech->failure = "The speech recognition model is not loaded yet.";
  state->toggleNoteDictation();
  queue.runReady();
  advance(3);
  state->toggleNoteDictation();
  settle();
  EXPECT_EQ(state->phase(), Phase::message("The speech recognition model is not loaded yet.", false));
  EXPECT_FALSE(state->dictatingIntoNote());
}

}  // namespace
}  // namespace talvenor::testing
