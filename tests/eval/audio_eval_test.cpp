// The audio evaluation: categories and variants from file names, the file
// blocks with their timing and model lines, the summary, and the real-time
// replay of long recordings.
#include <gtest/gtest.h>

#include <sstream>

#include "eval/audio_eval.h"
#include "eval/eval_runner.h"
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

TEST(AudioNames, TheLongestCategoryNameFollowedByADashWins) {
  using C = StyleCatalog::Category;
  const StyleCatalog styles({{"chat", C{}}, {"chat-team", C{}}, {"email", C{}}, {"other", C{}}}, {});
  struct Row {
    const char* name;
    const char* category;
  };
  const Row rows[] = {{"chat-team-01", "chat-team"}, {"chat-01", "chat"},   {"email-uk-03", "email"},
                      {"email", "other"},            {"memo", "other"},     {"Email-01", "other"},
                      {"chatty-01", "other"},        {"chat-team", "chat"}};
  for (const Row& row : rows) EXPECT_EQ(audioCategory(row.name, styles), row.category) << row.name;
}

TEST(AudioNames, TheVariantFromTheNameElseFromTheSwitch) {
  struct Row {
    const char* name;
    std::optional<std::string> variant;
    bool british;
  };
  const Row rows[] = {
      {"email-uk-03", std::nullopt, true}, {"email-us-03", "uk", false}, {"email-03-uk", "uk", true},
      {"email-03-uk", std::nullopt, false}, {"email-UK-03", std::nullopt, false}, {"memo", "UK", false},
  };
  for (const Row& row : rows) {
    std::map<std::string, std::string> table;
    if (row.variant) table["TALVENOR_EVAL_VARIANT"] = *row.variant;
    EXPECT_EQ(isBritishRecording(row.name, Environment::of(table)), row.british) << row.name;
  }
}

struct AudioRun : ::testing::Test {
  TempDir dir;
  FakePlatform platform;
  EvalServices services = testServices(platform);
  std::map<std::string, std::string> env;

  AudioRun() {
    std::filesystem::create_directories(dir / "audio");
    std::filesystem::create_directories(dir / "expected");
    platform.speech->transcribeMs = 120;
    platform.local->generateMs = 40;
  }
  void addRecording(const std::string& file, std::optional<std::vector<float>> samples) {
    writeFile(dir / "audio" / file, "");
    if (samples) platform.audio[file] = *samples;
  }
  RunOutput run() {
    std::ostringstream stream;
    ReportOutput out(stream);
    const Environment environment = Environment::of(env);
    const int status = runEvaluation(dir.path(), environment, services, out);
    return {status, stream.str()};
  }
};

TEST_F(AudioRun, BlocksTimingAndModelLinesAndTheSummary) {
  addRecording("email-uk-01.wav", recording(1, 40000));
  addRecording("memo.WAV", recording(2, 16000));
  addRecording("nicht-lesbar.m4a", std::nullopt);
  addRecording("stumm.flac", recording(4));
  platform.speech->transcripts = {{1, "hello anna thank you for the files"}, {2, "zwei"}};
  platform.speech->failing = {4};
  writeFile(dir / "expected" / "email-uk-01.txt", "Hello Anna,\n\nthank you for the files.\n");
  writeFile(dir / "expected" / "email-uk-01.must", "Hello Anna,\nKind regards\n");
  writeFile(dir / "expected" / "memo.txt", "2");
  const RunOutput result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.text,
            "Parakeet geladen in 0 ms\n"
            "Veltro Test geladen in 0 ms\n"
            "\n"
            "■ email-uk-01  [email]  2.5 s Audio\n"
            "  roh:      hello anna thank you for the files\n"
            "  final:    hello anna thank you for the files\n"
            "  erwartet: Hello Anna,\n\nthank you for the files.\n"
            "  Ähnlichkeit: 100 %\n"
            "  Pflichtstellen: 0/2 (fehlt: Hello Anna, · Kind regards)\n"
            "  E-Mail-Blöcke: 1 (erwartet 2)\n"
            "  Zeit: STT 120 ms · LLM 40 ms\n"
            "  LLM: Prompt 100 Tokens (10 aus Cache) in 21 ms · 7 Tokens erzeugt in 31 ms\n"
            "\n"
            "■ memo  [other]  1.0 s Audio\n"
            "  roh:      zwei\n"
            "  final:    Zwei\n"
            "  erwartet: 2\n"
            "  Ähnlichkeit: 0 %\n"
            "  Zeit: STT 120 ms · LLM 0 ms (Regeln)\n"
            "\n"
            "■ nicht-lesbar: Fehler nicht-lesbar.m4a cannot be read: unknown format\n"
            "\n"
            "■ stumm: Fehler decoder failed on recording 4\n"
            "\n"
            "MLX-Speicher: aktiv 5 MB · Spitze 9 MB · Cache 0 MB\n"
            "Durchschnittliche Ähnlichkeit: 50 % über 2 Dateien\n"
            "Pflichtstellen: 0 von 2\n"
            "  email-uk-01: Hello Anna,\n"
            "  email-uk-01: Kind regards\n");
}

