// Repeating parts of a dictation, the shortcut actions and the one-time tips.
#include <gmock/gmock.h>

#include "state/road_fixture.h"
#include "pipeline/text_transforms.h"

namespace talvenor::testing {
namespace {

using RepeatTest = RoadFixture;

std::string wordsOf(int n, const std::string& word = "Wort") {
  std::string text;
  for (int i = 0; i < n; ++i) text += (i ? " " : "") + word;
  return text;
}

int lines(const LogCapture& log, const std::string& line) {
  int n = 0;
  for (const auto& m : log.messages()) n += m == line;
  return n;
}

// ---- Processing the last recording again ----

TEST_F(RepeatTest, ReprocessWithoutARecordingSaysSoAndDuringARecordingDoesNothing) {
  makeRoad();
  state->performShortcut(ShortcutAction::reprocessLast);
  EXPECT_EQ(state->phase(), Phase::message("No recording to process again", false));
  EXPECT_EQ(lines(log, "shortcut reprocessLast"), 1);

  dictate("Der Patient erhält Ramipril fünf Milligramm.", 1.0);
  press();
  state->performShortcut(ShortcutAction::reprocessLast);
  EXPECT_EQ(state->phase(), Phase::recording(RecordingMode::holding));
  advance(0.5);
  release(0.5);
  settle();
  EXPECT_EQ(inserter.insertions.size(), 2u) << "the recording, not a repeat";
}

TEST_F(RepeatTest, ReprocessInsertsIntoTheApplicationInFrontNowWithItsStyle) {
  makeRoad();
  styles.categoryOf = {{"org.gnome.Evolution", "email"}, {"org.gnome.TextEditor", "document"}};
  desktop.front("org.gnome.Evolution", "Evolution");
  dictate("die Besprechung ist am Montag um neun Uhr.", 1.2);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].context.category, "email");

  desktop.front("org.gnome.TextEditor", "Text Editor");
  speech->text = "die Besprechung ist am Dienstag um neun Uhr.";
  state->performShortcut(ShortcutAction::reprocessLast);
  EXPECT_TRUE(state->phase().isProcessing());
  settle();
  ASSERT_EQ(inserter.insertions.size(), 2u);
  EXPECT_EQ(inserted(1), "Die Besprechung ist am Dienstag um neun Uhr. ");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].context.bundleId, std::optional<std::string>("org.gnome.TextEditor"));
  EXPECT_EQ(records[1].context.category, "document");
  EXPECT_EQ(records[1].duration, 1.2);
  // The whole recording is recognised again.
  EXPECT_EQ(speech->sampleCounts.size(), 2u);
  EXPECT_EQ(speech->sampleCounts[1], speech->sampleCounts[0]);
  EXPECT_EQ(state->lastRecording()->samples.size(), speech->sampleCounts[0]);
}

TEST_F(RepeatTest, ARepeatedCommandAppliesItselfToTheFirstSelection) {
  makeRoad();
  withCleanupModel();
  desktop.focusOn("text", "Die Dosis beträgt 5 mg.")->textRange = true;
  cleaner->reply = "Die Dosis beträgt 2,5 mg.";
  dictate("Halbiere die Dosis", 1.5, true);
  ASSERT_EQ(inserter.insertions.size(), 1u);

  // Nothing is selected any more.
  desktop.focusOn("text", std::nullopt)->textRange = true;
  state->reprocessLastRecording();
  settle();
  ASSERT_EQ(cleaner->asked.size(), 2u);
  EXPECT_THAT(cleaner->asked[1].user, ::testing::HasSubstr("<selected_text>Die Dosis beträgt 5 mg.</selected_text>"));
  ASSERT_EQ(inserter.insertions.size(), 2u);
  EXPECT_EQ(inserted(1), "Die Dosis beträgt 2,5 mg.");
  EXPECT_EQ(records[1].kind, DictationRecordRequest::Kind::command);
}

// ---- Inserting again ----

