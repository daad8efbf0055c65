// The prefix cache's lookup, eviction and checkpoint rules on the fake
// runtime (a token per byte: a beginning of system and user text yields
// their lengths plus two marker tokens).
#include <gtest/gtest.h>

#include "cleanup/local/prefix_cache.h"
#include "cleanup/fake_runtime.h"
#include "support/log_capture.h"

namespace talvenor {
namespace {

using testing::FakeRuntime;

// Every call takes exactly 5 ms, so the log lines are exact.
class SteppingClock final : public MonotonicClock {
 public:
  MonoTime now() const override { return MonoTime(std::chrono::milliseconds(5 * ++calls_)); }

 private:
  mutable long calls_ = 0;
};

struct Step {
  std::string system;
  std::string userPrefix;
};

struct RuleCase {
  const char* name;
  bool trimmable;
  std::vector<Step> before;  // built first, logs not checked
  Step step;
  std::vector<std::string> keysAfter;     // oldest first
  std::vector<std::string> logLines;      // of the step
  std::optional<std::string> answerKey;   // none: not cached
};

std::string key(const std::string& system, const std::string& userPrefix) {
  return PrefixCache::keyOf(system, userPrefix);
}

// System "sys" and a beginning of n characters: n + 5 tokens.
std::string beginning(char tag, std::size_t n) { return std::string(1, tag) + std::string(n - 1, '.'); }

std::vector<Step> twelve(bool checkpoints) {
  std::vector<Step> steps;
  for (int i = 0; i < 12; ++i) {
    const std::string system = "system " + std::to_string(i) + " with enough text";
    steps.push_back({system, checkpoints ? "" : "context " + std::to_string(i)});
  }
  return steps;
}

std::vector<std::string> keysOf(const std::vector<Step>& steps, std::size_t from = 0) {
  std::vector<std::string> keys;
  for (std::size_t i = from; i < steps.size(); ++i) keys.push_back(key(steps[i].system, steps[i].userPrefix));
  return keys;
}

std::vector<std::string> plus(std::vector<std::string> keys, std::vector<std::string> more) {
  keys.insert(keys.end(), more.begin(), more.end());
  return keys;
}

class PrefixRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(PrefixRules, FollowTheTable) {
  const auto& c = GetParam();
  FakeRuntime runtime(testing::hashOfHistory, c.trimmable);
  SteppingClock clock;
  PrefixCache cache(runtime, clock);
  for (const auto& s : c.before) cache.prefix(s.system, s.userPrefix);
  testing::LogCapture log;
  const auto answer = cache.prefix(c.step.system, c.step.userPrefix);
  std::vector<std::string> keys;
  for (const auto& e : cache.entries()) keys.push_back(e->key);
  EXPECT_EQ(keys, c.keysAfter);
  EXPECT_EQ(log.messages(), c.logLines);
  if (c.answerKey) {
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->key, *c.answerKey);
    EXPECT_EQ(runtime.length(answer->cache), static_cast<int>(answer->tokens.size()));
    EXPECT_EQ(runtime.contents(answer->cache), answer->tokens) << "the cache holds exactly its tokens";
  } else {
    EXPECT_FALSE(answer);
  }
}

const std::string kSys = "sys";

INSTANTIATE_TEST_SUITE_P(
    Table, PrefixRules,
    ::testing::Values(
        // A hit moves the entry to the end and logs nothing.
        RuleCase{"hitMovesToTheEnd", true,
                 {{kSys, beginning('a', 20)}, {kSys, beginning('b', 20)}},
                 {kSys, beginning('a', 20)},
                 {key(kSys, beginning('b', 20)), key(kSys, beginning('a', 20))},
                 {},
                 key(kSys, beginning('a', 20))},
        // 16 tokens are too few to keep; 17 are kept. The line gives the
        // tokens, the milliseconds and the entries held before.
        RuleCase{"sixteenTokensAreNotKept", true, {}, {kSys, beginning('a', 11)}, {},
                 {"llm prefix built tokens=0 in 5ms cached=0"}, std::nullopt},
        RuleCase{"seventeenTokensAreKept", true, {}, {kSys, beginning('a', 12)}, {key(kSys, beginning('a', 12))},
                 {"llm prefix built tokens=17 in 5ms cached=0"}, key(kSys, beginning('a', 12))},
        // An empty beginning makes a checkpoint whose key ends with U+0001.
        RuleCase{"emptyBeginningIsACheckpoint", true, {}, {"a longer system text", ""},
                 {std::string("a longer system text") + '\x01'},
                 {"llm prefix built tokens=22 in 5ms cached=0"}, std::string("a longer system text") + '\x01'},
        // Twelve ordinary entries and a new one: the oldest goes.
        RuleCase{"thirteenthEvictsTheOldest", true, twelve(false), {kSys, beginning('n', 20)},
                 plus(keysOf(twelve(false), 1), {key(kSys, beginning('n', 20))}),
                 {"llm prefix built tokens=25 in 5ms cached=12"}, key(kSys, beginning('n', 20))},
        // Twelve checkpoints and an ordinary entry: the new entry itself goes,
        // yet it is the answer.
        RuleCase{"checkpointsAreNeverEvicted", true, twelve(true), {kSys, beginning('n', 20)}, keysOf(twelve(true)),
                 {"llm prefix built tokens=25 in 5ms cached=12"}, key(kSys, beginning('n', 20))},
        // Checkpoints alone grow past twelve.
        RuleCase{"checkpointsGrowPastTwelve", true, twelve(true), {"one more system text", ""},
                 plus(keysOf(twelve(true)), {std::string("one more system text") + '\x01'}),
                 {"llm prefix built tokens=22 in 5ms cached=12"}, std::string("one more system text") + '\x01'},
        // A cache that cannot be trimmed builds the system-only checkpoint first.
        // (Here the system-only beginning is too short to keep.)
        RuleCase{"untrimmableBuildsTheCheckpointFirst", false, {}, {kSys, beginning('a', 20)},
                 {key(kSys, beginning('a', 20))},
                 {"llm prefix built tokens=0 in 5ms cached=0", "llm prefix built tokens=25 in 5ms cached=0"},
                 key(kSys, beginning('a', 20))},
        RuleCase{"untrimmableWithALongSystemText", false, {}, {"a long enough system text", beginning('a', 20)},
                 {key("a long enough system text", ""), key("a long enough system text", beginning('a', 20))},
                 {"llm prefix built tokens=27 in 5ms cached=0", "llm prefix built tokens=47 in 5ms cached=1"},
                 key("a long enough system text", beginning('a', 20))},
        // With the checkpoint there, no second one.
        RuleCase{"untrimmableReusesItsCheckpoint", false, {{"a long enough system text", beginning('a', 20)}},
                 {"a long enough system text", beginning('b', 20)},
                 {key("a long enough system text", ""), key("a long enough system text", beginning('a', 20)),
                  key("a long enough system text", beginning('b', 20))},
                 {"llm prefix built tokens=47 in 5ms cached=2"}, key("a long enough system text", beginning('b', 20))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PrefixCache, ANewEntryContinuesFromTheLongestUsableEntry) {
  FakeRuntime runtime(testing::hashOfHistory);
  SteppingClock clock;
  PrefixCache cache(runtime, clock);
  const std::string system = "the instructions of the clean-up";
  cache.prefix(system, "context of the mail program");
  runtime.passes.clear();
  const auto longer = cache.prefix(system, "context of the mail program, and more");
  ASSERT_TRUE(longer);
  // Only the tokens after the shared beginning are processed.
  const std::size_t shared = system.size() + 2 + std::string("context of the mail program").size();
  ASSERT_EQ(runtime.passes.size(), 1u);
  EXPECT_EQ(runtime.passes[0], longer->tokens.size() - shared);
  EXPECT_EQ(runtime.contents(longer->cache), longer->tokens);

  // A partly matching entry serves a shorter beginning after trimming.
  runtime.passes.clear();
  const auto shorter = cache.prefix(system, "context of the mail");
  ASSERT_TRUE(shorter);
  EXPECT_TRUE(runtime.passes.empty()) << "trimmed from a copy, nothing processed";
  EXPECT_EQ(runtime.contents(shorter->cache), shorter->tokens);
}

TEST(PrefixCache, UntrimmableCachesServeOnlyCopiesOfTheExactLength) {
  FakeRuntime runtime(testing::hashOfHistory, false);
  SteppingClock clock;
  PrefixCache cache(runtime, clock);
  const std::string system = "the instructions of the clean-up";
  const auto full = cache.prefix(system, "context of the mail program");
  ASSERT_TRUE(full);
  const auto prompt = runtime.prepare(system, "context of the mail");
  const SequenceId into = *runtime.newSequence();
  // The longer entry matches part of the prompt but cannot be cut back; the
  // checkpoint matches whole.
  const auto length = cache.bestCachedPrefix(prompt, {full, cache.checkpoints().front()}, into);
  ASSERT_TRUE(length);
  EXPECT_EQ(*length, static_cast<int>(system.size()) + 2);
  EXPECT_EQ(runtime.contents(into), cache.checkpoints().front()->tokens);

  FakeRuntime trimmable(testing::hashOfHistory, true);
  PrefixCache other(trimmable, clock);
  const auto entry = other.prefix(system, "context of the mail program");
  const SequenceId target = *trimmable.newSequence();
  const auto trimmed = other.bestCachedPrefix(trimmable.prepare(system, "context of the mail"), {entry}, target);
  ASSERT_TRUE(trimmed);
  EXPECT_EQ(*trimmed, static_cast<int>(system.size() + 2 + std::string("context of the mail").size()));
}

TEST(PrefixCache, ACopyIsUsedAndTheStoredEntryNeverChanges) {
  FakeRuntime runtime(testing::hashOfHistory);
  SteppingClock clock;
  PrefixCache cache(runtime, clock);
  const auto entry = cache.prefix("the instructions", "the context block of this app");
  ASSERT_TRUE(entry);
  const auto stored = runtime.contents(entry->cache);
  const SequenceId work = *runtime.newSequence();
  const auto prompt = runtime.prepare("the instructions", "the context block of this app and the transcript");
  ASSERT_TRUE(cache.bestCachedPrefix(prompt, {entry}, work));
  runtime.forward(work, std::vector<TokenId>{'x', 'y'}, ModelRuntime::Outputs::last);
  EXPECT_EQ(runtime.contents(entry->cache), stored);
}

TEST(PrefixCache, AFailedBuildStoresNothingAndLogsNoLine) {
  FakeRuntime runtime(testing::hashOfHistory);
  SteppingClock clock;
  PrefixCache cache(runtime, clock);
  runtime.failForward = "buffer allocation failed";
  testing::LogCapture log;
  try {
    cache.prefix("the instructions", "the context block of this app");
    ADD_FAILURE() << "the build should fail";
  } catch (const CleanupError& error) {
    EXPECT_EQ(error.message(), "buffer allocation failed");
  }
  EXPECT_TRUE(cache.entries().empty());
  EXPECT_EQ(log.messages(), std::vector<std::string>{"mlx: buffer allocation failed"});
  EXPECT_EQ(log.messages(LogLevel::error).size(), 1u);
  EXPECT_EQ(runtime.sequencesInUse(), 0u) << "the half-built sequence is given back";
}

TEST(PrefixCache, RoomHeldForMoreEntriesKeepsThemAllAndNeverShrinks) {
  FakeRuntime runtime(testing::hashOfHistory);
  SteppingClock clock;
  PrefixCache cache(runtime, clock);
  cache.holdAtLeast(15);
  cache.holdAtLeast(4);
  EXPECT_EQ(cache.capacity(), 15u);
  std::vector<Step> steps;
  for (int i = 0; i < 16; ++i) steps.push_back({"system with enough text", "context number " + std::to_string(i)});
  for (const auto& s : steps) cache.prefix(s.system, s.userPrefix);
  std::vector<std::string> keys;
  for (const auto& e : cache.entries()) keys.push_back(e->key);
  EXPECT_EQ(keys, keysOf(steps, 1)) << "only the sixteenth gives up the first";
}

TEST(PrefixCache, UnderMemoryPressureOrdinaryEntriesGoBeforeCheckpoints) {
  FakeRuntime runtime(testing::hashOfHistory);
  SteppingClock clock;
  PrefixCache cache(runtime, clock);
  cache.prefix("system of the checkpoint", "");
  cache.prefix("system one", "a beginning that is long enough");
  cache.prefix("system two", "a beginning that is long enough");
  ASSERT_EQ(cache.entries().size(), 3u);
  ASSERT_TRUE(cache.dropOldest());
  EXPECT_EQ(cache.entries().front()->key, key("system of the checkpoint", ""));
  EXPECT_EQ(cache.entries().back()->key, key("system two", "a beginning that is long enough"));
  ASSERT_TRUE(cache.dropOldest());
  ASSERT_TRUE(cache.dropOldest());
  EXPECT_FALSE(cache.dropOldest());
  EXPECT_EQ(runtime.sequencesInUse(), 0u);
}

}  // namespace
}  // namespace talvenor
