// The summary evaluation: the checks on one summary and the whole run.
#include <gtest/gtest.h>

#include <sstream>

#include "eval/summary_eval.h"
#include "eval_fakes.h"
#include "support/temp_home.h"

namespace talvenor::eval {
namespace {

using talvenor::testing::TempDir;
using talvenor::testing::writeFile;
using testing::FakePlatform;
using testing::testServices;

std::string words(int count, const std::string& word = "wort") {
  std::string text;
  for (int i = 0; i < count; ++i) text += (i ? " " : "") + word;
  return text;
}

// A language check that answers "de" or "en" by a marker word, and nothing
// for texts under its word minimum.
std::optional<std::string> markerLanguage(std::string_view text, int minimumWords, double) {
  if (static_cast<int>(std::count(text.begin(), text.end(), ' ') + 1) < minimumWords) return std::nullopt;
  if (text.find("the") != std::string_view::npos) return "en";
  return "de";
}

TEST(SummaryChecks, TableOfProblems) {
  struct Row {
    std::string summary;
    std::string note;
    std::optional<std::vector<std::string>> must;
    std::vector<std::string> problems;
  };
  const Row rows[] = {
      {"Termin am 12. mit 11 Gästen", "Termin am 12., 10 Gäste", std::nullopt, {"Zahlen nicht in der Notiz: 11"}},
      {"Dosis 05 mg und 7 mg", "Dosis 5 mg", std::nullopt, {"Zahlen nicht in der Notiz: 05, 7"}},
      {"Ramipril bleibt", "ramipril morgens", std::vector<std::string>{"RAMIPRIL", "Bisoprolol"},
       {"fehlt: Bisoprolol"}},
      {"the meeting is moved to friday", "das treffen ist auf freitag verschoben", std::nullopt,
       {"Sprache en statt de"}},
      {"the meeting", "kurz", std::nullopt, {}},
      {words(19), words(30), std::nullopt, {"kaum kürzer als die Notiz"}},
      {words(18), words(30), std::nullopt, {}},
      {words(29), words(29), std::nullopt, {}},
      {"**Punkte** # Titel", "Punkte Titel", std::nullopt, {"Rest im Text: **", "Rest im Text: #"}},
      {"Reply: <b>ok</b> Summary: fertig", "ok fertig", std::nullopt,
       {"Rest im Text: <", "Rest im Text: >", "Rest im Text: reply:", "Rest im Text: summary:"}},
      {"a < b", "x < y", std::nullopt, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.summary);
    EXPECT_EQ(checkSummary(row.summary, row.note, row.must, markerLanguage), row.problems);
  }
  EXPECT_EQ(summaryNumbers("12 Tabletten, 10 mg, 012 und ٣"), (std::set<std::string>{"012", "10", "12", "٣"}));
}

TEST(SummaryCases, AnArrayOfNamedNotes) {
  const auto cases = decodeSummaryCases(R"([{"name": "a", "note": "n", "must": ["x"], "extra": 1},
                                            {"name": "b", "note": "m"}])");
  ASSERT_TRUE(cases);
  ASSERT_EQ(cases->size(), 2u);
  EXPECT_EQ((*cases)[0].must, std::vector<std::string>{"x"});
  EXPECT_EQ((*cases)[1].must, std::nullopt);
  for (const char* bad : {"{}", R"([{"name": "a"}])", R"([{"name": "a", "note": 3}])", R"([{"name": "a", "note": "n", "must": "x"}])", "no"}) {
    EXPECT_FALSE(decodeSummaryCases(bad)) << bad;
  }
}

struct SummaryRun : ::testing::Test {
  TempDir dir;
  FakePlatform platform;
  EvalServices services = testServices(platform);
  std::map<std::string, std::string> env{{"TALVENOR_EVAL_ENGINE", "mlx"}};