TEST_F(RepeatTest, InsertAgainWaitsAMomentPasteLastDoesNotAndNeitherAddsASpace) {
  makeRoad();
  state->insertAgain("Amoxicillin 500 mg 1-1-1.");
  advance(0.14);
  EXPECT_TRUE(inserter.insertions.empty());
  advance(0.01);
  ASSERT_EQ(inserter.insertions.size(), 1u);
  EXPECT_EQ(inserted(0), "Amoxicillin 500 mg 1-1-1.");
  EXPECT_FALSE(inserter.insertions[0].text.html.has_value());
  EXPECT_EQ(state->phase(), Phase::idle()) << "no phase, no record, no banner";
  advance(1);

  dictate("die Sitzung ist geschlossen.", 1.0);
  ASSERT_EQ(inserter.insertions.size(), 2u);
  state->performShortcut(ShortcutAction::pasteLast);
  queue.runReady();
  ASSERT_EQ(inserter.insertions.size(), 3u);
  EXPECT_EQ(inserted(2), "Die Sitzung ist geschlossen.");
  EXPECT_EQ(records.size(), 1u);
}

TEST_F(RepeatTest, InsertingAgainChoosesTheMethodOfTheApplicationInFront) {
  styles.remotes = {"org.remmina.Remmina", "com.freerdp.client"};
  packs.remotePasteApps = {"com.freerdp.client"};
  packs.packagesOn = {"legal"};
  settings.set("restoreClipboard", false);
  makeRoad(true);
  desktop.front("org.remmina.Remmina", "Remmina");
  state->insertPlainText("„Befund“ unauffällig");
  desktop.front("com.freerdp.client", "FreeRDP");
  state->insertPlainText("§ 823 Abs. 1 BGB");
  ASSERT_EQ(inserter.insertions.size(), 2u);
  EXPECT_EQ(inserter.insertions[0].method, InsertionMethod::remoteTyping);
  EXPECT_EQ(inserted(0), "„Befund“ unauffällig") << "inserted unchanged";
  EXPECT_EQ(inserter.insertions[1].method, InsertionMethod::remotePaste);
  EXPECT_FALSE(inserter.insertions[1].restoreClipboard);
}

TEST_F(RepeatTest, PasteLastTakesTheHistoryTextElseTheLastResultElseSaysSo) {
  makeRoad();
  state->performShortcut(ShortcutAction::pasteLast);
  queue.runReady();
  EXPECT_TRUE(inserter.insertions.empty());
  EXPECT_EQ(state->phase(), Phase::message("No dictation yet", false));
  EXPECT_EQ(lines(log, "shortcut pasteLast"), 1) << "logged also when there is nothing to paste";
  advance(3);

  std::optional<std::string> askedWith = std::string("unset");
  state->lastDictatedText = [&](const std::optional<std::string>& fallback) -> std::optional<std::string> {
    askedWith = fallback;
    return std::string("Aus der Historie.");
  };
  dictate("das ist der letzte Text.", 1.0);
  state->performShortcut(ShortcutAction::pasteLast);
  queue.runReady();
  EXPECT_EQ(askedWith, std::optional<std::string>("Das ist der letzte Text."));
  EXPECT_EQ(inserted(1), "Aus der Historie.");

  // The history keeps nothing (switched off): the last result stands.
  state->lastDictatedText = [](const std::optional<std::string>& fallback) { return fallback; };
  state->performShortcut(ShortcutAction::pasteLast);
  queue.runReady();
  EXPECT_EQ(inserted(2), "Das ist der letzte Text.");
}

TEST_F(RepeatTest, PasteLastWaitsUntilTheShortcutsKeysAreUp) {
  makeRoad();
  dictate("das ist der letzte Text.", 1.0);
  ASSERT_EQ(inserter.insertions.size(), 1u);
  // Ctrl+Alt+V still held: a paste now would be the shortcut once more.
  hotkey().keysHeld = true;
  state->performShortcut(ShortcutAction::pasteLast);
  advance(1);
  EXPECT_EQ(inserter.insertions.size(), 1u) << "nothing while the keys are down";
  hotkey().letGo();
  queue.runReady();
  ASSERT_EQ(inserter.insertions.size(), 2u);
  EXPECT_EQ(inserted(1), "Das ist der letzte Text.");
}

