// The text modes through the real pipeline: case files (ordinary and
// vocabulary files, commands, the summary, unreadable files), single texts
// and command pairs, and the options each case runs with.
#include <gtest/gtest.h>

#include <sstream>

#include "eval/eval_runner.h"
#include "eval/run_context.h"
#include "eval_fakes.h"
#include "support/temp_home.h"

namespace talvenor::eval {
namespace {

using talvenor::testing::TempDir;
using talvenor::testing::writeFile;
using testing::FakePlatform;
using testing::RunOutput;
using testing::recording;
using testing::testServices;

constexpr const char* kHeader = "Parakeet geladen in 0 ms\nVeltro Test geladen in 0 ms\n\n";

struct TextFixture : ::testing::Test {
  TempDir dir;
  FakePlatform platform;
  EvalServices services = testServices(platform);
  std::map<std::string, std::string> env;

  TextFixture() {
    std::filesystem::create_directories(dir / "audio");
    std::filesystem::create_directories(dir / "cases");
    writeFile(dir / "audio" / "one.wav", "");
    platform.audio["one.wav"] = recording(1);
    platform.local->generateMs = 40;
    // Commands get a fixed answer; clean-ups hand the transcript back.
    platform.local->reply = [](const std::string& system, const std::string&, const std::string& user) {
      if (system == "TEMPLATE command") return std::string("Passt alles?");
      if (user == "hallo anna danke für die unterlagen") return std::string("Hallo Anna, danke für die Unterlagen.");
      // A rewrite that changes a dose; the medical checks must throw it out.
      if (testing::lowered(user).find("ramipril") != std::string::npos) {
        return std::string("Ramipril 10 mg einmal täglich.");
      }
      return user;
    };
  }

  RunOutput run() {
    std::ostringstream stream;
    ReportOutput out(stream);
    const Environment environment = Environment::of(env);
    const int status = runEvaluation(dir.path(), environment, services, out);
    return {status, stream.str()};
  }
  void cases(const std::string& name, const std::string& json) { writeFile(dir / "cases" / name, json); }
};

TEST_F(TextFixture, CaseFilesOfEveryKindAndTheSummary) {
  cases("a-mail.json", R"({"category": "email", "class": "mail", "cases": [
    {"transcript": "hallo anna danke für die unterlagen", "expected": "Hallo Anna, danke für die Unterlagen.",
     "must": ["Hallo Anna", "!Sehr geehrte"]},
    {"id": "kuerzer", "transcript": "mach es kürzer", "selection": "Ich wollte fragen, ob alles passt.",
     "expected": "Passt alles?"}]})");
  cases("b-code.json", R"({"vocabulary": ["userId"], "cases": [
    {"transcript": "setze userId auf null", "expected": "Setze `userId` auf null."}]})");
  cases("c-zahlen.json", R"({"cases": [
    {"transcript": "zwei", "expected": "2", "maxWords": 4, "must": ["2"]}]})");
  cases("d-medizin.json", R"({"packages": true, "category": "medical", "class": "Medizin", "cases": [
    {"transcript": "ramipril fünf milligramm einmal täglich", "expected": "Ramipril 5 mg einmal täglich.",
     "must": ["5 mg", "!10 mg"]}]})");
  env["TALVENOR_EVAL_RULES"] = "medical";
  env["TALVENOR_EVAL_CASES"] = (dir / "cases").string();
  env["TALVENOR_EVAL_TEXT"] = "never run";
  const RunOutput result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.text, std::string(kHeader) +
                             "■ a-mail-1  [email]  mail\n"
                             "  roh:      hallo anna danke für die unterlagen\n"
                             "  final:    Hallo Anna,\n\ndanke für die Unterlagen.\n"
                             "  erwartet: Hallo Anna, danke für die Unterlagen.\n"
                             "  Ähnlichkeit: 100 % · Pflichtstellen 2/2 · 40 ms\n"
                             "  E-Mail-Blöcke: 2 (erwartet 1)\n"
                             "\n"
                             "■ kuerzer  [email]  mail\n"
                             "  markiert: Ich wollte fragen, ob alles passt.\n"
                             "  roh:      mach es kürzer\n"
                             "  final:    Passt alles?\n"
                             "  erwartet: Passt alles?\n"
                             "  Ähnlichkeit: 100 % · Pflichtstellen 1/1 · 40 ms\n"
                             "  E-Mail-Blöcke: 1 (erwartet 1)\n"
                             "\n"
                             "■ setze userId auf null\n"
                             "  final:    setze userId auf null\n"
                             "  erwartet: Setze `userId` auf null.\n"
                             "  Ähnlichkeit: 100 % · Bezeichner alle · 40 ms\n"
                             "\n"
                             "Durchschnittliche Ähnlichkeit: 100 % · Bezeichner vollständig: 1/1 · übersetzt: 1/1\n"
                             "■ c-zahlen-1  [other]  c-zahlen\n"
                             "  roh:      zwei\n"
                             "  final:    Zwei\n"
                             "  erwartet: 2\n"
                             "  Ähnlichkeit: 0 % · Pflichtstellen 1/2 (fehlt: 2) · 0 ms (Regeln)\n"
                             "\n"
                             "■ d-medizin-1  [medical]  Medizin\n"
                             "  roh:      ramipril fünf milligramm einmal täglich\n"
                             "  final:    Ramipril 5 mg einmal täglich\n"
                             "  erwartet: Ramipril 5 mg einmal täglich.\n"
                             "  Ähnlichkeit: 100 % · Pflichtstellen 2/2 · 40 ms (Regeln)\n"
                             "  Veltro:   rejected\n"
                             "\n"
                             "Je Fehlerklasse:\n"
                             "  Medizin: 1 Fälle · 100 % · Pflichtstellen 2/2 · 40 ms\n"
                             "  c-zahlen: 1 Fälle · 0 % · Pflichtstellen 1/2 · 0 ms\n"
                             "  mail: 2 Fälle · 100 % · Pflichtstellen 3/3 · 80 ms\n"
                             "Gesamt: 4 Fälle · Ähnlichkeit 75 % · Pflichtstellen 6 von 7 · LLM 120 ms\n"
                             "Nicht erfüllt:\n"
                             "  c-zahlen-1: 2\n");
  // The command was warmed before it ran, with the command prompt of nothing.
  ASSERT_EQ(platform.local->warmed.size(), 2u);
  EXPECT_EQ(platform.local->warmed[1],
            (std::vector<PromptMessages>{{"TEMPLATE command", "<instruction>",
                                          "</instruction>\n<selected_text></selected_text>\nReply:"}}));
}

