// Prompt lookup, the drafting loop and the plain loop on a fake runtime whose
// predictions depend on every cached position.
#include <gtest/gtest.h>

#include <algorithm>

#include "cleanup/local/generation.h"
#include "cleanup/fake_runtime.h"

namespace talvenor {
namespace {

using testing::FakeRuntime;

std::vector<TokenId> bytes(const std::string& text) { return std::vector<TokenId>(text.begin(), text.end()); }

struct LookupCase {
  const char* name;
  std::string generated;
  std::string prompt;
  std::size_t position;
  int maxDraft;
  std::string draft;
  std::size_t positionAfter;
};

class LookupDraft : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LookupDraft, ProposesWhatFollowedTheTailInThePrompt) {
  const auto& c = GetParam();
  std::size_t position = c.position;
  const auto draft = lookupDraft(bytes(c.generated), bytes(c.prompt), position, c.maxDraft);
  EXPECT_EQ(std::string(draft.begin(), draft.end()), c.draft);
  EXPECT_EQ(position, c.positionAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LookupDraft,
    ::testing::Values(
        // The longest tail (three tokens) wins over a shorter one found earlier.
        LookupCase{"longestTail", "xabc", "bcQ abcZ", 0, 4, "Z", 7},
        // Two occurrences: the one at or after the previous draft's place.
        LookupCase{"laterOccurrence", "ab", "abX abY", 3, 1, "Y", 6},
        LookupCase{"firstOccurrence", "ab", "abX abY", 0, 2, "X ", 2},
        // Only earlier ones: the latest of them.
        LookupCase{"latestEarlier", "ab", "abX abY ...", 9, 2, "Y ", 6},
        // A match with nothing after it is never used; a shorter tail is tried.
        LookupCase{"matchAtEnd", "xyz", "q z. xyz", 0, 3, ". x", 3},
        LookupCase{"capped", "ab", "abcdefgh", 0, 3, "cde", 2},
        LookupCase{"toTheEnd", "ab", "abcd", 0, 31, "cd", 2},
        LookupCase{"nothingAllowed", "ab", "abcd", 0, 0, "", 0},
        LookupCase{"nothingGenerated", "", "abcd", 0, 3, "", 0},
        LookupCase{"noMatch", "qq", "abcd", 1, 3, "", 1},
        LookupCase{"promptTooShort", "abc", "ab", 0, 3, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct Run {
  std::string reply;
  CleanupMetrics metrics;
  std::vector<std::size_t> passes;
  std::vector<int> trims;
};

Run generate(FakeRuntime::Next next, const std::vector<TokenId>& prompt, int maxTokens, bool drafting,
             bool trimmable = true) {
  FakeRuntime runtime(std::move(next), trimmable);
  SystemMonotonicClock clock;
  const SequenceId cache = *runtime.newSequence();
  GenerationInput input{runtime, cache, prompt, maxTokens, clock, nullptr};
  Run run;
  run.reply = drafting ? runGeneration(input, run.metrics) : plainGeneration(input, run.metrics);
  run.passes = runtime.passes;
  run.trims = runtime.trims;
  return run;
}

std::vector<TokenId> chatPrompt(const std::string& user) {
  auto tokens = bytes(user);
  tokens.push_back(FakeRuntime::kAssistant);
  return tokens;
}

TEST(Generation, DraftingGivesTheGreedyReplyOfThePlainLoop) {
  const std::string transcript = "so we meet at ten, no, at eleven tomorrow in the small room on the third floor";
  const std::vector<std::pair<const char*, FakeRuntime::Next>> models{
      {"copies", testing::copying(transcript)},
      {"copies with a slip",
       [inner = testing::copying(transcript)](const std::vector<TokenId>& h) {
         // Departs from the transcript once, after the first "at".
         if (h.size() >= 3 && h[h.size() - 3] == ' ' && h[h.size() - 2] == 'a' && h.back() == 't') return TokenId('!');
         return inner(h);
       }},
      {"hash of everything", testing::hashOfHistory},
  };
  for (const auto& [name, next] : models) {
    SCOPED_TRACE(name);
    const auto plain = generate(next, chatPrompt(transcript), 120, false);
    const auto drafted = generate(next, chatPrompt(transcript), 120, true);
    EXPECT_EQ(drafted.reply, plain.reply);
    EXPECT_EQ(drafted.metrics.generatedTokens, plain.metrics.generatedTokens);
    EXPECT_EQ(plain.metrics.draftedTokens, 0);
    EXPECT_EQ(plain.metrics.forwardPasses, 0);
  }
}

TEST(Generation, ACopyingReplyIsCheckedInLongDraftsAfterTwoWholeAcceptances) {
  const std::string transcript = "please send the signed contract to the office before friday";
  const auto run = generate(testing::copying(transcript), chatPrompt(transcript), 200, true);
  EXPECT_EQ(run.reply, transcript);
  EXPECT_EQ(run.metrics.generatedTokens, static_cast<std::int64_t>(transcript.size()));
  // A draft of one token until two in a row were taken whole, then up to 31.
  ASSERT_GE(run.passes.size(), 4u);
  EXPECT_EQ(run.passes[1], 2u);  // the prompt, then the current token with one proposal
  EXPECT_EQ(run.passes[2], 2u);
  EXPECT_EQ(run.passes[3], 32u);
  EXPECT_LE(*std::max_element(run.passes.begin() + 1, run.passes.end()), 32u);
  EXPECT_LT(run.metrics.forwardPasses, run.metrics.generatedTokens / 4);
  // Repeated three-letter runs ("the") send some proposals to the wrong place.
  EXPECT_GT(run.metrics.acceptedTokens * 2, run.metrics.draftedTokens);
}

TEST(Generation, ARejectedDraftIsTrimmedAndTheStreakStartsAgain) {
  // The reply leaves the prompt after "on": the proposal is cut from the cache.
  const std::string prompt = "the cat sat on the mat";
  auto next = [inner = testing::copying(prompt)](const std::vector<TokenId>& h) {
    if (h.size() >= 2 && h[h.size() - 2] == 'o' && h.back() == 'n') return TokenId('!');
    return inner(h);
  };
  const auto drafted = generate(next, chatPrompt(prompt), 60, true);
  const auto plain = generate(next, chatPrompt(prompt), 60, false);
  EXPECT_EQ(drafted.reply, plain.reply);
  EXPECT_FALSE(drafted.trims.empty());
  EXPECT_LT(drafted.metrics.acceptedTokens, drafted.metrics.draftedTokens);
}

TEST(Generation, ADraftTokenThatIsAStopTokenIsNotAccepted) {
  // The prompt holds the stop token after "end": the proposal runs into it.
  std::vector<TokenId> prompt = bytes("the end");
  prompt.push_back(FakeRuntime::kStop);
  prompt.insert(prompt.end(), {'x', 'y', FakeRuntime::kAssistant});
  auto next = testing::copying("the end");
  const auto run = generate(next, prompt, 50, true);
  EXPECT_EQ(run.reply, "the end");
  EXPECT_EQ(run.metrics.generatedTokens, 7);
  EXPECT_FALSE(run.trims.empty());
}

TEST(Generation, PromptChunksOf128) {
  struct Case {
    std::size_t promptTokens;
    std::vector<std::size_t> chunks;
  };
  for (const Case& c : {Case{300, {128, 128, 44}}, Case{256, {128, 128}}, Case{5, {5}}}) {
    std::vector<TokenId> prompt(c.promptTokens, 'p');
    const auto run = generate([](const std::vector<TokenId>&) { return FakeRuntime::kStop; }, prompt, 10, true);
    EXPECT_EQ(run.passes, c.chunks) << c.promptTokens;
    EXPECT_EQ(run.metrics.forwardPasses, 0);
  }
}

TEST(Generation, TheTokenLimitHolds) {
  const std::string transcript = "a long enough transcript to copy from";
  struct Case {
    int maxTokens;
    std::string reply;
  };
  for (bool drafting : {true, false}) {
    for (const Case& c : {Case{0, ""}, Case{-3, ""}, Case{4, "a lo"}, Case{1, "a"}}) {
      const auto run = generate(testing::copying(transcript), chatPrompt(transcript), c.maxTokens, drafting);
      EXPECT_EQ(run.reply, c.reply) << c.maxTokens << (drafting ? " drafting" : " plain");
      EXPECT_EQ(run.metrics.generatedTokens, static_cast<std::int64_t>(c.reply.size()));
      if (c.maxTokens <= 0) {
        EXPECT_EQ(run.passes.size(), 1u) << "the prompt only";
      }
    }
  }
  // A proposal never reaches beyond the limit.
  const auto run = generate(testing::copying(transcript), chatPrompt(transcript), 6, true);
  for (std::size_t i = 1; i < run.passes.size(); ++i) EXPECT_LE(run.passes[i], 6u);
}

TEST(Generation, AStopTokenFirstGivesAnEmptyReply) {
  for (bool drafting : {true, false}) {
    const auto run = generate([](const std::vector<TokenId>&) { return FakeRuntime::kStop; }, chatPrompt("hello"), 10,
                              drafting);
    EXPECT_EQ(run.reply, "");
    EXPECT_EQ(run.metrics.generatedTokens, 0);
    EXPECT_EQ(run.metrics.forwardPasses, 0);
  }
}

TEST(Generation, CancellationEndsTheLoopWithTheTextSoFar) {
  FakeRuntime runtime(testing::copying("abcdefghij"));
  SystemMonotonicClock clock;
  const auto prompt = chatPrompt("abcdefghij");
  int asked = 0;
  GenerationInput input{runtime, *runtime.newSequence(), prompt, 50, clock, [&] { return ++asked > 3; }};
  CleanupMetrics metrics;
  const std::string reply = plainGeneration(input, metrics);
  EXPECT_EQ(reply, "abc");
  EXPECT_EQ(metrics.generatedTokens, 3);
}

TEST(Generation, BenchmarkForwardAnswersEveryDraftLengthInOrderFromAFixedContext) {
  FakeRuntime runtime(testing::hashOfHistory);
  SystemMonotonicClock clock;
  const std::vector<int> lengths{1, 2, 3, 4, 5, 6, 8, 16, 24, 32};
  const auto timings = benchmarkForward(runtime, 650, lengths, 12, clock);
  ASSERT_EQ(timings.size(), lengths.size());
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    EXPECT_EQ(timings[i].first, lengths[i]);
    EXPECT_GE(timings[i].second, 0.0);
  }
  EXPECT_EQ(runtime.passes.front(), 650u);
  EXPECT_EQ(runtime.passes.size(), 1u + lengths.size() * 15);
  EXPECT_EQ(runtime.sequencesInUse(), 0u) << "the measuring sequence is given back";

  FakeRuntime failing(testing::hashOfHistory);
  failing.failForward = "out of memory";
  EXPECT_TRUE(benchmarkForward(failing, 650, lengths, 12, clock).empty());
}

}  // namespace
}  // namespace talvenor
