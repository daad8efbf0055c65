// The evaluation run from its start to its end: the order of its steps, the
// load lines and failures, and the text modes, through the real pipeline
// with scripted engines.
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

struct RunFixture : ::testing::Test {
  TempDir dir;
  FakePlatform platform;
  EvalServices services = testServices(platform);
  std::map<std::string, std::string> env;

  RunFixture() {
    std::filesystem::create_directories(dir / "audio");
    writeFile(dir / "audio" / "one.wav", "");
    platform.audio["one.wav"] = recording(1);
    platform.speech->loadMs = 1234;
    platform.local->loadMs = 321;
  }

  RunOutput run() {
    std::ostringstream stream;
    ReportOutput out(stream);
    const Environment environment = Environment::of(env);
    const int status = runEvaluation(dir.path(), environment, services, out);
    return {status, stream.str()};
  }
  std::string casesFile(const std::string& name, const std::string& json) {
    std::filesystem::create_directories(dir / "cases");
    writeFile(dir / "cases" / name, json);
    return (dir / "cases").string();
  }
};

TEST_F(RunFixture, WithoutAudioFilesTheRunStopsEvenForTextCases) {
  std::filesystem::remove_all(dir / "audio");
  env["TALVENOR_EVAL_CASES"] = casesFile("a.json", R"({"cases": []})");
  const RunOutput result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.text, "Keine Audiodateien in " + (dir / "audio").string() + "\n");
  EXPECT_FALSE(platform.local->loaded());
}

TEST_F(RunFixture, AnMp3AloneIsNoAudioFile) {
  std::filesystem::remove(dir / "audio" / "one.wav");
  writeFile(dir / "audio" / "one.mp3", "");
  EXPECT_EQ(run().status, 1);
  writeFile(dir / "audio" / "TWO.WAV", "");
  platform.speech->loadError = "stop here";
  EXPECT_EQ(run().text, "Modelle konnten nicht geladen werden: stop here\n");
}

TEST_F(RunFixture, ASpeechEngineThatFailsToLoadEndsTheRun) {
  platform.speech->loadError = "parakeet-tdt-0.6b-v3-f16.bin is missing in /models";
  const RunOutput result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.text, "Modelle konnten nicht geladen werden: parakeet-tdt-0.6b-v3-f16.bin is missing in /models\n");
}

TEST_F(RunFixture, ACleanUpEngineThatFailsToLoadEndsTheRunAfterTheSpeechLine) {
  platform.local->loadError = "the model file is cut short";
  const RunOutput result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.text,
            "Parakeet geladen in 1234 ms\n"
            "Modelle konnten nicht geladen werden: the model file is cut short\n");
}

TEST_F(RunFixture, TheCleanUpEngineIsWarmedWithEveryCategoryInBothLanguages) {
  env["TALVENOR_EVAL_TEXT"] = "x";
  const RunOutput result = run();
  EXPECT_EQ(result.text.rfind("Parakeet geladen in 1234 ms\nVeltro Test geladen in 321 ms\n\n", 0), 0u)
      << result.text;
  ASSERT_EQ(platform.local->warmed.size(), 1u);
  const auto& prompts = platform.local->warmed[0];
  ASSERT_EQ(prompts.size(), 8u);
  EXPECT_EQ(platform.local->heldPrefixes, prompts.size() + 1) << "the warm-up and the command prompt all stay";
  const char* order[] = {"E-mail", "Code editor", "Medical", "Other"};
  for (std::size_t i = 0; i < prompts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(prompts[i].system, "TEMPLATE cleanup");
    EXPECT_NE(prompts[i].userPrefix.find(std::string("App: ") + order[i / 2] + "\n"), std::string::npos);
    EXPECT_NE(prompts[i].userPrefix.find(i % 2 == 0 ? "Language: de" : "Language: en"), std::string::npos);
    EXPECT_NE(prompts[i].userPrefix.find("Dictionary: Talvenor\n"), std::string::npos);
    EXPECT_EQ(prompts[i].user, "");
  }
  // The e-mail category's formal default with its layout.
  EXPECT_NE(prompts[0].userPrefix.find("Style: Write a polite letter. Greeting and closing on lines of their own.\n"),
            std::string::npos);
}

// The warm-up runs on the engine's own worker after `warm` returned; the
// load line waits for it, so that the first case is not charged for it.
TEST_F(RunFixture, TheLoadLineIncludesTheWarmUpAndTheFirstCaseDoesNotPayForIt) {
  platform.local->warmMsPerPrompt = 2500;  // 8 prompts: 20 s
  platform.local->generateMs = 40;
  env["TALVENOR_EVAL_CASES"] = casesFile("a.json", R"({"cases": [
    {"transcript": "Die Besprechung ist am Montag.", "expected": "Die Besprechung ist am Montag."},
    {"transcript": "Der Termin ist am Dienstag.", "expected": "Der Termin ist am Dienstag."}]})");
  const RunOutput result = run();
  EXPECT_NE(result.text.find("Veltro Test geladen in 20321 ms\n"), std::string::npos) << result.text;
  const auto first = result.text.find("  Ähnlichkeit: 100 % · 40 ms\n");
  ASSERT_NE(first, std::string::npos) << result.text;
  EXPECT_NE(result.text.find("  Ähnlichkeit: 100 % · 40 ms\n", first + 1), std::string::npos) << result.text;
  EXPECT_EQ(result.text.find("20040 ms"), std::string::npos) << result.text;
  // With the system model nothing of the local engine is waited for.
  env["TALVENOR_EVAL_ENGINE"] = "apple";
  platform.system->loadMs = 50;
  EXPECT_NE(run().text.find("Apple Intelligence geladen in 50 ms\n"), std::string::npos);
}

