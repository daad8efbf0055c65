// The blocks printed for each case and recording, the figures they add to
// the run, and the run's closing summary.
#include <gtest/gtest.h>

#include <sstream>

#include "eval/case_checks.h"
#include "eval/run_summary.h"
#include "support/temp_home.h"

namespace talvenor::eval {
namespace {

struct Printed {
  std::ostringstream stream;
  ReportOutput out{stream};
  std::string text() const { return stream.str(); }
};

DictationResult result(std::string finalText, std::int64_t cleanupMs, bool usedLLM) {
  DictationResult r;
  r.finalText = std::move(finalText);
  r.cleanupMs = cleanupMs;
  r.usedLLM = usedLLM;
  return r;
}

TEST(CaseHelpers, MissingPassagesAreCaseSensitiveAndCanonical) {
  const std::string text = "Hallo Herr Müller,\nbitte 5 mg Ramipril.";
  EXPECT_EQ(missingPassages({"Sehr geehrte", "!Hallo"}, "Hallo zusammen"),
            (std::vector<std::string>{"Sehr geehrte", "!Hallo"}));
  EXPECT_EQ(missingPassages({"Mu\xCC\x88ller", "5 mg", "!50 mg"}, text), std::vector<std::string>{});
  EXPECT_EQ(missingPassages({"hallo", "5  mg", "Müller, bitte"}, text),
            (std::vector<std::string>{"hallo", "5  mg", "Müller, bitte"}));
  // An empty passage is in no text; a forbidden empty passage never fails.
  EXPECT_EQ(missingPassages({"", "!"}, text), std::vector<std::string>{""});
}

TEST(CaseHelpers, EmailBlocksAreThePiecesBetweenBlankLines) {
  EXPECT_EQ(emailBlockCount(""), 1);
  EXPECT_EQ(emailBlockCount("Hallo,\n\nText"), 2);
  EXPECT_EQ(emailBlockCount("Hallo,\n\n\nText"), 2);
  EXPECT_EQ(emailBlockCount("Hallo,\n\n\n\nText"), 3);
  EXPECT_EQ(emailBlockCount("Hallo,\nText"), 1);
}

TEST(CaseHelpers, IdentifiersMustAllBeThereWithTheirCase) {
  EXPECT_TRUE(identifiersPresent({}, result("", 0, false)));
  EXPECT_TRUE(identifiersPresent({"user_id", "os.path"}, result("use user_id and os.path", 0, false)));
  EXPECT_FALSE(identifiersPresent({"userId"}, result("use userid", 0, false)));
  EXPECT_EQ(unmetLines({"a", "(unverändert)"}, "mail-2"),
            (std::vector<std::string>{"mail-2: a", "mail-2: (unverändert)"}));
}

struct OrdinaryFixture : ::testing::Test {
  CaseFile file;
  CaseFile::Case c;
  TextRunTotals totals;
  Printed printed;

