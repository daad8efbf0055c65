// The options every kind of case runs with, and the vocabulary-boost set-up.
#include <gtest/gtest.h>

#include <sstream>

#include "eval/boost_setup.h"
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

struct OptionsFixture : ::testing::Test {
  FakePlatform platform;
  EvalServices services = testServices(platform);
  std::map<std::string, std::string> table;
  Environment env = Environment([this](const std::string& name) -> std::optional<std::string> {
    const auto it = table.find(name);
    return it == table.end() ? std::nullopt : std::optional<std::string>(it->second);
  });
  std::ostringstream stream;
  ReportOutput out{stream};
  RunContext run;
  int packTag = 0;

  OptionsFixture() {
    run.env = &env;
    run.services = &services;
    run.out = &out;
    run.styles = testing::testStyles();
    DictionaryEntry talvenor;
    talvenor.term = "Talvenor";
    run.dictionary = {talvenor};
    run.packs = {WordPack{"kardio", "medical", {}, 1, "de", {{"Ramipril", std::nullopt}}, std::nullopt}};
    run.packsLexicon = services.packs.lexicon(run.packs);
    run.rules = {"medical"};
    run.specialtyNotes = {{"medical", "Doses stay as spoken."}};
    run.specialty = "Doses stay as spoken.";
    run.sectionTable = {{"medical", {"Anamnese"}}, {"notAfter", {"der"}}};
    run.headings = {"Anamnese"};
    run.headingsNotAfter = {"der"};
  }
};

TEST_F(OptionsFixture, AnOrdinaryCaseWithPackagesGetsPacksRulesSpecialtyAndHeadings) {
  const PipelineOptions o = caseOptions(run, "email", true, true, run.dictionary);
  EXPECT_EQ(o.language, RecognitionLanguage::automatic);
  EXPECT_TRUE(o.useLLM);
  EXPECT_EQ(o.dictionary, run.dictionary);
  EXPECT_TRUE(o.snippets.empty());
  EXPECT_EQ(o.appName, "E-mail");
  EXPECT_EQ(o.styleInstruction, "Write a polite letter. Greeting and closing on lines of their own.");
  EXPECT_TRUE(o.emailLayout);
  EXPECT_EQ(o.customStyle, std::nullopt);
  EXPECT_EQ(o.outputLanguage, std::nullopt);
  EXPECT_EQ(o.packs, run.packsLexicon);
  EXPECT_EQ(o.rules, run.rules);
  EXPECT_EQ(o.specialty, "Doses stay as spoken.");
  EXPECT_EQ(o.project, nullptr);
  EXPECT_FALSE(o.casing);
  EXPECT_FALSE(o.keepIdentifiers);
  EXPECT_EQ(o.headings, run.headings);
  EXPECT_EQ(o.headingsNotAfter, run.headingsNotAfter);
  EXPECT_EQ(o.rulesLanguage, "de");
  EXPECT_EQ(o.englishVariant, EnglishVariant::uk);
  EXPECT_FALSE(o.languageResolved);
  EXPECT_FALSE(o.ignoreBackgroundVoices);
  ASSERT_EQ(o.byLanguage.count("de"), 1u);
  EXPECT_EQ(o.byLanguage.at("de").specialty, "Doses stay as spoken.");
  EXPECT_EQ(o.byLanguage.at("de").headings, std::vector<std::string>{"Anamnese"});
  ASSERT_TRUE(o.byLanguage.at("de").packs);
  EXPECT_EQ(o.byLanguage.at("de").packs->compact.count("ramipril"), 1u);
}

TEST_F(OptionsFixture, ACodeCaseGetsThePacksButNoRules) {
  const PipelineOptions o = caseOptions(run, "code", false, true, run.dictionary);
  EXPECT_EQ(o.packs, run.packsLexicon);
  EXPECT_TRUE(o.rules.empty());
  EXPECT_EQ(o.specialty, std::nullopt);
  EXPECT_TRUE(o.headings.empty());
  EXPECT_EQ(o.headingsNotAfter, run.headingsNotAfter);
  EXPECT_FALSE(o.emailLayout);
  EXPECT_EQ(o.styleInstruction, "Exact and terse.");
  EXPECT_EQ(o.englishVariant, EnglishVariant::us);
  EXPECT_EQ(o.byLanguage.at("de").specialty, std::nullopt);
  ASSERT_TRUE(o.byLanguage.at("de").packs);
  EXPECT_EQ(o.byLanguage.at("de").packs->compact.count("ramipril"), 1u);
}