TEST_F(TextFixture, AnUnreadableCaseFileStopsTheRunAfterTheFilesBeforeIt) {
  cases("a.json", R"({"cases": [{"transcript": "eins", "expected": "Eins"}]})");
  cases("b.json", R"({"cases": [{"transcript": "zwei", "expected": "Zwei", "maxWords": "3"}]})");
  cases("c.json", R"({"cases": [{"transcript": "drei", "expected": "Drei"}]})");
  env["TALVENOR_EVAL_CASES"] = (dir / "cases").string();
  const RunOutput result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.text, std::string(kHeader) +
                             "■ a-1  [other]  a\n"
                             "  roh:      eins\n"
                             "  final:    Eins\n"
                             "  erwartet: Eins\n"
                             "  Ähnlichkeit: 100 % · 0 ms (Regeln)\n"
                             "\n"
                             "Fälle nicht lesbar: " + (dir / "cases" / "b.json").string() + "\n");
}

TEST_F(TextFixture, ACasePathThatNamesNothingIsOneUnreadableFile) {
  env["TALVENOR_EVAL_CASES"] = (dir / "nowhere.json").string();
  RunOutput result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.text, std::string(kHeader) + "Fälle nicht lesbar: " + (dir / "nowhere.json").string() + "\n");
  env["TALVENOR_EVAL_CASES"] = "";
  result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.text, std::string(kHeader) + "Fälle nicht lesbar: \n");
}

TEST_F(TextFixture, AFolderWithoutCaseFilesOrOnlyVocabularyFilesEndsQuietly) {
  env["TALVENOR_EVAL_CASES"] = (dir / "cases").string();
  RunOutput result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.text, kHeader);
  cases("v.json", R"({"vocabulary": ["userId"], "cases": []})");
  result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.text, std::string(kHeader) +
                             "Durchschnittliche Ähnlichkeit: — · Bezeichner vollständig: 0/0 · übersetzt: 0/0\n");
}