  void judge(const DictationResult& r, bool emailLayout = false, std::optional<std::string> commandError = {},
             std::size_t position = 3) {
    OrdinaryCase input;
    input.testCase = &c;
    input.file = &file;
    input.stem = "briefe";
    input.position = position;
    input.emailLayout = emailLayout;
    input.result = r;
    input.commandError = std::move(commandError);
    judgeOrdinaryCase(input, totals, printed.out);
  }
};

TEST_F(OrdinaryFixture, ABlockWithEveryCheckAndItsMisses) {
  c.transcript = "sehr geehrte frau weber komma danke fuer ihre nachricht";
  c.expected = "Sehr geehrte Frau Weber,\n\ndanke für Ihre Nachricht.";
  c.must = std::vector<std::string>{"Sehr geehrte", "!Hallo", "Nachricht."};
  c.maxWords = 5;
  c.variant = "uk";
  file.category = "email";
  DictationResult r = result("Hallo Frau Weber,\n\ndanke für Ihre Nachricht.", 412, false);
  r.llmFailure = "rejected, not dictated: Hallo";
  judge(r, true);
  EXPECT_EQ(printed.text(),
            "■ briefe-3  [email, uk]  briefe\n"
            "  roh:      sehr geehrte frau weber komma danke fuer ihre nachricht\n"
            "  final:    Hallo Frau Weber,\n\ndanke für Ihre Nachricht.\n"
            "  erwartet: Sehr geehrte Frau Weber,\n\ndanke für Ihre Nachricht.\n"
            "  Ähnlichkeit: 75 % · Pflichtstellen 1/4 (fehlt: Sehr geehrte · !Hallo · (höchstens 5 Wörter, 7)) · "
            "412 ms (Regeln)\n"
            "  Veltro:   rejected, not dictated: Hallo\n"
            "  E-Mail-Blöcke: 2 (erwartet 2)\n"
            "\n");
  ASSERT_EQ(totals.tallies.count("briefe"), 1u);
  const Tally& t = totals.tallies["briefe"];
  EXPECT_EQ(t.cases, 1);
  EXPECT_DOUBLE_EQ(t.similarity, 0.75);
  EXPECT_EQ(t.must, 4);
  EXPECT_EQ(t.mustMet, 1);
  EXPECT_EQ(t.ms, 412);
  EXPECT_EQ(totals.unmet, (std::vector<std::string>{"briefe-3: Sehr geehrte", "briefe-3: !Hallo",
                                                    "briefe-3: (höchstens 5 Wörter, 7)"}));
}

TEST_F(OrdinaryFixture, AModelResultWithoutChecksShowsNoCheckPart) {
  c.id = "gruss";
  c.errorClass = "anrede";
  c.transcript = "hallo anna";
  c.expected = "Hallo Anna!";
  judge(result("Hallo Anna!", 95, true));
  EXPECT_EQ(printed.text(),
            "■ gruss  [other]  anrede\n"
            "  roh:      hallo anna\n"
            "  final:    Hallo Anna!\n"
            "  erwartet: Hallo Anna!\n"
            "  Ähnlichkeit: 100 % · 95 ms\n"
            "\n");
  EXPECT_EQ(totals.tallies["anrede"].must, 0);
  EXPECT_TRUE(totals.unmet.empty());
}

TEST_F(OrdinaryFixture, AWordLimitIsMetAtExactlyItsCount) {
  c.transcript = "x";
  c.expected = "eins zwei drei vier fünf";
  c.maxWords = 5;
  judge(result("eins zwei\ndrei vier fünf", 0, true));
  EXPECT_NE(printed.text().find("Ähnlichkeit: 100 % · Pflichtstellen 1/1 · 0 ms\n"), std::string::npos)
      << printed.text();
}

TEST_F(OrdinaryFixture, ACommandThatChangedNothingMissesItsSelectionCheck) {
  c.transcript = "mach es freundlicher";
  c.selection = "Bitte sofort erledigen.";
  c.expected = "Könnten Sie das bitte bald erledigen?";
  DictationResult r = result("Bitte sofort erledigen.", 230, true);
  r.commandUnchanged = true;
  judge(r, false, std::nullopt, 1);
  EXPECT_EQ(printed.text(),
            "■ briefe-1  [other]  briefe\n"
            "  markiert: Bitte sofort erledigen.\n"
            "  roh:      mach es freundlicher\n"
            "  final:    Bitte sofort erledigen.\n"
            "  erwartet: Könnten Sie das bitte bald erledigen?\n"
            "  Ähnlichkeit: 33 % · Pflichtstellen 0/1 (fehlt: (unverändert)) · 230 ms\n"
            "\n");
  EXPECT_EQ(totals.unmet, std::vector<std::string>{"briefe-1: (unverändert)"});
}

TEST_F(OrdinaryFixture, AChangedCommandMeetsItsSelectionCheck) {
  c.transcript = "mach es freundlicher";
  c.selection = "Bitte sofort erledigen.";
  c.expected = "Könnten Sie das bitte erledigen?";
  judge(result("Könnten Sie das bitte erledigen?", 230, true));
  EXPECT_NE(printed.text().find("Ähnlichkeit: 100 % · Pflichtstellen 1/1 · 230 ms\n"), std::string::npos);
  EXPECT_EQ(totals.tallies["briefe"].mustMet, 1);
}

TEST_F(OrdinaryFixture, AFailedCommandIsShownAsFailedAndMissesItsSelectionCheck) {
  c.transcript = "übersetze ins englische";
  c.selection = "Guten Tag";
  c.expected = "Good day";
  judge(result("stale text that must not show", 999, true), false, "model crashed", 2);
  EXPECT_EQ(printed.text(),
            "■ briefe-2  [other]  briefe\n"
            "  markiert: Guten Tag\n"
            "  roh:      übersetze ins englische\n"
            "  final:    \n"
            "  erwartet: Good day\n"
            "  Ähnlichkeit: 0 % · Pflichtstellen 0/1 (fehlt: (Befehl fehlgeschlagen)) · 0 ms (Regeln)\n"
            "  Veltro:   error: model crashed\n"
            "\n");
  const Tally& t = totals.tallies["briefe"];
  EXPECT_EQ(t.must, 1);
  EXPECT_EQ(t.mustMet, 0);
  EXPECT_EQ(t.ms, 0);
  EXPECT_EQ(totals.unmet, std::vector<std::string>{"briefe-2: (Befehl fehlgeschlagen)"});
}

TEST(VocabularyCases, BlockAndFileLine) {
  Printed printed;
  VocabularyCounters counters;
  CaseFile::Case first;
  first.transcript = "ruf user id auf";
  first.expected = "Ruf `userId` auf.";
  DictationResult r1 = result("Ruf userId auf.", 120, true);
  judgeVocabularyCase(first, r1, counters, printed.out);
  CaseFile::Case second;
  second.transcript = "ruf parse unterstrich args auf";
  second.expected = "Ruf parse_args auf.";
  DictationResult r2 = result("Ruf parse args auf.", 80, false);
  r2.translationFailed = true;
  judgeVocabularyCase(second, r2, counters, printed.out);
  printVocabularySummary(counters, printed.out);
  EXPECT_EQ(printed.text(),
            "■ ruf user id auf\n"
            "  final:    Ruf userId auf.\n"
            "  erwartet: Ruf `userId` auf.\n"
            "  Ähnlichkeit: 100 % · Bezeichner alle · 120 ms\n"
            "\n"
            "■ ruf parse unterstrich args auf\n"
            "  final:    Ruf parse args auf.\n"
            "  erwartet: Ruf parse_args auf.\n"
            "  Ähnlichkeit: 100 % · Bezeichner FEHLEN · 80 ms · nicht übersetzt\n"
            "\n"
            "Durchschnittliche Ähnlichkeit: 100 % · Bezeichner vollständig: 1/2 · übersetzt: 1/2\n");
}

TEST(VocabularyCases, TheAverageTruncatesAndAnEmptyFileDividesByNothing) {
  Printed printed;
  printVocabularySummary(VocabularyCounters{0.9 + 0.85, 2, 2, 1}, printed.out);
  printVocabularySummary(VocabularyCounters{}, printed.out);
  EXPECT_EQ(printed.text(),
            "Durchschnittliche Ähnlichkeit: 87 % · Bezeichner vollständig: 1/2 · übersetzt: 2/2\n"
            "Durchschnittliche Ähnlichkeit: — · Bezeichner vollständig: 0/0 · übersetzt: 0/0\n");
}

struct AudioFixture : ::testing::Test {
  talvenor::testing::TempDir expected;
  AudioTotals totals;
  Printed printed;
};

TEST_F(AudioFixture, ABlockWithExpectedTextMustFileAndEmailBlocks) {
  talvenor::testing::writeFile(expected / "email-uk-03.txt", "\n  Dear Ms Weber,\n\nthank you.\n\n");
  talvenor::testing::writeFile(expected / "email-uk-03.must", "Dear Ms Weber,\n\t thank you \n\n!Yours\n  \nKind regards\n");
  AudioRecording recording;
  recording.name = "email-uk-03";
  recording.category = "email";
  recording.sampleCount = 56000;
  recording.emailLayout = true;
  recording.result.rawText = "dear ms weber comma thank you";
  recording.result.finalText = "Dear Ms Weber,\n\nthank you.";
  judgeRecording(recording, expected.path(), totals, printed.out);
  EXPECT_EQ(printed.text(),
            "■ email-uk-03  [email]  3.5 s Audio\n"
            "  roh:      dear ms weber comma thank you\n"
            "  final:    Dear Ms Weber,\n\nthank you.\n"
            "  erwartet: Dear Ms Weber,\n\nthank you.\n"
            "  Ähnlichkeit: 100 %\n"
            "  Pflichtstellen: 3/4 (fehlt: Kind regards)\n"
            "  E-Mail-Blöcke: 2 (erwartet 2)\n");
  EXPECT_EQ(totals.filesScored, 1);
  EXPECT_EQ(totals.mustTotal, 4);
  EXPECT_EQ(totals.mustMet, 3);
  EXPECT_DOUBLE_EQ(totals.similarity, 1.0);
  EXPECT_EQ(totals.unmet, std::vector<std::string>{"email-uk-03: Kind regards"});
}

TEST_F(AudioFixture, WithoutExpectedTextOnlyTheFirstThreeLinesAndNoFigures) {
  talvenor::testing::writeFile(expected / "memo.must", "Termin");
  AudioRecording recording;
  recording.name = "memo";
  recording.category = "other";
  recording.sampleCount = 160000;
  recording.sections = 3;
  recording.result.rawText = "termin am montag";
  recording.result.finalText = "Termin am Montag.";
  judgeRecording(recording, expected.path(), totals, printed.out);
  EXPECT_EQ(printed.text(),
            "■ memo  [other]  10.0 s Audio · 3 Abschnitte\n"
            "  roh:      termin am montag\n"
            "  final:    Termin am Montag.\n");
  EXPECT_EQ(totals.filesScored, 0);
  EXPECT_EQ(totals.mustTotal, 0);
}

TEST_F(AudioFixture, WithoutMustFileNoPassageLineButTheSimilarityCounts) {
  talvenor::testing::writeFile(expected / "memo.txt", "Termin am Dienstag.");
  AudioRecording recording;
  recording.name = "memo";
  recording.category = "other";
  recording.sampleCount = 1600;
  recording.result.finalText = "Termin am Montag.";
  judgeRecording(recording, expected.path(), totals, printed.out);
  EXPECT_EQ(printed.text(),
            "■ memo  [other]  0.1 s Audio\n"
            "  roh:      \n"
            "  final:    Termin am Montag.\n"
            "  erwartet: Termin am Dienstag.\n"
            "  Ähnlichkeit: 66 %\n");
  EXPECT_EQ(totals.filesScored, 1);
  EXPECT_NEAR(totals.similarity, 2.0 / 3.0, 1e-12);
}

TEST(RunSummary, TwoClassesTheTotalAndTheUnmetList) {
  TextRunTotals totals;
  totals.tallies["mail"] = Tally{2, 0.9 + 0.85, 3, 2, 700};
  totals.tallies["Zahlen"] = Tally{1, 1.0, 0, 0, 0};
  totals.tallies["anrede"] = Tally{1, 0.5, 1, 1, 45};
  totals.unmet = {"mail-1: Sehr geehrte", "mail-2: (unverändert)"};
  std::ostringstream stream;
  ReportOutput out(stream);
  EXPECT_EQ(printRunSummary(totals, out), 0);
  EXPECT_EQ(stream.str(),
            "Je Fehlerklasse:\n"
            "  Zahlen: 1 Fälle · 100 % · Pflichtstellen 0/0 · 0 ms\n"
            "  anrede: 1 Fälle · 50 % · Pflichtstellen 1/1 · 45 ms\n"
            "  mail: 2 Fälle · 87 % · Pflichtstellen 2/3 · 700 ms\n"
            "Gesamt: 4 Fälle · Ähnlichkeit 81 % · Pflichtstellen 3 von 4 · LLM 745 ms\n"
            "Nicht erfüllt:\n"
            "  mail-1: Sehr geehrte\n"
            "  mail-2: (unverändert)\n");
}

TEST(RunSummary, NothingCountedPrintsNothingAndNoMissesNoUnmetLine) {
  std::ostringstream stream;
  ReportOutput out(stream);
  EXPECT_EQ(printRunSummary(TextRunTotals{}, out), 0);
  EXPECT_EQ(stream.str(), "");
  TextRunTotals one;
  one.tallies["mail"] = Tally{1, 0.879, 0, 0, 12};
  EXPECT_EQ(printRunSummary(one, out), 0);
  EXPECT_EQ(stream.str(),
            "Je Fehlerklasse:\n"
            "  mail: 1 Fälle · 87 % · Pflichtstellen 0/0 · 12 ms\n"
            "Gesamt: 1 Fälle · Ähnlichkeit 87 % · Pflichtstellen 0 von 0 · LLM 12 ms\n");
}

}  // namespace
}  // namespace talvenor::eval