TEST_F(RepeatTest, PasteLastKeysHeldPastTheWaitsLimitSayNothingWasInserted) {
  makeRoad();
  dictate("das ist der letzte Text.", 1.0);
  advance(3);
  ASSERT_EQ(inserter.insertions.size(), 1u);
  hotkey().keysHeld = true;
  state->performShortcut(ShortcutAction::pasteLast);
  hotkey().waitLimitPasses();
  queue.runReady();
  EXPECT_EQ(inserter.insertions.size(), 1u) << "a paste now would be the shortcut again";
  EXPECT_EQ(state->phase(), Phase::message("The keys were held too long. Nothing was inserted.", true));
  EXPECT_EQ(lines(log, "paste last: keys still held, nothing inserted"), 1);
  hotkey().letGo();
  advance(3);
  EXPECT_EQ(inserter.insertions.size(), 1u) << "nothing goes out later either";
}

TEST_F(RepeatTest, APasteLastThatCouldNotBePlacedSaysSo) {
  makeRoad();
  dictate("das ist der letzte Text.", 1.0);
  advance(3);
  inserter.outcome = InsertionOutcome{false, std::string("The text could not be placed.")};
  state->performShortcut(ShortcutAction::pasteLast);
  advance(1);
  EXPECT_EQ(state->phase(), Phase::message("The text could not be placed.", false));
}

// ---- The panels ----

TEST_F(RepeatTest, QuickAddGetsTheTrimmedSelectionAndQuickHistoryTogglesThePanel) {
  makeRoad();
  std::vector<std::string> terms;
  int toggles = 0;
  state->showQuickAdd = [&](const std::string& term) { terms.push_back(term); };
  state->toggleQuickHistory = [&] { ++toggles; };

  desktop.focusOn("text", "\n\n  Metoprololsuccinat \n\n")->textRange = true;
  state->performShortcut(ShortcutAction::quickAdd);
  desktop.focusOn("text", std::nullopt)->textRange = true;
  state->performShortcut(ShortcutAction::quickAdd);
  EXPECT_THAT(terms, ::testing::ElementsAre("Metoprololsuccinat", ""));

  state->performShortcut(ShortcutAction::quickHistory);
  state->performShortcut(ShortcutAction::quickHistory);
  EXPECT_EQ(toggles, 2);
  EXPECT_EQ(lines(log, "shortcut quickAdd"), 2);
  EXPECT_EQ(lines(log, "shortcut quickHistory"), 2);
}

// ---- Cleaning up again ----