TEST_F(TextFixture, AFailedCommandCaseIsReportedAndCountedAsMissed) {
  platform.local->reply = [](const std::string& system, const std::string&, const std::string& user) -> std::string {
    if (system == "TEMPLATE command") throw std::runtime_error("the model ran out of context");
    return user;
  };
  cases("cmd.json", R"({"cases": [{"transcript": "kürzer bitte", "selection": "Ein langer Satz.",
                                   "expected": "Kurz."}]})");
  env["TALVENOR_EVAL_CASES"] = (dir / "cases").string();
  const RunOutput result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.text, std::string(kHeader) +
                             "■ cmd-1  [other]  cmd\n"
                             "  markiert: Ein langer Satz.\n"
                             "  roh:      kürzer bitte\n"
                             "  final:    \n"
                             "  erwartet: Kurz.\n"
                             "  Ähnlichkeit: 0 % · Pflichtstellen 0/1 (fehlt: (Befehl fehlgeschlagen)) · 0 ms (Regeln)\n"
                             "  Veltro:   error: the model ran out of context\n"
                             "\n"
                             "Je Fehlerklasse:\n"
                             "  cmd: 1 Fälle · 0 % · Pflichtstellen 0/1 · 0 ms\n"
                             "Gesamt: 1 Fälle · Ähnlichkeit 0 % · Pflichtstellen 0 von 1 · LLM 0 ms\n"
                             "Nicht erfüllt:\n"
                             "  cmd-1: (Befehl fehlgeschlagen)\n");
}

TEST_F(TextFixture, TheTextModeRunsEveryPieceAndLooksUpPackTerms) {
  std::filesystem::create_directories(dir / "packs");
  writeFile(dir / "packs" / "kardio.json", R"({"id": "kardio", "package": "medical", "name": {"de": "Kardio"},
      "version": 1, "language": "de", "entries": [{"term": "Metoprolol"}, {"term": "Bisoprolol"}]})");
  env["TALVENOR_EVAL_PACKS"] = (dir / "packs").string();
  env["TALVENOR_EVAL_TEXT"] = "bitte metoprolol und bisoprolol weiter geben|zwei|";
  const RunOutput result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.text, std::string(kHeader) +
                             "Pakete: 2 Begriffe\n"
                             "TEXT in:  bitte metoprolol und bisoprolol weiter geben\n"
                             "TEXT out: bitte metoprolol und bisoprolol weiter geben (llm=true, 40 ms, "
                             "translationFailed=false)\n"
                             "TEXT terms (0 ms): Bisoprolol, Metoprolol\n"
                             "TEXT in:  zwei\n"
                             "TEXT out: Zwei (llm=false, 0 ms, translationFailed=false)\n"
                             "TEXT terms (0 ms): \n"
                             "TEXT in:  \n"
                             "TEXT out:  (llm=false, 0 ms, translationFailed=false)\n"
                             "TEXT terms (0 ms): \n");
  // The texts ran as code, the category of the text mode without its switch.
  ASSERT_FALSE(platform.local->calls.empty());
  EXPECT_NE(platform.local->calls[0].userPrefix.find("App: Code editor\n"), std::string::npos)
      << platform.local->calls[0].userPrefix;
}

TEST_F(TextFixture, CaseFilesWinOverTexts) {
  env["TALVENOR_EVAL_CASES"] = (dir / "cases").string();
  env["TALVENOR_EVAL_TEXT"] = "a|b";
  env["TALVENOR_EVAL_COMMAND"] = "a=>b";
  EXPECT_EQ(run().text, kHeader);
}

TEST_F(TextFixture, TheCommandModeRunsWellFormedPairsAndPassesOverTheRest) {
  platform.local->reply = [](const std::string&, const std::string&, const std::string& user) -> std::string {
    if (user.rfind(" mach es formell", 0) == 0) return "Sehr geehrte Damen und Herren";
    throw std::runtime_error("no answer");
  };
  env["TALVENOR_EVAL_COMMAND"] = "Hallo Welt => mach es formell||x=>y=>z||ohne pfeil||Text=>scheitert";
  const RunOutput result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.text, std::string(kHeader) +
                             "SELECTION:   Hallo Welt \n"
                             "INSTRUCTION:  mach es formell\n"
                             "OUTPUT:      Sehr geehrte Damen und Herren\n"
                             "\n");
  // The selection reached the model with the blank before "=>".
  ASSERT_EQ(platform.local->calls.size(), 2u);
  EXPECT_NE(platform.local->calls[0].user.find("<selected_text>Hallo Welt </selected_text>"), std::string::npos);
  // One warm-up before the pairs, after the run's own.
  EXPECT_EQ(platform.local->warmed.size(), 2u);
}

}  // namespace
}  // namespace talvenor::eval
