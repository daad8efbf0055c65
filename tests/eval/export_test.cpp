// Export mode: the prompts of the text cases written as chat records, one
// JSON object per line, and what the closing line says about cases left out.
#include <gtest/gtest.h>

#include <sstream>

#include "eval/eval_runner.h"
#include "eval/prompt_export.h"
#include "eval_fakes.h"
#include "support/temp_home.h"

namespace talvenor::eval {
namespace {

using talvenor::testing::readFile;
using talvenor::testing::TempDir;
using talvenor::testing::writeFile;
using testing::FakePlatform;
using testing::RunOutput;
using testing::recording;
using testing::testServices;

TEST(ChatRecords, OneLineSortedKeysEscapesAsJsonRequiresAndUtf8AsIs) {
  const auto line = chatRecordLine("brief/1", {"Sys \"a\"", "User\tline\nnext \\ end"}, "Grüße\n– Tom/Anna");
  ASSERT_TRUE(line);
  EXPECT_EQ(*line,
            R"({"id":"brief/1","messages":[{"content":"Sys \"a\"","role":"system"},)"
            R"({"content":"User\tline\nnext \\ end","role":"user"},)"
            R"({"content":"Grüße\n– Tom/Anna","role":"assistant"}]})");
  EXPECT_EQ(line->find('\n'), std::string::npos);
  // Bytes that are no UTF-8 cannot be written as they are.
  EXPECT_EQ(chatRecordLine("x", {"S", "bad \xC3\x28"}, "y"), std::nullopt);
}

TEST(ChatRecords, ACaseIsExportedOnlyWithExactlyOneModelCall) {
  RecordingEngine recorder;
  ExportState state;
  state.addCase("none", recorder, "x");
  recorder.generate("S", "prefix ", "user", 10);
  state.addCase("one", recorder, "x");
  recorder.generate("S", "", "second", 10);
  state.addCase("two", recorder, "x");
  recorder.clear();
  recorder.generate("S", "", "\xFF", 10);
  state.addCase("bad", recorder, "x");
  EXPECT_EQ(state.lines.size(), 1u);
  EXPECT_NE(state.lines[0].find(R"("content":"prefix user")"), std::string::npos);
  EXPECT_EQ(state.withoutCall, 1);
  EXPECT_EQ(state.moreThanOneCall, 1);
  EXPECT_EQ(state.notSerializable, 1);
  // The recorder itself answers nothing and never fails.
  EXPECT_EQ(recorder.generate("S", "", "u", 1), "");
  EXPECT_EQ(recorder.displayName(), "Export");
}

TEST(ExportFile, WrittenWithOneLineBreakPerRecordAndTheClosingLine) {
  TempDir dir;
  std::ostringstream stream;
  ReportOutput out(stream);
  ExportState state;
  state.lines = {"{\"id\":\"a\"}", "{\"id\":\"b\"}"};
  state.moreThanOneCall = 2;
  state.withoutCall = 1;
  state.notSerializable = 1;
  const std::string path = (dir / "train.jsonl").string();
  EXPECT_EQ(writeExport(path, state, out), 0);
  EXPECT_EQ(readFile(path), "{\"id\":\"a\"}\n{\"id\":\"b\"}\n");
  EXPECT_EQ(stream.str(), "Exportiert: 2 Fälle nach " + path +
                              ", 2 mit mehr als einem Modellaufruf ausgelassen, 1 ohne Modellaufruf ausgelassen, "
                              "1 nicht als UTF-8 darstellbar ausgelassen\n");
  // No record at all: a single line break.
  std::ostringstream empty;
  ReportOutput emptyOut(empty);
  EXPECT_EQ(writeExport(path, ExportState{}, emptyOut), 0);
  EXPECT_EQ(readFile(path), "\n");
  EXPECT_EQ(empty.str(), "Exportiert: 0 Fälle nach " + path + "\n");
}