TEST_F(RepeatTest, CleanUpAgainRewritesTheRawTextWithTheChosenStyle) {
  // The prompt names the style instruction it was given.
  auto withPrompts = std::make_shared<RulePasses>(*passes());
  withPrompts->cleanupMessages = [](const CleanupRequest& request, const std::string& cleanupTemplate) {
    return PromptMessages{cleanupTemplate, request.styleInstruction + " | " + request.appName, request.transcript};
  };
  passesOverride = withPrompts;
  makeRoad();
  withCleanupModel();
  state->store().setCleanupBackend(CleanupBackend::mlxSmall);
  cleaner->reply = "Bitte senden Sie mir den Bericht bis Freitag zu.";
  AppState::CleanUpAgainItem item;
  item.rawText = "bitte schick mir den Bericht bis Freitag";
  item.transcribeMs = 840;
  item.languageCode = "de";

  std::vector<std::optional<AppState::CleanUpAgainOutcome>> outcomes;
  auto collect = [&](std::optional<AppState::CleanUpAgainOutcome> o) { outcomes.push_back(std::move(o)); };
  state->cleanUpAgain(item, StyleLevel::formal, collect);
  state->dictationWorker().waitUntilIdle();
  queue.runReady();
  ASSERT_EQ(outcomes.size(), 1u);
  ASSERT_TRUE(outcomes[0].has_value());
  EXPECT_EQ(outcomes[0]->finalText, "Bitte senden Sie mir den Bericht bis Freitag zu.");
  EXPECT_TRUE(outcomes[0]->usedLLM);
  EXPECT_EQ(outcomes[0]->backend, std::optional<std::string>("mlxSmall"));
  EXPECT_EQ(outcomes[0]->aiChangedWords,
            TextTransforms::changedWordCount(item.rawText, "Bitte senden Sie mir den Bericht bis Freitag zu."));
  ASSERT_EQ(cleaner->asked.size(), 1u);
  // No category: "other"; the formal style whatever is stored.
  const auto& asked = cleaner->asked[0];
  EXPECT_THAT(asked.system + asked.userPrefix + asked.user, ::testing::HasSubstr("other/formal"));

  // "Same style": the category's stored level.
  state->store().setStyleLevels({{"other", StyleLevel::veryCasual}});
  state->cleanUpAgain(item, std::nullopt, collect);
  state->dictationWorker().waitUntilIdle();
  queue.runReady();
  ASSERT_EQ(cleaner->asked.size(), 2u);
  EXPECT_THAT(cleaner->asked[1].system + cleaner->asked[1].userPrefix + cleaner->asked[1].user,
              ::testing::HasSubstr("other/veryCasual"));
  EXPECT_EQ(state->phase(), Phase::idle()) << "nothing is shown";
  EXPECT_TRUE(inserter.insertions.empty());
  EXPECT_FALSE(state->lastResult().has_value());
}

TEST_F(RepeatTest, CleanUpAgainReturnsNothingWhenThereIsNothingToDo) {
  makeRoad();
  cleaner->reply = "Irrelevant.";
  AppState::CleanUpAgainItem item;
  item.rawText = "bitte schick mir den Bericht bis Freitag";
  item.category = "email";
  int none = 0;
  auto count = [&](std::optional<AppState::CleanUpAgainOutcome> o) { none += !o.has_value(); };

  state->cleanUpAgain(item, std::nullopt, count);  // the model is not ready
  withCleanupModel();
  AppState::CleanUpAgainItem command = item;
  command.isCommand = true;
  state->cleanUpAgain(command, std::nullopt, count);
  AppState::CleanUpAgainItem empty = item;
  empty.rawText = "";
  state->cleanUpAgain(empty, std::nullopt, count);
  state->store().setCleanupBackend(CleanupBackend::off);
  state->cleanUpAgain(item, std::nullopt, count);
  state->dictationWorker().waitUntilIdle();
  queue.runReady();
  EXPECT_EQ(none, 4);
  EXPECT_TRUE(cleaner->asked.empty());
}

// ---- One-time tips ----

struct TipCase {
  const char* name;
  std::set<std::string> packages;
  std::set<std::string> rulesOff;
  std::string category;
  InsertionMethod method;
  int words;
  std::optional<std::string> language;
  bool formatted;
  std::optional<std::string> tip;
};