TEST_F(AudioRun, WithTheSystemModelNoTokenLineButTheMemoryLine) {
  addRecording("memo.wav", recording(1));
  platform.speech->transcripts = {{1, "bitte den termin am montag bestätigen"}};
  env["TALVENOR_EVAL_ENGINE"] = "apple";
  platform.system->generateMs = 40;
  const RunOutput result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.text,
            "Parakeet geladen in 0 ms\n"
            "Apple Intelligence geladen in 0 ms\n"
            "\n"
            "■ memo  [other]  2.0 s Audio\n"
            "  roh:      bitte den termin am montag bestätigen\n"
            "  final:    bitte den termin am montag bestätigen\n"
            "  Zeit: STT 120 ms · LLM 40 ms\n"
            "\n"
            "MLX-Speicher: aktiv 5 MB · Spitze 9 MB · Cache 0 MB\n");
}

TEST_F(AudioRun, DraftingFiguresAndAModelFailureLine) {
  addRecording("a.wav", recording(1));
  addRecording("b.wav", recording(2));
  platform.speech->transcripts = {{1, "bitte den termin am montag bestätigen"},
                                  {2, "bitte den termin am dienstag bestätigen"}};
  platform.local->setDrafting(12, 9, 5);
  platform.local->reply = [](const std::string&, const std::string&, const std::string& user) -> std::string {
    if (user.find("dienstag") != std::string::npos) throw std::runtime_error("context window exceeded");
    return user;
  };
  const RunOutput result = run();
  EXPECT_EQ(result.text,
            "Parakeet geladen in 0 ms\n"
            "Veltro Test geladen in 0 ms\n"
            "\n"
            "■ a  [other]  2.0 s Audio\n"
            "  roh:      bitte den termin am montag bestätigen\n"
            "  final:    bitte den termin am montag bestätigen\n"
            "  Zeit: STT 120 ms · LLM 40 ms\n"
            "  LLM: Prompt 100 Tokens (10 aus Cache) in 21 ms · 7 Tokens erzeugt in 31 ms · Entwurf 9/12 "
            "angenommen, 5 Schritte\n"
            "\n"
            "■ b  [other]  2.0 s Audio\n"
            "  roh:      bitte den termin am dienstag bestätigen\n"
            "  final:    Bitte den termin am dienstag bestätigen\n"
            "  Zeit: STT 120 ms · LLM 40 ms (Regeln)\n"
            "  Veltro: error: context window exceeded\n"
            "\n"
            "MLX-Speicher: aktiv 5 MB · Spitze 9 MB · Cache 0 MB\n");
}

