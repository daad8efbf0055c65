// The local engine on llama.cpp with tiny random-weight models of the
// compact model's architecture and its real vocabulary.
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <mutex>
#include <cstdio>
#include <thread>

#include "cleanup/engine_fixtures.h"
#include "cleanup/fake_runtime.h"
#include "cleanup/mirror_downloader.h"
#include "core/base/localization.h"
#include "support/fake_model_host.h"
#include "support/log_capture.h"

namespace talvenor {
namespace {

using testing::FakeModelHost;
using testing::LogCapture;
using testing::readFile;
using testing::tinyModels;

// Most requests below share this system text. The cache keys under test begin with it, so the
// tests compare keys against this constant and not against a copied string.
const std::string kSystem =
    "You clean up dictated text. Remove fillers, resolve self-corrections, fix punctuation and capitalisation. "
    "Keep the wording. Reply with the cleaned text only.";
// Ends with an open transcript tag that the request's user text closes. Prefix and user text
// joined give the full user message, and the split marks the part that can be cached and reused.
const std::string kPrefix =
    "<context>\nApp: Mail\nStyle: Formal letter style.\nDictionary: Keller, Berger\n</context>\n"
    "Language of the transcript: English. Write the output in English, do not translate.\n<transcript>";

// Sets or clears an environment variable for one scope.
class ScopedEnv {
 public:
  // A null value clears the variable. The old value is copied into a string before setenv or
  // unsetenv runs, because the pointer from getenv may no longer be valid after either.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnv() {
    // An empty old_ means the variable did not exist, which differs from one that was set to an
    // empty string: the first is removed again, the second is set back to empty.
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Only the pointer is kept and the destructor reads it, so the name must outlive the scope. The
  // callers here pass string literals.
  const char* name_;
  std::optional<std::string> old_;
};

// Turns the outcome of a call into text that a test can compare. A LocalizedError caught by the
// second handler gets "other: " in front, so the right wording under the wrong type still fails
// the comparison. Exceptions of neither type pass through to the test.
std::string cleanupError(const std::function<void()>& body) {
  try {
    body();
  } catch (const CleanupError& error) {
    return error.message();
  } catch (const LocalizedError& error) {
    return "other: " + error.localizedDescription();
  }
  return "no error";
}

// Keeps the order of the lines. Searching backwards from position 0 can match only at position 0,
// so rfind serves as a test for the start of the line and does not scan the rest.
std::vector<std::string> startingWith(const std::vector<std::string>& lines, const std::string& start) {
  std::vector<std::string> found;
  for (const auto& line : lines) {
    if (line.rfind(start, 0) == 0) found.push_back(line);
  }
  return found;
}

// Reads a whole metrics line or fails the running test. The closing %n stores how many characters
// were consumed and does not count among the values sscanf returns, so a full match is 8 values
// with used equal to the line's length. Text after the last number is thereby refused as well.
CleanupMetrics parseMetrics(const std::string& line) {
  long long v[8];
  int used = 0;
  const int read = std::sscanf(line.c_str(),
                               "llm prompt=%lld cached=%lld promptMs=%lld generated=%lld generateMs=%lld drafted=%lld "
                               "accepted=%lld passes=%lld%n",
                               &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7], &used);
  if (read != 8 || static_cast<std::size_t>(used) != line.size()) {
    ADD_FAILURE() << "not a metrics line: " << line;
    return {};
  }
  // The log line and the struct order their values differently: the line has promptMs before
  // generated, the struct takes generated first, hence v[3] ahead of v[2]. The other six keep the
  // line's order.
  return CleanupMetrics{v[0], v[1], v[3], v[2], v[4], v[5], v[6], v[7]};
}

// Returns -1 when the line has another form, a value no real token count can equal, so a
// comparison with cachedTokens then fails.
long long builtTokens(const std::string& line) {
  long long tokens = -1;
  std::sscanf(line.c_str(), "llm prefix built tokens=%lld", &tokens);
  return tokens;
}

// The reply from scratch: no cached beginning, one token per pass.
std::string uncachedReply(const std::filesystem::path& models, const std::string& system, const std::string& user,
                          int maxTokens) {
  // Each call loads a runtime of its own and opens a new sequence in it, so nothing from an
  // engine's cache or from an earlier reply can enter the text used for comparison.
  auto runtime = LlamaRuntime::load(testing::TinyModels::fileIn(models), MLXModel::small(), testing::testRuntime(), {});
  const auto prompt = runtime->prepare(system, user);
  SystemMonotonicClock clock;
  CleanupMetrics metrics;
  return plainGeneration({*runtime, *runtime->newSequence(), prompt, maxTokens, clock, nullptr}, metrics);
}

// This load blocks until the warm-up request is done. A LogCapture opened after this call
// therefore sees the test's own requests and not the warm-up's metrics line.
std::unique_ptr<MLXCleanupEngine> loadedEngine(const std::filesystem::path& models) {
  auto engine = std::make_unique<MLXCleanupEngine>(MLXModel::small(), testing::engineSettings(models));
  engine->load([](double) {});
  return engine;
}

TEST(LocalEngine, LoadsOnceWarmsUpAndASecondLoadReturnsAtOnce) {
  MLXCleanupEngine engine(MLXModel::small(), testing::engineSettings(tinyModels().random));
  EXPECT_EQ(engine.displayName(), "Talvenor Veltro Kompakt (MLX)");
  LogCapture log;
  std::vector<double> progress;
  engine.load([&](double f) { progress.push_back(f); });
  // The model already lies in the folder, so there are no download steps to report and the single
  // value is the final 1.0.
  EXPECT_EQ(progress, std::vector<double>{1.0});
  EXPECT_TRUE(engine.isLoaded());
  // The warm-up request: "Repeat the input." with at most four tokens.
  const auto lines = startingWith(log.messages(), "llm prompt=");
  ASSERT_EQ(lines.size(), 1u);
  // The limit is four tokens, but the model may stop sooner, so fewer are accepted too.
  // parseMetrics also checks the form of the line on the way.
  EXPECT_LE(parseMetrics(lines[0]).generatedTokens, 4);

  progress.clear();
  engine.load([&](double f) { progress.push_back(f); });
  // A load of an engine that is already loaded reports nothing, not even 1.0, so callers cannot
  // rely on the progress callback to learn that it is ready.
  EXPECT_TRUE(progress.empty());
  EXPECT_EQ(startingWith(log.messages(), "llm prompt=").size(), 1u) << "no second warm-up";
}

TEST(LocalEngine, WithoutAModelRequestsFailAndWriteNoMetrics) {
  MLXCleanupEngine engine(MLXModel::small(), testing::engineSettings(tinyModels().random));
  LogCapture log;
  EXPECT_EQ(cleanupError([&] { engine.generate(kSystem, kPrefix, "hello</transcript>", 20); }),
            "The language model is not loaded yet.");
  // Unlike generate, warm raises no error without a model. The wait gives queued work its chance
  // to run before the test looks for keys and log lines that should not be there.
  engine.warm({{kSystem, kPrefix, ""}});
  engine.waitUntilIdle();
  EXPECT_TRUE(engine.cachedPrefixKeys().empty());
  EXPECT_TRUE(engine.benchmarkForward(650, {1, 2}, 2).empty());
  EXPECT_TRUE(log.messages().empty());
  // Metrics that equal a default-constructed value show that the failed request left no numbers
  // behind.
  EXPECT_EQ(engine.lastMetrics(), CleanupMetrics{});

  // The interface language is not tied to the engine, so it outlasts this test. It has to go back
  // to English at the end, because other tests compare English messages.
  setInterfaceLanguage(AppLanguage::de);
  EXPECT_EQ(cleanupError([&] { engine.generate(kSystem, kPrefix, "hallo</transcript>", 20); }),
            "Das Sprachmodell ist noch nicht geladen.");
  setInterfaceLanguage(AppLanguage::en);
}

TEST(LocalEngine, UnloadLogsOnlyWhenSomethingWasLoaded) {
  auto engine = std::make_unique<MLXCleanupEngine>(MLXModel::small(), testing::engineSettings(tinyModels().random));
  LogCapture log;
  engine->unload();
  EXPECT_TRUE(log.messages().empty());
  engine->load([](double) {});
  // Drops what the load and its warm-up wrote, so that the comparison below can demand the
  // complete list of messages.
  log.clear();
  engine->unload();
  engine->unload();
  // Two calls and a single line: the second unload finds nothing loaded and stays silent, as the
  // first one on the new engine did.
  EXPECT_EQ(log.messages(), std::vector<std::string>{"mlx model unloaded"});
  EXPECT_FALSE(engine->isLoaded());
  EXPECT_EQ(cleanupError([&] { engine->generate(kSystem, kPrefix, "x</transcript>", 5); }),
            "The language model is not loaded yet.");
  // It loads again; letting a loaded engine go is no unload.
  engine->load([](double) {});
  EXPECT_TRUE(engine->isLoaded());
  log.clear();
  engine.reset();
  EXPECT_TRUE(log.messages().empty());
}

// One request in the two parts that generate takes; joined, they form the user message.
struct Request {
  std::string userPrefix;
  std::string user;
};

// Three entries share kPrefix and so the same cached beginning. The third has an empty prefix,
// which leaves the system part alone to be cached. Between them they cover a plain copy, a
// self-correction, German text and numbers with separators.
const std::vector<Request> kRequests{
    {kPrefix, testing::kCopiedTranscript + "</transcript>"},
    {kPrefix, "uh so the meeting is on Monday no Tuesday at ten</transcript>"},
    {"", "Kurz: Die Dosis beträgt 2,5 mg zweimal täglich."},
    {kPrefix, "please send the invoice for 1,250 euros to accounting</transcript>"},
};

// Drafted tokens may save passes but must not change the text. Each request runs twice on the same
// engine, with drafts and without, and the two replies have to be equal for both models.
TEST(LocalEngine, DraftingKeepsTheGreedyReply) {
  for (const auto* models : {&tinyModels().random, &tinyModels().copying}) {
    SCOPED_TRACE(models->filename().string());
    // One engine: the first request builds the cached beginning, so both
    // roads start from the same cache.
    auto engine = loadedEngine(*models);
    std::int64_t accepted = 0;
    for (const auto& r : kRequests) {
      std::string withDrafts, withoutDrafts;
      {
        // Unsets the variable for this block, so that a value from the developer's own environment
        // cannot switch drafting off and leave the test comparing two plain runs.
        ScopedEnv lookup("TALVENOR_LOOKUP", nullptr);
        withDrafts = engine->generate(kSystem, r.userPrefix, r.user, 48);
        // lastMetrics describes the latest request alone, so the count is added up here, before
        // the run without drafts replaces it.
        accepted += engine->lastMetrics().acceptedTokens;
        EXPECT_GT(engine->lastMetrics().forwardPasses, 0);
      }
      {
        ScopedEnv lookup("TALVENOR_LOOKUP", "0");
        withoutDrafts = engine->generate(kSystem, r.userPrefix, r.user, 48);
        const auto m = engine->lastMetrics();
        // With drafting off the plain road counts none of the three, not even its forward passes.
        // As counters do not go below zero, a sum of 0 means each of them is 0.
        EXPECT_EQ(m.draftedTokens + m.acceptedTokens + m.forwardPasses, 0);
      }
      EXPECT_EQ(withDrafts, withoutDrafts) << r.user;
      EXPECT_FALSE(withDrafts.empty());
    }
    // A lower bound makes sense only for the model that copies its input. The random model's text
    // need not match any draft, so nothing is asked of its acceptance.
    if (*models == tinyModels().copying) {
      EXPECT_GT(accepted, 20) << "the copying model's drafts are taken";
    }
  }
}

// The expected reply lacks the closing tag that the request carries, so the model has to stop at
// the end of the transcript and not copy on.
TEST(LocalEngine, TheCopyingModelRepeatsTheTranscriptInFewPasses) {
  auto engine = loadedEngine(tinyModels().copying);
  const std::string reply = engine->generate(kSystem, kPrefix, testing::kCopiedTranscript + "</transcript>", 120);
  EXPECT_EQ(reply, testing::kCopiedTranscript);
  const auto m = engine->lastMetrics();
  // Asks for more than three tokens per pass on average: a reply of 40 tokens may take 13 passes,
  // as 39 is below 40, but not 14.
  EXPECT_LT(m.forwardPasses * 3, m.generatedTokens) << "proposals of up to 31 tokens are taken whole";
  // More than half of the proposed tokens must be taken. Of 31 drafted tokens 16 are enough, since
  // 32 is above 31; 15 are not.
  EXPECT_GT(m.acceptedTokens * 2, m.draftedTokens);
}

TEST(LocalEngine, TheSecondRequestWithTheSameBeginningStartsFromTheCache) {
  auto engine = loadedEngine(tinyModels().random);
  LogCapture log;
  const std::string first = engine->generate(kSystem, kPrefix, "first dictation about the budget</transcript>", 40);
  const std::string second = engine->generate(kSystem, kPrefix, "a second one about the holidays</transcript>", 40);
  const auto messages = log.messages();
  const auto built = startingWith(messages, "llm prefix built tokens=");
  ASSERT_EQ(built.size(), 1u) << "built once, then found";
  const auto lines = startingWith(messages, "llm prompt=");
  ASSERT_EQ(lines.size(), 2u);
  const auto m1 = parseMetrics(lines[0]);
  const auto m2 = parseMetrics(lines[1]);
  // The count in the log of the build must be the count the later request reports as cached, which
  // ties the two log lines to the same beginning.
  EXPECT_EQ(m2.cachedTokens, builtTokens(built[0]));
  EXPECT_GT(m2.cachedTokens, 30);
  // The first request builds the beginning and then starts from it, so it reports the same cached
  // count as the second, not 0.
  EXPECT_EQ(m1.cachedTokens, m2.cachedTokens);
  // Strictly fewer, because the request's own text still has to be processed after the cached
  // part.
  EXPECT_LT(m2.cachedTokens, m2.promptTokens);
  EXPECT_EQ(engine->lastMetrics(), m2);
  // Starting from the cached beginning changes nothing in the replies: the
  // same messages with the whole user text processed anew (only the system
  // part cached) give the same text.
  EXPECT_EQ(first, engine->generate(kSystem, "", kPrefix + "first dictation about the budget</transcript>", 40));
  EXPECT_EQ(second, engine->generate(kSystem, "", kPrefix + "a second one about the holidays</transcript>", 40));
}

TEST(LocalEngine, WarmedBeginningsServeLaterRequests) {
  auto engine = loadedEngine(tinyModels().random);
  const std::string otherPrefix = "<context>\nApp: Terminal\nStyle: Commands as typed.\n</context>\n<transcript>";
  // The third field is the user text and plays no part in warming: the keys below hold the system
  // text and the prefix only.
  engine->warm({{kSystem, kPrefix, "ignored"}, {kSystem, otherPrefix, ""}});
  engine->waitUntilIdle();
  const auto keys = engine->cachedPrefixKeys();
  ASSERT_EQ(keys.size(), 2u);
  // The byte 0x01 keeps the two parts apart. System "ab" with prefix "c" and system "a" with
  // prefix "bc" would both give "abc" without it and so share one entry.
  EXPECT_EQ(keys[0], kSystem + '\x01' + kPrefix);
  EXPECT_EQ(keys[1], kSystem + '\x01' + otherPrefix);
  LogCapture log;
  engine->generate(kSystem, otherPrefix, "ls minus la</transcript>", 10);
  // No build line means that the warmed beginning was found. cachedTokens above 0 then shows that
  // it was also used.
  EXPECT_TRUE(startingWith(log.messages(), "llm prefix built").empty());
  EXPECT_GT(engine->lastMetrics().cachedTokens, 0);
  // The beginning used last stands at the back of the list.
  EXPECT_EQ(engine->cachedPrefixKeys().back(), kSystem + '\x01' + otherPrefix);
}

// A warm-up of more beginnings than the usual twelve (seven categories in
// two languages): with room held for them, the first one still serves its
// request; without, it was given up for the last ones.
TEST(LocalEngine, RoomHeldForALongWarmUpKeepsItsFirstBeginning) {
  for (const bool held : {false, true}) {
    SCOPED_TRACE(held ? "room held" : "the usual room");
    auto engine = loadedEngine(tinyModels().random);
    std::vector<PromptMessages> warmUp;
    // Seven categories in two languages make 14 different beginnings, two more than the usual room
    // of twelve.
    for (int category = 0; category < 7; ++category)
      for (const char* language : {"de", "en"})
        warmUp.push_back({kSystem, "<context>\nApp: " + std::to_string(category) + "\nLanguage: " + language +
                                       "\n</context>\n<transcript>",
                          ""});
    // Has to come before warm: beginnings are given up while the warm-up is still building later
    // ones, and room held afterwards would not bring them back.
    if (held) engine->holdPrefixes(warmUp.size() + 1);
    engine->warm(warmUp);
    engine->waitUntilIdle();
    const auto keys = engine->cachedPrefixKeys();
    std::size_t kept = 0;
    // Counts exact keys of this warm-up, so other entries in the cache cannot make up for a
    // beginning that was lost.
    for (const auto& p : warmUp) kept += std::count(keys.begin(), keys.end(), p.system + '\x01' + p.userPrefix);
    if (held) EXPECT_EQ(kept, warmUp.size());
    else EXPECT_LE(kept, MLXCleanupEngine::maxPrefixes);
    LogCapture log;
    engine->generate(kSystem, warmUp.front().userPrefix, "guten Morgen</transcript>", 4);
    // One comparison covers both rounds: with room held no build line may appear, and without it
    // the first beginning must be built again for its request.
    EXPECT_EQ(startingWith(log.messages(), "llm prefix built").empty(), held);
  }
}

TEST(LocalEngine, AnEmptyBeginningUsesTheSystemCheckpoint) {
  auto engine = loadedEngine(tinyModels().random);
  LogCapture log;
  const std::string reply = engine->generate(kSystem, "", "plain text without a context block", 20);
  const auto built = startingWith(log.messages(), "llm prefix built tokens=");
  ASSERT_EQ(built.size(), 1u);
  const auto keys = engine->cachedPrefixKeys();
  ASSERT_EQ(keys.size(), 1u);
  // With an empty prefix the key ends in the separator, so the system text alone has an entry of
  // its own.
  EXPECT_EQ(keys[0], kSystem + '\x01');
  EXPECT_GT(engine->lastMetrics().cachedTokens, 20);
  // The reference comes from a fresh runtime without any cached part, so equality shows that
  // starting from the checkpoint leaves the reply as it was.
  EXPECT_EQ(reply, uncachedReply(tinyModels().random, kSystem, "plain text without a context block", 20));
}

// llama.cpp's cache as a recurrent model's would be: whole copies only.
class UntrimmableRuntime final : public ModelRuntime {
 public:
  explicit UntrimmableRuntime(std::unique_ptr<ModelRuntime> inner) : inner_(std::move(inner)) {
    // A callback set on this wrapper would not reach the inner runtime, which is the one that runs
    // out of room. The bridge looks up reclaim_ at the moment of the call, so it also works when
    // the callback is set after construction, and it answers false as long as there is none.
    inner_->setReclaim([this] { return reclaim_ && reclaim_(); });
  }
  std::vector<TokenId> prepare(const std::string& s, const std::string& u) override { return inner_->prepare(s, u); }
  std::set<TokenId> stopTokens() override { return inner_->stopTokens(); }
  std::string decode(const std::vector<TokenId>& t) override { return inner_->decode(t); }
  bool canTrim() const override { return false; }
  std::optional<SequenceId> newSequence() override { return inner_->newSequence(); }
  void release(SequenceId s) override { inner_->release(s); }
  int length(SequenceId s) const override { return inner_->length(s); }
  void copy(SequenceId from, SequenceId to) override { inner_->copy(from, to); }
  void clear(SequenceId s) override { inner_->clear(s); }
  // Answers false and leaves the inner sequence untouched, in line with canTrim.
  bool trim(SequenceId, int) override { return false; }
  std::vector<TokenId> forward(SequenceId s, std::span<const TokenId> t, Outputs o) override {
    return inner_->forward(s, t, o);
  }