TEST(ExportFile, APathThatCannotBeWrittenGivesStatusOne) {
  TempDir dir;
  writeFile(dir / "plain-file", "x");
  const std::string paths[] = {"", (dir / "missing" / "out.jsonl").string(), (dir / "plain-file" / "out.jsonl").string(),
                               dir.path().string()};
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    std::ostringstream stream;
    ReportOutput out(stream);
    EXPECT_EQ(writeExport(path, ExportState{}, out), 1);
    const std::string printed = stream.str();
    EXPECT_EQ(printed.rfind("Export nicht geschrieben: ", 0), 0u) << printed;
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

struct ExportRun : ::testing::Test {
  TempDir dir;
  FakePlatform platform;
  EvalServices services = testServices(platform);
  std::map<std::string, std::string> env;

  ExportRun() {
    std::filesystem::create_directories(dir / "audio");
    std::filesystem::create_directories(dir / "cases");
    writeFile(dir / "audio" / "one.wav", "");
    platform.audio["one.wav"] = recording(1);
    env["TALVENOR_EVAL_CASES"] = (dir / "cases").string();
    env["TALVENOR_EVAL_EXPORT"] = (dir / "train.jsonl").string();
    // Two headings cut a dictation into two sections: two model calls.
    services.loadSectionTable = [] {
      return SectionTable{{"medical", {"Anamnese", "Befund"}}, {"notAfter", {"der", "die", "das"}}};
    };
  }
  RunOutput run() {
    std::ostringstream stream;
    ReportOutput out(stream);
    const Environment environment = Environment::of(env);
    const int status = runEvaluation(dir.path(), environment, services, out);
    return {status, stream.str()};
  }
};

TEST_F(ExportRun, CasesWithNoneOneAndTwoModelCalls) {
  writeFile(dir / "cases" / "mail.json", R"({"category": "email", "language": "en", "cases": [
    {"transcript": "hallo anna danke für die unterlagen", "expected": "Hallo Anna,\n\ndanke für die \"Unterlagen\"/Anlagen."},
    {"transcript": "zwei", "expected": "2"},
    {"id": "cmd", "transcript": "kürzer", "selection": "Ein langer Satz.", "expected": "Kurz."}]})");
  writeFile(dir / "cases" / "code.json", R"({"vocabulary": ["userId"], "cases": [
    {"transcript": "setze user id", "expected": "Setze userId."}]})");
  writeFile(dir / "cases" / "praxis.json", R"({"packages": true, "category": "medical", "cases": [
    {"transcript": "anamnese doppelpunkt patient klagt seit drei tagen über husten befund doppelpunkt lunge frei ohne nebengeräusche",
     "expected": "Anamnese: …"}]})");
  env["TALVENOR_EVAL_RULES"] = "medical";
  const RunOutput result = run();
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.text, "Parakeet geladen in 0 ms\nExportiert: 2 Fälle nach " + (dir / "train.jsonl").string() +
                             ", 1 mit mehr als einem Modellaufruf ausgelassen, 1 ohne Modellaufruf ausgelassen\n");
  EXPECT_EQ(readFile(dir / "train.jsonl"),
            R"({"id":"mail-1","messages":[{"content":"TEMPLATE cleanup","role":"system"},)"
            R"({"content":"App: E-mail\nStyle: Write a polite letter. Greeting and closing on lines of their own.)"
            R"(\nDictionary: Talvenor\nLanguage: de\n<transcript>hallo anna danke für die unterlagen","role":"user"},)"
            R"({"content":"Hallo Anna,\n\ndanke für die \"Unterlagen\"/Anlagen.","role":"assistant"}]})"
            "\n"
            R"({"id":"cmd","messages":[{"content":"TEMPLATE command","role":"system"},)"
            R"({"content":"<instruction>kürzer</instruction>\n<selected_text>Ein langer Satz.</selected_text>\nReply:",)"
            R"("role":"user"},{"content":"Kurz.","role":"assistant"}]})"
            "\n");
  EXPECT_FALSE(platform.local->loaded());
}

}  // namespace
}  // namespace talvenor::eval