TEST_F(OptionsFixture, WithoutPackagesNoPacksAndLanguageSetupsFromNoPacks) {
  const PipelineOptions o = caseOptions(run, "medical", false, false, run.dictionary);
  EXPECT_EQ(o.packs, nullptr);
  EXPECT_TRUE(o.rules.empty());
  EXPECT_EQ(o.specialty, std::nullopt);
  ASSERT_TRUE(o.byLanguage.at("de").packs);
  EXPECT_TRUE(o.byLanguage.at("de").packs->compact.empty());
  // A category the catalogue lacks takes its fallbacks.
  const PipelineOptions unknown = caseOptions(run, "tax", false, false, run.dictionary);
  EXPECT_EQ(unknown.appName, "tax");
  EXPECT_EQ(unknown.styleInstruction, "Clear and natural.");
  EXPECT_FALSE(unknown.emailLayout);
}

TEST_F(OptionsFixture, VocabularyTextAndCommandOptions) {
  auto project = services.packs.lexicon({WordPack{"project", "coding", {}, 1, "en", {{"userId", std::nullopt}}, {}}});
  PipelineOptions v = vocabularyOptions(run, project, std::string("en"));
  EXPECT_TRUE(v.dictionary.empty());
  EXPECT_EQ(v.appName, "Code editor");
  EXPECT_EQ(v.outputLanguage, "en");
  EXPECT_TRUE(v.keepIdentifiers);
  EXPECT_TRUE(v.casing);
  EXPECT_EQ(v.project, project);
  EXPECT_EQ(v.packs, run.packsLexicon);
  EXPECT_TRUE(v.rules.empty());
  EXPECT_FALSE(v.emailLayout);
  EXPECT_FALSE(vocabularyOptions(run, project, std::nullopt).keepIdentifiers);

  table["TALVENOR_EVAL_STYLE"] = "Always use bullet points";
  table["TALVENOR_EVAL_OUTPUT_LANGUAGE"] = "en";
  PipelineOptions t = textModeOptions(run, "email");
  EXPECT_EQ(t.customStyle, "Always use bullet points");
  EXPECT_EQ(t.outputLanguage, "en");
  EXPECT_TRUE(t.emailLayout);
  EXPECT_EQ(t.rules, run.rules);
  EXPECT_EQ(t.specialty, run.specialty);
  EXPECT_EQ(t.headings, run.headings);
  EXPECT_TRUE(t.byLanguage.empty());
  table["TALVENOR_EVAL_STYLE"] = "";
  EXPECT_EQ(textModeOptions(run, "email").customStyle, std::nullopt);

  table["TALVENOR_EVAL_CATEGORY"] = "email";
  PipelineOptions c = commandModeOptions(run);
  EXPECT_TRUE(c.emailLayout);
  ASSERT_EQ(c.dictionary.size(), 3u);
  EXPECT_EQ(c.dictionary[0].term, "Talvenor");
  EXPECT_EQ(c.dictionary[1].term, "Claude Code");
  EXPECT_EQ(c.appName, "");
  EXPECT_EQ(c.styleInstruction, "");
  EXPECT_EQ(c.packs, nullptr);
  table["TALVENOR_EVAL_CATEGORY"] = "Email";
  EXPECT_FALSE(commandModeOptions(run).emailLayout);
}

struct BoostFixture : OptionsFixture {
  std::shared_ptr<EvalSpeechEngine> speech = platform.speech;
  BoostFixture() { run.speech = speech; }
};

TEST_F(BoostFixture, OnlyExactlyOneTurnsBoostingOn) {
  for (const char* value : {"true", " 1", "01", ""}) {
    table["TALVENOR_EVAL_BOOST"] = value;
    table["TALVENOR_EVAL_BOOST_HOST"] = "https://mirror.example/";
    setUpBoosting(run);
  }
  EXPECT_EQ(stream.str(), "");
  EXPECT_TRUE(platform.ctcLoads.empty());
  EXPECT_FALSE(platform.speech->boosting);
}

TEST_F(BoostFixture, AFailedLoadSaysWhyAndTheEngineStaysUnboosted) {
  table["TALVENOR_EVAL_BOOST"] = "1";
  platform.ctcError = "the CTC keyword model ctc110m is not available for this speech engine";
  setUpBoosting(run);
  EXPECT_EQ(stream.str(),
            "CTC-Modell nicht geladen: the CTC keyword model ctc110m is not available for this speech engine\n");
  EXPECT_FALSE(platform.speech->boosting);
  ASSERT_EQ(platform.ctcLoads.size(), 1u);
  EXPECT_EQ(platform.ctcLoads[0].second, "https://models.example/");
}