 private:
  std::unique_ptr<ModelRuntime> inner_;
};

TEST(LocalEngine, AModelWhoseCacheCannotBeTrimmedNeverDraftsAndExtendsCheckpoints) {
  auto settings = testing::engineSettings(tinyModels().copying);
  settings.makeRuntime = [](const std::filesystem::path& file, const MLXModel& model, const RuntimeSettings& s,
                            const std::function<bool(double)>& keep) -> std::unique_ptr<ModelRuntime> {
    // Wraps the real runtime after it has loaded, so file, settings and progress go through the
    // usual loading code.
    return std::make_unique<UntrimmableRuntime>(LlamaRuntime::load(file, model, s, keep));
  };
  MLXCleanupEngine untrimmable(MLXModel::small(), settings);
  untrimmable.load([](double) {});
  // The same model with a cache that can be trimmed. Equal replies show that working with whole
  // copies does not change the text.
  auto reference = loadedEngine(tinyModels().copying);
  LogCapture log;
  for (const auto& r : kRequests) {
    EXPECT_EQ(untrimmable.generate(kSystem, r.userPrefix, r.user, 60), reference->generate(kSystem, r.userPrefix, r.user, 60));
    // A rejected draft has to be taken out of the cache again, and that needs trim. Without it the
    // engine must choose the plain road, where drafts and passes both stay at 0.
    EXPECT_EQ(untrimmable.lastMetrics().draftedTokens, 0);
    EXPECT_EQ(untrimmable.lastMetrics().forwardPasses, 0);
  }
  const auto keys = untrimmable.cachedPrefixKeys();
  ASSERT_GE(keys.size(), 2u);
  EXPECT_EQ(keys[0], kSystem + '\x01') << "the checkpoint comes first";
}

TEST(LocalEngine, ACachedBeginningThatCoversTheWholePromptIsNotUsed) {
  auto settings = testing::engineSettings(tinyModels().random);
  settings.makeRuntime = [](const std::filesystem::path&, const MLXModel&, const RuntimeSettings&,
                            const std::function<bool(double)>&) -> std::unique_ptr<ModelRuntime> {
    auto runtime = std::make_unique<testing::FakeRuntime>(testing::copying("ok"));
    runtime->opensReply = false;
    return runtime;
  };
  MLXCleanupEngine engine(MLXModel::small(), settings);
  engine.load([](double) {});
  const std::string beginning = "a beginning that is long enough to be kept";
  // With an empty user text the prompt consists of the beginning and nothing else, which is the
  // case under test.
  engine.generate(kSystem, beginning, "", 5);
  const auto m = engine.lastMetrics();
  // A cached copy as long as the prompt would leave no token to run, and the first reply token
  // comes out of such a run. The engine therefore processes the prompt anew and reports nothing as
  // cached.
  EXPECT_EQ(m.cachedTokens, 0);
  // The fake runtime makes one token per character and adds two of its own, so the beginning
  // counts for 42 tokens here.
  EXPECT_EQ(m.promptTokens, static_cast<std::int64_t>(kSystem.size() + beginning.size() + 2));
}

// A note summary and a dictation's clean-up through the one engine: the
// summary writes until a request is queued, gives way at its next token and
// is asked again whole afterwards; a cancelled summary stops at its next token.
class SharedEngine {
 public:
  // The initial S matters: the fake model and the trace recognise a summary by the first character
  // of the system text. The clean-up's text must therefore begin with another letter.
  static constexpr const char* kSummarySystem = "Summarize the note.";
  static constexpr const char* kCleanupSystem = "Clean up the dictation.";
  inline static const std::string kSummary =
      "- Rueckruf Dr. Weber am Montag\n- Metoprolol 47,5 mg morgens weiter\n- Kontrolle in zwei Wochen";
  inline static const std::string kCleaned = "Der Befund ist unauffaellig.";

