// No log entry carries what the user dictated, selected or had on the
// clipboard, nor any secret key: a check of every log call site in the
// sources, and whole dictations whose marker words are then looked for in
// the log file and in the diagnostic report built from it.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "core/base/log.h"
#include "state/road_fixture.h"
#include "support/diagnostic_report.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

// Names that hold user text or secrets. An argument of a log call that
// names one of them (as a variable or as the member read) is refused.
const std::set<std::string> kPrivateNames{
    "text",          "finalText",   "rawText",     "plainText",   "selectedText", "selection", "clipboard",
    "clipboardText", "pasteboard",  "transcript",  "transcription", "insertedText", "dictatedText", "typed",
    "characters",    "passphrase",  "password",    "secret",      "privateKey",   "keyData",   "syncKey",
    "keyText",       "recoveryKey", "apiKey",      "token",       "noteText",     "body",      "html",
    "reply",         "prompt",      "words",       "snippet",
    "replacement"};

// Call sites that were read and found harmless although an argument names
// one of the words above: file, then the argument as written.
const std::set<std::pair<std::string, std::string>> kReviewed{
    // The audio engine's own error description, not audio or text.
    {"audio/audio_recorder.cpp", "e.text()"},
};

struct CallSite {
  std::string file;
  int line;
  std::vector<std::string> arguments;  // after the format
};

std::vector<std::string> splitArguments(const std::string& inside) {
  std::vector<std::string> parts;
  std::string current;
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < inside.size(); ++i) {
    const char c = inside[i];
    if (inString) {
      current += c;
      if (c == '\\' && i + 1 < inside.size()) current += inside[++i];
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    if (c == '(' || c == '<' || c == '[' || c == '{') ++depth;
    if (c == ')' || c == '>' || c == ']' || c == '}') --depth;
    if (c == ',' && depth == 0) {
      parts.push_back(current);
      current.clear();
      continue;
    }
    current += c;
  }
  parts.push_back(current);
  for (auto& part : parts) {
    const auto first = part.find_first_not_of(" \t\n");
    const auto last = part.find_last_not_of(" \t\n");
    part = first == std::string::npos ? std::string() : part.substr(first, last - first + 1);
  }
  return parts;
}

std::vector<CallSite> logCallSites(const std::filesystem::path& sources) {
  static const std::regex call(R"(\b(appLog\(\)|log_|logger_|log\(\))\s*\.\s*(debug|info|notice|error|fault|log)\s*\()");
  std::vector<CallSite> sites;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(sources)) {
    const auto ext = entry.path().extension();
    if (ext != ".cpp" && ext != ".h") continue;
    std::ifstream in(entry.path());
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string s = buffer.str();
    for (auto it = std::sregex_iterator(s.begin(), s.end(), call); it != std::sregex_iterator(); ++it) {
      std::size_t j = static_cast<std::size_t>(it->position() + it->length());
      const std::size_t start = j;
      int depth = 1;
      bool inString = false;
      for (; j < s.size() && depth > 0; ++j) {
        if (inString) {
          if (s[j] == '\\') ++j;
          else if (s[j] == '"') inString = false;
        } else if (s[j] == '"') inString = true;
        else if (s[j] == '(') ++depth;
        else if (s[j] == ')') --depth;
      }
      auto arguments = splitArguments(s.substr(start, j - 1 - start));
      if (!arguments.empty()) arguments.erase(arguments.begin());  // the format
      const int line = static_cast<int>(std::count(s.begin(), s.begin() + it->position(), '\n')) + 1;
      sites.push_back({std::filesystem::relative(entry.path(), sources).string(), line, std::move(arguments)});
    }
  }
  return sites;
}

// An argument that can only be a number or a flag: a count, a size, a test.
bool isNumeric(const std::string& argument) {
  static const std::regex numeric(
      R"(^(static_cast<[a-z:_0-9 ]+>\(.*\)|.*\.(size|length|has_value|empty|count)\(\)|.*Count\(.*\)|\w+\s*[<>=!]=?\s*\w+)$)");
  return std::regex_match(argument, numeric);
}