TEST_F(BoostFixture, ALoadedModelIsAttachedWithThePackTermsOfATranscript) {
  table["TALVENOR_EVAL_BOOST"] = "1";
  table["TALVENOR_EVAL_BOOST_MODEL"] = "ctc06b";
  table["TALVENOR_EVAL_BOOST_HOST"] = "https://mirror.example/";
  table["TALVENOR_EVAL_BOOST_SIM"] = "1";
  platform.ctcLoadMs = 850;
  setUpBoosting(run);
  EXPECT_EQ(stream.str(), "CTC-Modell ctc06b geladen in 850 ms\nMindestähnlichkeit: 1.0\n");
  EXPECT_EQ(platform.ctcLoads[0], (std::pair<CtcVariant, std::string>{CtcVariant::ctc06b, "https://mirror.example/"}));
  ASSERT_TRUE(platform.speech->boosting);
  EXPECT_FLOAT_EQ(platform.speech->boosting->minSimilarity, 1.0f);
  EXPECT_EQ(platform.speech->boosting->terms("rami pril und ramipril"), std::vector<std::string>{"Ramipril"});
  EXPECT_TRUE(platform.speech->boosting->terms("nichts davon").empty());
}

TEST_F(BoostFixture, WithoutPacksTheTermsAreAlwaysEmpty) {
  table["TALVENOR_EVAL_BOOST"] = "1";
  run.packsLexicon = nullptr;
  setUpBoosting(run);
  EXPECT_EQ(stream.str(), "CTC-Modell ctc110m geladen in 0 ms\nMindestähnlichkeit: 0.52\n");
  ASSERT_TRUE(platform.speech->boosting);
  EXPECT_TRUE(platform.speech->boosting->terms("ramipril").empty());
}

TEST(BoostInTheRun, TheSetUpLinesComeBeforeThePacksLineAndTheRunGoesOn) {
  TempDir dir;
  FakePlatform platform;
  EvalServices services = testServices(platform);
  std::filesystem::create_directories(dir / "audio");
  std::filesystem::create_directories(dir / "packs");
  writeFile(dir / "audio" / "one.wav", "");
  writeFile(dir / "packs" / "p.json", R"({"id": "p", "package": "medical", "name": {}, "version": 1,
      "language": "de", "entries": [{"term": "Ramipril"}]})");
  platform.audio["one.wav"] = recording(1);
  platform.ctcError = "no keyword model";
  const Environment env = Environment::of({{"TALVENOR_EVAL_BOOST", "1"},
                                           {"TALVENOR_EVAL_PACKS", (dir / "packs").string()},
                                           {"TALVENOR_EVAL_TEXT", "ramipril"}});
  std::ostringstream stream;
  ReportOutput out(stream);
  EXPECT_EQ(runEvaluation(dir.path(), env, services, out), 0);
  EXPECT_EQ(stream.str(),
            "Parakeet geladen in 0 ms\n"
            "Veltro Test geladen in 0 ms\n"
            "\n"
            "CTC-Modell nicht geladen: no keyword model\n"
            "Pakete: 1 Begriffe\n"
            "TEXT in:  ramipril\n"
            "TEXT out: Ramipril (llm=false, 0 ms, translationFailed=false)\n"
            "TEXT terms (0 ms): Ramipril\n");
}

// Where no keyword model can be had, the run says so once, however many
// recordings follow, and recognises them unboosted.
TEST(BoostInTheRun, AModelThatCannotBeHadIsNamedOnceNotPerRecording) {
  TempDir dir;
  FakePlatform platform;
  EvalServices services = testServices(platform);
  std::filesystem::create_directories(dir / "audio");
  for (int i = 1; i <= 3; ++i) {
    const std::string name = "case" + std::to_string(i) + ".wav";
    writeFile(dir / "audio" / name, "");
    platform.audio[name] = recording(i);
  }
  platform.speech->transcripts = {{1, "eins"}, {2, "zwei"}, {3, "drei"}};
  platform.ctcError = "no keyword model";
  const Environment env = Environment::of({{"TALVENOR_EVAL_BOOST", "1"}});
  std::ostringstream stream;
  ReportOutput out(stream);
  EXPECT_EQ(runEvaluation(dir.path(), env, services, out), 0);
  const std::string text = stream.str();
  const auto count = [&](const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("CTC-Modell nicht geladen: no keyword model\n"), 1u) << text;
  EXPECT_EQ(count("boost:"), 0u) << text;
  EXPECT_EQ(count("■ case"), 3u) << "every recording still runs\n" << text;
  EXPECT_FALSE(platform.speech->boosting);
}

}  // namespace
}  // namespace talvenor::eval