  SharedEngine() {
    auto settings = testing::engineSettings(tinyModels().random);
    settings.makeRuntime = [this](const std::filesystem::path&, const MLXModel&, const RuntimeSettings&,
                                  const std::function<bool(double)>&) -> std::unique_ptr<ModelRuntime> {
      // The reply depends on the request's system text, as a real model's does.
      auto runtime = std::make_unique<testing::FakeRuntime>([](const std::vector<TokenId>& history) {
        // Token 0 stands before the system text, so index 1 holds its first character. The size
        // check covers histories too short to have one.
        const bool summary = history.size() > 1 && history[1] == 'S';
        return testing::copying(summary ? kSummary : kCleaned)(history);
      });
      // Keeps a plain pointer for the tests while the engine owns the runtime, so it is good only
      // as long as the engine keeps this runtime loaded.
      fake = runtime.get();
      return runtime;
    };
    engine = std::make_unique<MLXCleanupEngine>(MLXModel::small(), settings);
    // The load ends before a test can call watch, so passes of the warm-up do not show up in the
    // trace.
    engine->load([](double) {});
  }

  // Each pass of the model: 'S' for the summary, 'D' for the dictation; `atPass`
  // runs once, before the summary's pass of that number.
  void watch(int atPass, std::function<void()> then) {
    // The counter lives in the callback and only grows, also through a summary that is asked
    // again, so the action can run once at most. With atPass 10 the trace starts with nine S, then
    // the mark, then the S of the tenth pass. The callback is set without the lock, so call watch
    // before sending requests.
    fake->onPass = [this, atPass, then, summaryPasses = 0](const std::vector<TokenId>& held) mutable {
      const bool summary = held.size() > 1 && held[1] == 'S';
      if (summary && ++summaryPasses == atPass) {
        // Runs inside the model's pass, so an action that blocks holds the model at this exact
        // point.
        then();
        note('|');
      }
      note(summary ? 'S' : 'D');
    };
  }
  // The lock is needed because passes are recorded while the test may be on another thread.
  void note(char c) {
    std::lock_guard lock(mutex);
    trace += c;
  }
  // Returns a copy, so the test can search the text after the lock is released.
  std::string traced() {
    std::lock_guard lock(mutex);
    return trace;
  }

