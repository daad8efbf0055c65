// The switches and command-line values of the evaluation run.
#include <gtest/gtest.h>

#include "eval/eval_settings.h"

namespace talvenor::eval {
namespace {

TEST(EvalSwitches, OnMeansExactlyOneAndSetMeansPresentEvenWhenEmpty) {
  struct Row {
    std::optional<std::string> value;
    bool on;
    bool set;
  };
  const Row rows[] = {
      {"1", true, true},      {"true", false, true}, {" 1", false, true}, {"01", false, true},
      {"1 ", false, true},    {"", false, true},     {"0", false, true},  {std::nullopt, false, false},
  };
  for (const Row& row : rows) {
    std::map<std::string, std::string> table;
    if (row.value) table["TALVENOR_EVAL_TRANSCRIBE"] = *row.value;
    const Environment env = Environment::of(table);
    SCOPED_TRACE(row.value.value_or("(absent)"));
    EXPECT_EQ(env.isOn("TALVENOR_EVAL_TRANSCRIBE"), row.on);
    EXPECT_EQ(env.isSet("TALVENOR_EVAL_TRANSCRIBE"), row.set);
  }
}

TEST(EvalSwitches, TheLocalModelIsChosenByExactName) {
  using K = LocalModelChoice::Kind;
  struct Row {
    std::optional<std::string> value;
    LocalModelChoice expected;
  };
  const Row rows[] = {
      {std::nullopt, {K::large, ""}},
      {"", {K::large, ""}},
      {"large", {K::large, ""}},
      {"small", {K::small, ""}},
      {"qwen-large", {K::qwenLarge, ""}},
      {"qwen-small", {K::qwenSmall, ""}},
      {"Small", {K::repository, "Small"}},
      {"bartowski/Qwen3-1.7B-GGUF", {K::repository, "bartowski/Qwen3-1.7B-GGUF"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value.value_or("(absent)"));
    EXPECT_EQ(localModelChoice(row.value), row.expected);
  }
}

std::vector<std::string> termsOf(const std::vector<DictionaryEntry>& entries) {
  std::vector<std::string> terms;
  for (const auto& e : entries) terms.push_back(e.term);
  return terms;
}

TEST(EvalSwitches, TheRunDictionaryFromItsSwitch) {
  struct Row {
    std::optional<std::string> value;
    std::vector<std::string> terms;
  };
  const Row rows[] = {
      {"  Dr. Brandt \t, , Xarelto", {"Dr. Brandt", "", "Xarelto"}},
      {"", {}},
      {",,", {}},
      {"Kubernetes", {"Kubernetes"}},
      {"a,b,", {"a", "b"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(*row.value);
    const auto entries = evalDictionary(Environment::of({{"TALVENOR_EVAL_DICTIONARY", *row.value}}));
    EXPECT_EQ(termsOf(entries), row.terms);
    for (const auto& e : entries) EXPECT_TRUE(e.aliases.empty());
  }
  // Every entry gets an identifier of its own.
  const auto two = evalDictionary(Environment::of({{"TALVENOR_EVAL_DICTIONARY", "a,a"}}));
  EXPECT_NE(two[0].id, two[1].id);
}

TEST(EvalSwitches, WithoutItsSwitchTheDictionaryIsTheProductNameWithItsMishearings) {
  const auto entries = evalDictionary(Environment::of({}));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].term, "Talvenor");
  EXPECT_EQ(entries[0].aliases, (std::vector<std::string>{"Tal Venor", "Tal ve Nor"}));
}

TEST(EvalSwitches, WritingRulesKeepTheBlankAfterAComma) {
  EXPECT_EQ(writingRules(Environment::of({{"TALVENOR_EVAL_RULES", "medical, legal,,medical"}})),
            (std::set<std::string>{"medical", " legal"}));
  EXPECT_TRUE(writingRules(Environment::of({})).empty());
  EXPECT_TRUE(writingRules(Environment::of({{"TALVENOR_EVAL_RULES", ""}})).empty());
}

TEST(EvalSwitches, TheSpecialtyTextJoinsTheNotesOfTheRulesInOrder) {
  const std::map<std::string, std::string> notes{{"legal", "Cite as spoken."}, {"medical", "Doses stay."}};
  EXPECT_EQ(specialtyFor({}, notes), std::nullopt);
  EXPECT_EQ(specialtyFor({"medical", "legal"}, notes), "Cite as spoken. Also Doses stay.");
  EXPECT_EQ(specialtyFor({"medical", "tax"}, notes), "Doses stay.");
  // Rules without any note still ask for a (blank) specialty line.
  EXPECT_EQ(specialtyFor({"tax"}, notes), "");
}

TEST(EvalSwitches, TheBoostSimilarityReadsOnlyAWholeDecimalNumber) {
  struct Row {
    std::optional<std::string> value;
    std::string printed;
  };
  const Row rows[] = {
      {std::nullopt, "0.52"}, {"0.7", "0.7"},   {"1", "1.0"},      {"1e-1", "0.1"}, {"", "0.52"},
      {" 0.7", "0.52"},       {"0.7 ", "0.52"}, {"0,7", "0.52"},   {"abc", "0.52"}, {"0.65", "0.65"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.value.value_or("(absent)"));
    EXPECT_EQ(shortestFloatText(minimumSimilarity(row.value)), row.printed);
  }
}

TEST(EvalSwitches, TheKeywordModelIsCtc06bOnlyWhenNamedExactly) {
  EXPECT_EQ(ctcVariantName(ctcVariant(std::string("ctc06b"))), "ctc06b");
  EXPECT_EQ(ctcVariantName(ctcVariant(std::string("CTC06B"))), "ctc110m");
  EXPECT_EQ(ctcVariantName(ctcVariant(std::string("ctc110m"))), "ctc110m");
  EXPECT_EQ(ctcVariantName(ctcVariant(std::nullopt)), "ctc110m");
}

TEST(EvalCommandLine, TheFolderFollowsTheFirstFlag) {
  const auto cwd = std::filesystem::current_path();
  EXPECT_EQ(requestedFolder({"talvenor", "--eval", "/data/run"}, "--eval"), std::filesystem::path("/data/run"));
  EXPECT_EQ(requestedFolder({"talvenor", "--eval", "/data/run/"}, "--eval"), std::filesystem::path("/data/run"));
  EXPECT_EQ(requestedFolder({"talvenor", "--eval", "cases"}, "--eval"), cwd / "cases");
  EXPECT_EQ(requestedFolder({"talvenor", "--eval", "/a", "--eval", "/b"}, "--eval"), std::filesystem::path("/a"));
  EXPECT_EQ(requestedFolder({"talvenor", "--eval"}, "--eval"), std::nullopt);
  EXPECT_EQ(requestedFolder({"talvenor", "--eval-summary", "/n"}, "--eval"), std::nullopt);
  EXPECT_EQ(requestedFolder({"talvenor", "--eval-summary", "/n"}, "--eval-summary"), std::filesystem::path("/n"));
  EXPECT_EQ(requestedFolder({"talvenor", "--eval-summary"}, "--eval-summary"), std::nullopt);
}

TEST(EvalCommandLine, TheSummaryComesFirstAndThePreviewBeforeBoth) {
  using K = EvaluationRequest::Kind;
  struct Row {
    std::vector<std::string> arguments;
    std::optional<EvaluationRequest> request;
  };
  const Row rows[] = {
      {{"talvenor"}, std::nullopt},
      {{"talvenor", "--eval", "/e"}, EvaluationRequest{K::dictation, "/e"}},
      {{"talvenor", "--eval", "/e", "--eval-summary", "/s"}, EvaluationRequest{K::summary, "/s"}},
      // Whatever follows the flag is its folder, even another flag.
      {{"talvenor", "--eval-summary", "--eval", "/e"},
       EvaluationRequest{K::summary, std::filesystem::current_path() / "--eval"}},
      {{"talvenor", "--eval-summary"}, std::nullopt},
      {{"talvenor", "--eval-summary", "/s", "--eval"}, EvaluationRequest{K::summary, "/s"}},
      {{"talvenor", "--preview", "hotkey", "--eval", "/e"}, std::nullopt},
      // "--preview" as the last argument is the preview of the overview.
      {{"talvenor", "--eval", "/e", "--preview"}, std::nullopt},
  };
  for (const Row& row : rows) {
    std::string joined;
    for (const auto& a : row.arguments) joined += a + " ";
    EXPECT_EQ(evaluationRequest(row.arguments), row.request) << joined;
  }
}

}  // namespace
}  // namespace talvenor::eval