TEST_F(AudioRun, LongRecordingsAreReplayedSecondBySecondWhenAsked) {
  addRecording("lang.wav", recording(1, 160000));
  addRecording("kurz.wav", recording(2, 159999));
  platform.speech->transcripts = {{2, "kurz"}};
  platform.longDictation = std::make_shared<testing::LongDictationScript>();
  platform.longDictation->result.rawText = "erster abschnitt zweiter abschnitt";
  platform.longDictation->result.finalText = "Erster Abschnitt. Zweiter Abschnitt.";
  platform.longDictation->result.transcribeMs = 900;  // more than finishing took: a negative time
  platform.longDictation->result.usedLLM = true;
  platform.longDictation->finishMs = 350;
  platform.longDictation->sections = 2;
  env["TALVENOR_EVAL_CHUNKED"] = "1";
  const RunOutput result = run();
  EXPECT_EQ(result.text,
            "Parakeet geladen in 0 ms\n"
            "Veltro Test geladen in 0 ms\n"
            "\n"
            "■ kurz  [other]  10.0 s Audio\n"
            "  roh:      kurz\n"
            "  final:    Kurz\n"
            "  Zeit: STT 120 ms · LLM 0 ms (Regeln)\n"
            "\n"
            "■ lang  [other]  10.0 s Audio · 2 Abschnitte\n"
            "  roh:      erster abschnitt zweiter abschnitt\n"
            "  final:    Erster Abschnitt. Zweiter Abschnitt.\n"
            "  Zeit: STT 900 ms · LLM -550 ms\n"
            "\n"
            "MLX-Speicher: aktiv 5 MB · Spitze 9 MB · Cache 0 MB\n");
  const auto& script = *platform.longDictation;
  ASSERT_EQ(script.feeds.size(), 9u);
  ASSERT_TRUE(script.finishedAt);
  const MonoTime start = script.feeds[0].first - std::chrono::seconds(1);
  for (std::size_t k = 0; k < script.feeds.size(); ++k) {
    EXPECT_EQ(script.feeds[k].first - start, std::chrono::seconds(k + 1)) << k;
    EXPECT_EQ(script.feeds[k].second, 16000 * (k + 1)) << k;
  }
  EXPECT_EQ(*script.finishedAt - start, std::chrono::seconds(10));
}

TEST_F(AudioRun, ALateFeedDelaysOnlyTheNextOne) {
  auto script = std::make_shared<testing::LongDictationScript>();
  script->finishMs = 500;
  script->result.transcribeMs = 200;
  // The recogniser works 2.5 s on its third feed: the fourth and fifth feed,
  // both due by then, follow at once; the sixth keeps its time.
  class SlowOnce final : public LongDictation {
   public:
    SlowOnce(std::shared_ptr<testing::LongDictationScript> s, testing::TestClock& c) : s_(std::move(s)), c_(c) {}
    void feed(const std::vector<float>& samples) override {
      s_->feeds.emplace_back(c_.now(), samples.size());
      if (s_->feeds.size() == 3) c_.advanceMs(2500);
    }
    DictationResult finish(const std::vector<float>&) override {
      s_->finishedAt = c_.now();
      c_.advanceMs(s_->finishMs);
      return s_->result;
    }
    std::size_t sectionCount() const override { return 1; }

   private:
    std::shared_ptr<testing::LongDictationScript> s_;
    testing::TestClock& c_;
  } recogniser(script, platform.clock_);
  const Replay replay = replayRecording(recogniser, recording(1, 200000), platform);
  std::vector<long> seconds;
  const MonoTime start = script->feeds[0].first - std::chrono::seconds(1);
  for (const auto& [when, count] : script->feeds) {
    seconds.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(when - start).count());
  }
  EXPECT_EQ(seconds, (std::vector<long>{1000, 2000, 3000, 5500, 5500, 6000, 7000, 8000, 9000, 10000, 11000, 12000}));
  EXPECT_EQ(*script->finishedAt - start, std::chrono::milliseconds(12500));
  EXPECT_EQ(replay.result.cleanupMs, 300);
  EXPECT_EQ(replay.sections, 1u);
}

TEST_F(AudioRun, WithoutTheExactSwitchOrARecogniserEveryFileTakesThePlainPath) {
  addRecording("lang.wav", recording(1, 160000));
  platform.speech->transcripts = {{1, "lang"}};
  platform.longDictation = std::make_shared<testing::LongDictationScript>();
  env["TALVENOR_EVAL_CHUNKED"] = "true";
  EXPECT_NE(run().text.find("■ lang  [other]  10.0 s Audio\n  roh:      lang\n"), std::string::npos);
  EXPECT_TRUE(platform.longDictation->feeds.empty());
  platform.longDictation.reset();
  env["TALVENOR_EVAL_CHUNKED"] = "1";
  EXPECT_NE(run().text.find("■ lang  [other]  10.0 s Audio\n  roh:      lang\n"), std::string::npos);
}

}  // namespace
}  // namespace talvenor::eval