TEST_F(RunFixture, OnlyTheExactValueAppleChoosesTheSystemModel) {
  env["TALVENOR_EVAL_TEXT"] = "x";
  env["TALVENOR_EVAL_ENGINE"] = "apple";
  platform.system->loadMs = 50;
  EXPECT_NE(run().text.find("Apple Intelligence geladen in 50 ms\n"), std::string::npos);
  EXPECT_FALSE(platform.local->loaded());
  env["TALVENOR_EVAL_ENGINE"] = "Apple";
  EXPECT_NE(run().text.find("Veltro Test geladen in 321 ms\n"), std::string::npos);
  // The local engine is made in both cases, for the model the switch names.
  EXPECT_EQ(platform.localChoices.size(), 2u);
}

TEST_F(RunFixture, InExportModeTheCleanUpEngineIsNeitherLoadedNorWarmed) {
  env["TALVENOR_EVAL_EXPORT"] = (dir / "out.jsonl").string();
  env["TALVENOR_EVAL_CASES"] = casesFile("mail.json", R"({"cases": []})");
  const RunOutput result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.text, "Parakeet geladen in 1234 ms\nExportiert: 0 Fälle nach " + (dir / "out.jsonl").string() + "\n");
  EXPECT_FALSE(platform.local->loaded());
  EXPECT_TRUE(platform.local->warmed.empty());
}

TEST_F(RunFixture, TranscriptionOnlyPrintsEveryRawTranscriptAndStopsAtAFailure) {
  writeFile(dir / "audio" / "two.wav", "");
  writeFile(dir / "audio" / "three.wav", "");
  platform.audio["two.wav"] = recording(2);
  platform.audio["three.wav"] = recording(3);
  platform.speech->transcripts = {{1, "guten morgen"}, {2, "zweiter"}};
  env["TALVENOR_EVAL_TRANSCRIBE"] = "1";
  env["TALVENOR_EVAL_GATE"] = "1";
  RunOutput result = run();
  EXPECT_EQ(result.status, 0);
  // In file-name order; a recording without speech leaves the tab alone.
  EXPECT_EQ(result.text, "Parakeet geladen in 1234 ms\none.wav\tguten morgen\nthree.wav\t\ntwo.wav\tzweiter\n");
  EXPECT_EQ(platform.speech->gateFlags, (std::vector<bool>{true, true, true}));
  EXPECT_FALSE(platform.local->loaded());

  platform.audio.erase("three.wav");
  env["TALVENOR_EVAL_GATE"] = "true";
  result = run();
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.text,
            "Parakeet geladen in 1234 ms\none.wav\tguten morgen\n"
            "Modelle konnten nicht geladen werden: three.wav cannot be read: unknown format\n");
  EXPECT_FALSE(platform.speech->gateFlags.back());
}

TEST_F(RunFixture, TranscriptionOnlyNeedsExactlyOne) {
  env["TALVENOR_EVAL_TRANSCRIBE"] = "true";
  env["TALVENOR_EVAL_TEXT"] = "";
  EXPECT_NE(run().text.find("Veltro Test geladen in"), std::string::npos);
}

TEST_F(RunFixture, TheForwardBenchmarkPrintsOneLinePerLength) {
  env["TALVENOR_BENCH_FORWARD"] = "1";
  env["TALVENOR_EVAL_CASES"] = "/nowhere";  // never read: the benchmark ends the run first
  const RunOutput result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.text,
            "Parakeet geladen in 1234 ms\n"
            "Veltro Test geladen in 321 ms\n"
            "\n"
            "Vorwärtsschritt 1 Tokens: 41.2 ms (41.2 ms pro Token)\n"
            "Vorwärtsschritt 2 Tokens: 42.5 ms (21.2 ms pro Token)\n"
            "Vorwärtsschritt 3 Tokens: 43.8 ms (14.6 ms pro Token)\n"
            "Vorwärtsschritt 4 Tokens: 45.0 ms (11.2 ms pro Token)\n"
            "Vorwärtsschritt 5 Tokens: 46.2 ms (9.2 ms pro Token)\n"
            "Vorwärtsschritt 6 Tokens: 47.5 ms (7.9 ms pro Token)\n"
            "Vorwärtsschritt 8 Tokens: 50.0 ms (6.2 ms pro Token)\n"
            "Vorwärtsschritt 16 Tokens: 60.0 ms (3.8 ms pro Token)\n"
            "Vorwärtsschritt 24 Tokens: 70.0 ms (2.9 ms pro Token)\n"
            "Vorwärtsschritt 32 Tokens: 80.0 ms (2.5 ms pro Token)\n");
}

TEST_F(RunFixture, TheBenchmarkWithTheSystemModelPrintsNothing) {
  env["TALVENOR_BENCH_FORWARD"] = "1";
  env["TALVENOR_EVAL_ENGINE"] = "apple";
  const RunOutput result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.text, "Parakeet geladen in 1234 ms\nApple Intelligence geladen in 0 ms\n\n");
}

}  // namespace
}  // namespace talvenor::eval