  testing::FakeRuntime* fake = nullptr;
  std::unique_ptr<MLXCleanupEngine> engine;
  std::mutex mutex;
  std::string trace;
};

TEST(LocalEngine, ADictationsCleanUpGoesBeforeARunningSummaryWhichIsThenWrittenWhole) {
  SharedEngine shared;
  LogCapture log;
  std::promise<void> summaryWriting;
  // The promise may be fulfilled only once, a second set_value would throw; watch runs its action
  // a single time even though the summary is written twice.
  shared.watch(10, [&] {
    summaryWriting.set_value();
    // The summary stands here until the dictation's request is queued.
    while (shared.engine->waitingRequests() == 0) std::this_thread::yield();
  });
  // The call blocks until the summary is complete, so it needs a thread of its own while the test
  // sends the dictation.
  auto summary = std::async(std::launch::async, [&] {
    return shared.engine->generateInBackground(SharedEngine::kSummarySystem, "", "<note>Visite</note>", 700, {});
  });
  // Makes sure that the summary is already in its tenth pass. Otherwise the dictation could be
  // finished before that pass, and the loop there would wait for a request that no longer comes.
  summaryWriting.get_future().wait();
  const std::string cleaned = shared.engine->generate(SharedEngine::kCleanupSystem, "", "der befund ist unauffaellig", 64);
  EXPECT_EQ(cleaned, SharedEngine::kCleaned);
  EXPECT_EQ(summary.get(), SharedEngine::kSummary) << "asked again, the summary is whole";

  const std::string trace = shared.traced();
  const auto mark = trace.find('|');
  ASSERT_NE(mark, std::string::npos) << trace;
  // The pass at the mark was already under way; after it only the dictation,
  // then the summary from its beginning.
  const std::string after = trace.substr(mark + 2);
  const auto firstSummary = after.find('S');
  ASSERT_NE(firstSummary, std::string::npos) << trace;
  EXPECT_EQ(after.substr(0, firstSummary).find_first_not_of('D'), std::string::npos) << trace;
  EXPECT_GT(firstSummary, 0u) << trace;
  // A later D would mean that the summary started again before the dictation was finished.
  EXPECT_EQ(after.find('D', firstSummary), std::string::npos) << trace;
  EXPECT_EQ(startingWith(log.messages(), "llm background request gave way").size(), 1u);
}

TEST(LocalEngine, ACancelledSummaryStopsAtItsNextTokenAndTheEngineIsFreeAtOnce) {
  SharedEngine shared;
  CancellationSource timeLimit;
  // Cancels from within the summary's tenth pass, which fixes the moment without any timing.
  shared.watch(10, [&] { timeLimit.cancel(); });
  auto summary = std::async(std::launch::async, [&] {
    return shared.engine->generateInBackground(SharedEngine::kSummarySystem, "", "<note>Visite</note>", 700,
                                               timeLimit.token());
  });
  // The exception arises on the other thread; the future carries it over and get throws it here.
  EXPECT_THROW(summary.get(), GenerationCancelled);
  const std::string trace = shared.traced();
  const auto mark = trace.find('|');
  ASSERT_NE(mark, std::string::npos) << trace;
  EXPECT_EQ(trace.substr(mark), "|S") << "nothing after the pass under way";
  // This request carries no cancellation token, so the cancelled one must not affect it.
  EXPECT_EQ(shared.engine->generate(SharedEngine::kCleanupSystem, "", "der befund ist unauffaellig", 64),
            SharedEngine::kCleaned);
  // Cancelled before it begins, it asks nothing of the model.
  const auto passes = shared.fake->passes.size();
  EXPECT_THROW(shared.engine->generateInBackground(SharedEngine::kSummarySystem, "", "x", 700, timeLimit.token()),
               GenerationCancelled);
  EXPECT_EQ(shared.fake->passes.size(), passes);
}

TEST(LocalEngine, AFailingModelLogsAndFailsWithTheLibrarysDescription) {
  testing::FakeRuntime* fake = nullptr;
  auto settings = testing::engineSettings(tinyModels().random);
  settings.makeRuntime = [&fake](const std::filesystem::path&, const MLXModel&, const RuntimeSettings&,
                                 const std::function<bool(double)>&) -> std::unique_ptr<ModelRuntime> {
    auto runtime = std::make_unique<testing::FakeRuntime>(testing::hashOfHistory);
    fake = runtime.get();
    return runtime;
  };
  MLXCleanupEngine engine(MLXModel::small(), settings);
  engine.load([](double) {});  // the warm-up's failure would not matter
  // Can be set only now, because the fake runtime comes into being during load.
  fake->failForward = "not enough memory for the compute buffer";
  LogCapture log;
  EXPECT_EQ(cleanupError([&] { engine.generate(kSystem, "", "short", 5); }), "not enough memory for the compute buffer");
  // The log line carries the prefix "mlx: ", the error given to the caller does not. The caller's
  // text also lacks "other: ", so the failure arrives as a CleanupError.
  EXPECT_EQ(log.messages(LogLevel::error), std::vector<std::string>{"mlx: not enough memory for the compute buffer"});
  EXPECT_TRUE(startingWith(log.messages(), "llm prompt=").empty());
  // A beginning that fails in warm does not stop the next.
  fake->failingPasses = 1;
  // Counted beforehand, so the check does not depend on what the warm-up or the failed request
  // left in the cache.
  const auto before = engine.cachedPrefixKeys().size();
  engine.warm({{kSystem, "a first beginning", ""}, {kSystem, "a second beginning", ""}});
  engine.waitUntilIdle();
  const auto keys = engine.cachedPrefixKeys();
  // Two beginnings and one failing pass: the first uses up the failure and leaves no key, so the
  // list grows by one and not by two.
  ASSERT_EQ(keys.size(), before + 1);
  EXPECT_EQ(keys.back(), kSystem + '\x01' + "a second beginning");
}

TEST(LocalEngine, ALoadCancelledHalfwayLeavesTheEngineUnloaded) {
  // The runtime callback needs the engine, but the settings that hold it must exist before the
  // engine does. The pointer is filled in after construction and before load.
  MLXCleanupEngine* target = nullptr;
  std::vector<double> seen;
  auto settings = testing::engineSettings(tinyModels().random);
  settings.makeRuntime = [&](const std::filesystem::path& file, const MLXModel& model, const RuntimeSettings& s,
                             const std::function<bool(double)>& keep) -> std::unique_ptr<ModelRuntime> {
    return LlamaRuntime::load(file, model, s, [&](double fraction) {
      seen.push_back(fraction);
      // Cancels from inside the load, strictly between start and end, so the model file is partly
      // read at that moment.
      if (fraction > 0 && fraction < 1) target->cancelLoad();
      // The engine's own callback decides whether loading goes on; llama.cpp stops reading the
      // model once the answer is false.
      return keep(fraction);
    });
  };
  MLXCleanupEngine engine(MLXModel::small(), settings);
  target = &engine;
  LogCapture log;
  EXPECT_THROW(engine.load([](double) {}), LoadCancelled);
  ASSERT_FALSE(seen.empty());
  EXPECT_LT(seen.back(), 1.0) << "stopped halfway";
  EXPECT_FALSE(engine.isLoaded());
  EXPECT_EQ(cleanupError([&] { engine.generate(kSystem, kPrefix, "x</transcript>", 5); }),
            "The language model is not loaded yet.");
  EXPECT_TRUE(startingWith(log.messages(), "llm prompt=").empty()) << "no warm-up ran";

  // The next load starts afresh and completes.
  target = nullptr;
  settings.makeRuntime = nullptr;
  MLXCleanupEngine again(MLXModel::small(), testing::engineSettings(tinyModels().random));
  engine.cancelLoad();  // nothing runs: no effect
  EXPECT_NO_THROW(again.load([](double) {}));
  EXPECT_TRUE(again.isLoaded());
}

TEST(LocalEngine, ASecondLoadJoinsTheRunningOneAndRequestsMeanwhileFail) {
  std::promise<void> release;
  // A shared future can be waited on more than once, so an unwanted second fetch would show up in
  // the counter and not as an error from the future.
  auto released = release.get_future().share();
  std::atomic<int> fetches{0}, runtimes{0};
  auto settings = testing::engineSettings(tinyModels().random);
  // Copied before the member is replaced and captured by value; calling settings.fetch from inside
  // the replacement would lead back into the replacement.
  auto plainFetch = settings.fetch;
  settings.fetch = [&, plainFetch](const MLXModel& m, const LocalEngineSettings::Progress& p,
                                    const CancellationToken& c) {
    // Counts before waiting, so a fetch is recorded even while it is held up.
    ++fetches;
    released.wait();
    return plainFetch(m, p, c);
  };
  settings.makeRuntime = [&](const std::filesystem::path& file, const MLXModel& model, const RuntimeSettings& s,
                             const std::function<bool(double)>& keep) -> std::unique_ptr<ModelRuntime> {
    ++runtimes;
    return LlamaRuntime::load(file, model, s, keep);
  };
  MLXCleanupEngine engine(MLXModel::small(), settings);
  std::promise<std::exception_ptr> first, second;
  // This form returns before the load is done and reports through the callback. A null exception
  // pointer there means success.
  engine.load(nullptr, [&](std::exception_ptr e) { first.set_value(e); });
  engine.load(nullptr, [&](std::exception_ptr e) { second.set_value(e); });
  // Must run before the release below. The load is still held in its fetch, and the request has to
  // fail at once and not wait for the model.
  EXPECT_EQ(cleanupError([&] { engine.generate(kSystem, kPrefix, "x</transcript>", 5); }),
            "The language model is not loaded yet.");
  release.set_value();
  EXPECT_EQ(first.get_future().get(), nullptr);
  EXPECT_EQ(second.get_future().get(), nullptr);
  // Both callers were told of success, yet there was one fetch and one runtime: the second load
  // shared the work of the first.
  EXPECT_EQ(fetches.load(), 1);
  EXPECT_EQ(runtimes.load(), 1);
}

// The model comes from the model server at the first load, with progress,
// and is then used without a request.
TEST(LocalEngine, TheFirstLoadDownloadsTheModelAndTheNextNeedsNoServer) {
  FakeModelHost host;
  const auto& small = MLXModel::small().configuration;
  // Offers the tiny model's bytes under the repository and file name that the real configuration
  // asks for, so the engine goes through its normal download.
  host.add({small.repositoryID, small.files.front(), readFile(testing::TinyModels::fileIn(tinyModels().random)),
            FakeModelHost::Scheme::lfs, std::nullopt, std::nullopt});
  host.throttle(4 << 20, std::chrono::milliseconds(1));
  testing::TempDir models;
  {
    // This engine is gone at the end of the block, so the next one has nothing but the files on
    // disk to start from.
    MLXCleanupEngine engine(MLXModel::small(), testing::engineSettings(models.path(), host.url()));
    std::vector<double> progress;
    engine.load([&](double f) { progress.push_back(f); });
    // At least one value has to come before the final 1.0. The order check allows repeated values
    // but no step back.
    ASSERT_GE(progress.size(), 2u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    EXPECT_TRUE(engine.isLoaded());
    EXPECT_EQ(host.listingRequests(small.repositoryID), 1);
    EXPECT_TRUE(std::filesystem::exists(modelFolder(models.path(), small) / ".talvenor-manifest.json"));
  }
  // Forgets the requests of the download, so the empty list below speaks for the second load
  // alone.
  host.server.clearRequests();
  MLXCleanupEngine again(MLXModel::small(), testing::engineSettings(models.path(), host.url()));
  std::vector<double> progress;
  again.load([&](double f) { progress.push_back(f); });
  EXPECT_EQ(progress, std::vector<double>{1.0});
  EXPECT_TRUE(host.server.requests().empty());
  EXPECT_TRUE(again.isLoaded());
}

// A file beside the checked model whose name sorts first and matches the
// pattern is not the model: the engine loads only what the manifest checked.
TEST(LocalEngine, AnUnlistedFileBesideTheVerifiedModelIsNeverLoaded) {
  testing::TempDir models;
  MLXModel developer = MLXModel::small();
  developer.configuration.files = {"*Q4_K_M.gguf"};
  const auto source = modelFolder(tinyModels().random, developer.configuration);
  const auto folder = modelFolder(models.path(), developer.configuration);
  std::filesystem::create_directories(folder);
  // Takes over everything in the source folder, not just the model. The extra file is written
  // afterwards, so nothing copied here can list it.
  for (const auto& item : std::filesystem::directory_iterator(source))
    std::filesystem::copy_file(item.path(), folder / item.path().filename());
  // The content is plain text and not a model, so choosing this file would make the load fail. A
  // load without error thus shows that the other file was taken.
  testing::writeFile(folder / "A-leftover-Q4_K_M.gguf", "an older download, or anything else");

  MLXCleanupEngine engine(developer, testing::engineSettings(models.path()));
  EXPECT_EQ(cleanupError([&] { engine.load([](double) {}); }), "no error");
  EXPECT_TRUE(engine.isLoaded());
}

TEST(LocalEngine, AModelTheServerDoesNotHaveFailsTheLoadWithTheServersAnswer) {
  FakeModelHost host;
  testing::TempDir models;
  MLXCleanupEngine engine(MLXModel::small(), testing::engineSettings(models.path(), host.url()));
  // Caught by hand because the kind of the error is checked along with its text, and cleanupError
  // would return the text only.
  try {
    engine.load([](double) {});
    ADD_FAILURE() << "nothing to load";
  } catch (const MirrorDownloadError& error) {
    EXPECT_EQ(error.kind(), MirrorDownloadError::Kind::emptyListing);
    EXPECT_EQ(error.localizedDescription(), "The model server has no files for ggml-org/Qwen3-1.7B-GGUF.");
  }
  EXPECT_FALSE(engine.isLoaded());
}

TEST(LocalEngine, AFullCacheGivesUpOldBeginningsAndTooLongARequestFails) {
  auto settings = testing::engineSettings(tinyModels().random);
  // Cached beginnings and the running request share this context. At 256 tokens the five
  // beginnings below do not fit side by side.
  settings.runtime.contextTokens = 256;
  MLXCleanupEngine engine(MLXModel::small(), settings);
  engine.load([](double) {});
  LogCapture log;
  std::vector<PromptMessages> beginnings;
  for (int i = 0; i < 5; ++i)
    beginnings.push_back({kSystem + " Variant " + std::to_string(i) + ".", kPrefix, ""});
  engine.warm(beginnings);
  engine.waitUntilIdle();
  EXPECT_FALSE(startingWith(log.messages(), "llm cache full: dropped prefix tokens=").empty());
  // Every beginning was built: the older ones made room for the newer.
  EXPECT_EQ(startingWith(log.messages(), "llm prefix built tokens=0").size(), 0u);
  const auto keys = engine.cachedPrefixKeys();
  EXPECT_LT(keys.size(), 5u);
  ASSERT_FALSE(keys.empty());
  // The newest beginning has to survive, since it was built last and room is made at the cost of
  // older ones.
  EXPECT_EQ(keys.back(), beginnings.back().system + '\x01' + kPrefix);
  const std::string reply = engine.generate(kSystem + " Variant 4.", kPrefix, "short one</transcript>", 10);
  // The reply uses its full limit of ten tokens, so the crowded context did not cut it short.
  EXPECT_EQ(engine.lastMetrics().generatedTokens, static_cast<std::int64_t>(10));
  EXPECT_FALSE(reply.empty());

  std::string huge;
  // Builds "word0 " to "word199 ", 1,490 characters, which together with the system text and the
  // prefix exceed the 256 tokens. Giving up cached beginnings cannot help here, so the request
  // itself must fail.
  for (int i = 0; i < 200; ++i) huge += "word" + std::to_string(i) + " ";
  EXPECT_EQ(cleanupError([&] { engine.generate(kSystem, kPrefix, huge + "</transcript>", 10); }),
            "The text is too long for the language model.");
  // The engine still answers afterwards.
  EXPECT_NO_THROW(engine.generate(kSystem, kPrefix, "short one</transcript>", 5));
}

TEST(LocalEngine, BenchmarkForwardMeasuresEveryDraftLength) {
  auto engine = loadedEngine(tinyModels().random);
  const std::vector<int> lengths{1, 4, 32};
  // Each result pairs a draft length with its timing, in the order asked for. The timings differ
  // from machine to machine, so the test checks the lengths alone.
  const auto timings = engine->benchmarkForward(100, lengths, 2);
  ASSERT_EQ(timings.size(), lengths.size());
  for (std::size_t i = 0; i < lengths.size(); ++i) EXPECT_EQ(timings[i].first, lengths[i]);
}

}  // namespace
}  // namespace talvenor