TEST(OneTimeTips, FollowThePackagesTheLengthAndTheCategory) {
  const std::string legalDe = "Tip: say \u201CAbschnitt Sachverhalt\u201D to start a section with a heading.";
  const std::string medicalDe = "Tip: say \u201CAbschnitt Befund\u201D to start a section with a heading.";
  const std::string medicalEn = "Tip: say \u201Csection assessment\u201D to start a section with a heading.";
  const std::string legalEn = "Tip: say \u201Csection facts\u201D to start a section with a heading.";
  const std::string remote = "Talvenor types the text into the session. You can change this under Packages.";
  const auto paste = InsertionMethod::paste;
  const TipCase cases[] = {
      {"39 words", {"legal"}, {}, "document", paste, 39, "de", false, std::nullopt},
      {"40 words", {"legal"}, {}, "document", paste, 40, "de", false, legalDe},
      {"no code counts as German", {"legal"}, {}, "email", paste, 60, std::nullopt, false, legalDe},
      {"medical comes first", {"medical", "legal"}, {}, "medical", paste, 40, "de", false, medicalDe},
      {"English medical", {"medical"}, {}, "legal", paste, 45, "en", false, medicalEn},
      {"English legal", {"legal"}, {}, "document", paste, 45, "en", false, legalEn},
      {"headings already used", {"legal"}, {}, "document", paste, 80, "de", true, std::nullopt},
      {"not a document", {"medical"}, {}, "chat", paste, 80, "de", false, std::nullopt},
      {"code", {"medical"}, {}, "code", paste, 80, "de", false, std::nullopt},
      {"rules switched off", {"legal"}, {"legal"}, "document", paste, 80, "de", false, std::nullopt},
      {"no package", {}, {}, "document", paste, 80, "de", false, std::nullopt},
      {"remote typing", {"medical"}, {}, "medical", InsertionMethod::remoteTyping, 80, "de", false, remote},
      {"remote typing, short", {"medical"}, {}, "medical", InsertionMethod::remoteTyping, 3, "de", false, remote},
      {"remote paste gets headings", {"medical"}, {}, "medical", InsertionMethod::remotePaste, 40, "de", false,
       medicalDe},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RoadDriver driver;
    driver.makeRoad(true);
    driver.packs.packagesOn = c.packages;
    driver.packs.rulesOff = c.rulesOff;
    DictationResult result;
    result.finalText = wordsOf(c.words);
    result.languageCode = c.language;
    if (c.formatted) result.document = FormattedText{};
    EXPECT_EQ(driver.state->oneTimeTip(result, c.category, c.method), c.tip);
    // Each tip once per user.
    if (c.tip) {
      EXPECT_EQ(driver.state->oneTimeTip(result, c.category, c.method), std::nullopt);
    }
  }
}

TEST(OneTimeTips, AFormattedDictationDoesNotUseTheTipUp) {
  RoadDriver driver;
  driver.makeRoad(true);
  driver.packs.packagesOn = {"medical"};
  DictationResult result;
  result.finalText = wordsOf(50);
  result.document = FormattedText{};
  EXPECT_EQ(driver.state->oneTimeTip(result, "medical", InsertionMethod::paste), std::nullopt);
  result.document.reset();
  EXPECT_TRUE(driver.state->oneTimeTip(result, "medical", InsertionMethod::paste).has_value());
  EXPECT_EQ(driver.settings.readBool("upgradeHint.tip.headings.first").valueOr(false), true);
  EXPECT_FALSE(driver.settings.contains("upgradeHint.tip.remote.first"));
}

TEST_F(RepeatTest, ALongLegalDictationShowsTheTipForSixSecondsOnceInGerman) {
  setInterfaceLanguage(AppLanguage::de);
  makeRoad(true);
  packs.packagesOn = {"legal"};
  styles.categoryOf = {{"org.gnome.TextEditor", "document"}};
  const std::string longText =
      "der Kläger macht einen Anspruch auf Schadensersatz geltend weil die Beklagte ihre Pflichten aus dem "
      "Vertrag vom zwölften März verletzt hat und der Schaden sich auf zwölftausendfünfhundert Euro beläuft "
      "wobei die Zinsen seit Rechtshängigkeit verlangt werden und die Kosten des Rechtsstreits die Beklagte "
      "tragen soll";
  dictate(longText, 20);
  const std::string tip = "Tipp: Sagen Sie \u201EAbschnitt Sachverhalt\u201C, um einen Abschnitt mit Überschrift zu beginnen.";
  EXPECT_EQ(state->phase(), Phase::message(tip, false));
  advance(5.9);
  EXPECT_EQ(state->phase(), Phase::message(tip, false));
  advance(0.2);
  EXPECT_EQ(state->phase(), Phase::idle());

  dictate(longText, 20);
  EXPECT_EQ(state->phase(), Phase::idle()) << "shown once";
  setInterfaceLanguage(AppLanguage::en);
}

}  // namespace
}  // namespace talvenor::testing