std::vector<std::string> identifiers(const std::string& argument) {
  static const std::regex word(R"([A-Za-z_][A-Za-z_0-9]*)");
  std::vector<std::string> names;
  std::string withoutStrings = std::regex_replace(argument, std::regex(R"("([^"\\]|\\.)*")"), "\"\"");
  for (auto it = std::sregex_iterator(withoutStrings.begin(), withoutStrings.end(), word);
       it != std::sregex_iterator(); ++it)
    names.push_back(it->str());
  return names;
}

TEST(LogPrivacy, NoLogCallTakesUserTextOrKeys) {
  const auto sites = logCallSites(TALVENOR_SOURCE_DIR "/src");
  ASSERT_GT(sites.size(), 100u) << "the call sites were not found";
  bool sawOwnLines = false;
  for (const auto& site : sites) {
    if (site.file == "support/feedback_model.cpp") sawOwnLines = true;
    for (const auto& argument : site.arguments) {
      if (isNumeric(argument) || kReviewed.contains({site.file, argument})) continue;
      for (const auto& name : identifiers(argument))
        EXPECT_FALSE(kPrivateNames.contains(name)) << site.file << ":" << site.line << " logs " << argument;
    }
  }
  EXPECT_TRUE(sawOwnLines);
}

TEST(LogPrivacy, TheCheckCatchesTheFormsItLooksFor) {
  // The check itself, on lines it must refuse and lines it must let pass.
  const std::vector<std::pair<std::string, bool>> arguments{
      {"result.finalText", true},          {"*selectedText", true},
      {"std::string(clipboardText)", true}, {"note.body", true},
      {"static_cast<long>(text.size())", false}, {"text.html.has_value()", false},
      {"static_cast<long>(text::graphemeCount(result.finalText))", false}, {"error.description", false},
  };
  for (const auto& [argument, refused] : arguments) {
    bool flagged = false;
    if (!isNumeric(argument))
      for (const auto& name : identifiers(argument)) flagged = flagged || kPrivateNames.contains(name);
    EXPECT_EQ(flagged, refused) << argument;
  }
}

TEST(LogPrivacy, DictatedSelectedAndClipboardMarkersReachNeitherLogNorReport) {
  testing::TempDir dir;
  const auto logFile = dir / "talvenor.log";
  const auto previous = appLog().file();
  appLog().setFile(logFile);
  testing::LogCapture capture;  // the debug level too, which the file does not keep
  {
    testing::RoadDriver road;
    road.makeRoad();
    road.withCleanupModel();
    road.inserter.clipboard = std::string("Clipmarkerquux on the clipboard");
    road.dictate("Diktatmarkerquux ist das Wort, das niemand lesen soll.", 1.0);
    ASSERT_EQ(road.inserter.insertions.size(), 1u);
    road.desktop.focusOn("text", "Selectmarkerquux im Text.")->textRange = true;
    road.cleaner->reply = "Selectmarkerquux im Text, schöner.";
    road.advance(3);
    road.dictate("Befehlmarkerquux mach es schöner", 1.0, true);
    ASSERT_EQ(road.inserter.insertions.size(), 2u);
  }
  appLog().setFile(previous);

  const std::string log = testing::readFile(logFile);
  ASSERT_NE(log.find("dictation latency"), std::string::npos) << "the dictations left no log entries";
  std::string everything = log;
  for (const auto& message : capture.messages()) everything += message + "\n";
  DiagnosticReport::Sources sources{logFile, {}, dir.path(), ""};
  const std::string report = DiagnosticReport::assemble({}, sources, std::chrono::system_clock::now());
  ASSERT_NE(report.find("dictation latency"), std::string::npos);
  for (const std::string marker : {"Diktatmarkerquux", "Selectmarkerquux", "Clipmarkerquux", "Befehlmarkerquux"}) {
    EXPECT_EQ(everything.find(marker), std::string::npos) << marker << " was logged";
    EXPECT_EQ(report.find(marker), std::string::npos) << marker << " is in the report";
  }
}

}  // namespace
}  // namespace talvenor