  testing::RunOutput run() {
    std::ostringstream stream;
    ReportOutput out(stream);
    const Environment environment = Environment::of(env);
    const int status = runSummaryEvaluation(dir.path(), environment, services, out);
    return {status, stream.str()};
  }
};

TEST_F(SummaryRun, CasesInFileNameOrderWithTheirChecksAndTheTotal) {
  writeFile(dir / "b.json", R"([{"name": "zweiter", "note": "Einkauf: Milch, Brot, 3 Äpfel", "must": ["Milch"]}])");
  writeFile(dir / "a.json", R"([{"name": "erster", "note": "Besprechung mit Anna am 12. Mai über das Budget"},
                                {"name": "kaputt", "note": "boom"}])");
  writeFile(dir / "c.json", "not json");
  writeFile(dir / "d.txt", R"([{"name": "nie", "note": "x"}])");
  platform.local->loadMs = 640;
  platform.local->generateMs = 1500;
  platform.local->reply = [](const std::string&, const std::string&, const std::string& note) -> std::string {
    if (note == "boom") throw CleanupError::unavailable("The summary came back empty.");
    if (note.find("Einkauf") != std::string::npos) return "**Einkauf:** Brot und 4 Äpfel";
    return "Budget-Besprechung mit Anna am 12. Mai.";
  };
  const auto result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.text,
            "Veltro Test geladen in 640 ms\n"
            "\n"
            "=== erster (9 → 6 Wörter, 1500 ms) OK\n"
            "Budget-Besprechung mit Anna am 12. Mai.\n"
            "\n"
            "=== kaputt: FEHLER The summary came back empty.\n"
            "\n"
            "=== zweiter (5 → 5 Wörter, 1500 ms) PRÜFEN\n"
            "**Einkauf:** Brot und 4 Äpfel\n"
            "  ! Zahlen nicht in der Notiz: 4\n"
            "  ! fehlt: Milch\n"
            "  ! Rest im Text: **\n"
            "\n"
            "Bestanden: 1 von 3, Zeit gesamt 3 s\n");
  // "mlx" without a model name asks for the compact model.
  ASSERT_EQ(platform.localChoices.size(), 1u);
  EXPECT_EQ(platform.localChoices[0].kind, LocalModelChoice::Kind::small);
}

TEST_F(SummaryRun, NoCasesOrAFailedLoadEndWithStatusOne) {
  writeFile(dir / "a.json", "[]");
  auto result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.text, "Keine Fälle in " + dir.path().string() + "\n");

  writeFile(dir / "a.json", R"([{"name": "x", "note": "y"}])");
  platform.local->loadError = "model file missing";
  result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.text, "Modell nicht geladen: model file missing\n");
}

TEST_F(SummaryRun, WithoutTheMlxSwitchTheSystemModelSummarises) {
  writeFile(dir / "a.json", R"([{"name": "x", "note": "eins zwei"}])");
  env.erase("TALVENOR_EVAL_ENGINE");
  platform.system->loadError = "Apple Intelligence requires macOS 26 or later.";
  auto result = run();
  EXPECT_EQ(result.text, "Modell nicht geladen: Apple Intelligence requires macOS 26 or later.\n");
  EXPECT_EQ(platform.systemNames, std::vector<std::string>{"Apple Intelligence"});
  EXPECT_TRUE(platform.localChoices.empty());
  // An empty model name is the larger model.
  env["TALVENOR_EVAL_ENGINE"] = "mlx";
  env["TALVENOR_EVAL_MODEL"] = "";
  result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(platform.localChoices.back().kind, LocalModelChoice::Kind::large);
}

TEST_F(SummaryRun, EveryCaseFailingStillCountsThemAll) {
  writeFile(dir / "a.json", R"([{"name": "x", "note": "eins"}, {"name": "y", "note": "zwei"}])");
  platform.local->generateError = "model call failed";
  const auto result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.text,
            "Veltro Test geladen in 0 ms\n\n"
            "=== x: FEHLER model call failed\n\n"
            "=== y: FEHLER model call failed\n\n"
            "Bestanden: 0 von 2, Zeit gesamt 0 s\n");
}

}  // namespace
}  // namespace talvenor::eval
