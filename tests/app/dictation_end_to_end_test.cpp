// The whole program on a real desktop: the real talvenor with the tiny speech
// models, a real Qt text field, the trigger key pressed with xdotool and
// espeak-ng speech played into the test session's PulseAudio null sink.
// Needs scripts/test-session.sh (it skips without an X display, the tools or
// the null sink).
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <optional>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "audio/downloading_speech_component.h"
#include "audio/tools/speech_model_writer.h"
#include "platform/frontmost/test_field.h"
#include "records/history_item.h"
#include "support/earlier_start.h"
#include "support/fake_model_host.h"
#include "support/temp_home.h"

extern char** environ;

namespace talvenor::testing {
namespace {

using namespace std::chrono_literals;

std::string read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int run(const std::string& command) { return std::system(command.c_str()); }

std::string quoted(const std::string& s) { return "'" + s + "'"; }

size_t occurrences(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The first two CPUs this process may run on, for taskset.
std::string twoCpus() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof allowed, &allowed);
  std::string list;
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    list += (taken++ ? "," : "") + std::to_string(cpu);
  }
  return list;
}

// The output of a shell command, without its last line break.
std::string output(const std::string& command) {
  std::string text;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    ::pclose(pipe);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// A tray on the display, so that the program starts without its main window
// in front of the text field.
class TrayHost {
 public:
  explicit TrayHost(const std::filesystem::path& log) : log_(log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::string exe = FAKE_TRAY_HOST;
    char* argv[] = {exe.data(), nullptr};
    if (posix_spawn(&pid_, exe.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TrayHost() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool ready() const {
    const auto deadline = std::chrono::steady_clock::now() + 300s;
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      std::ifstream in(log_);
      std::string line;
      while (std::getline(in, line))
        if (line == "ready") return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

 private:
  std::filesystem::path log_;
  pid_t pid_ = 0;
};

// The program, started in the temporary home.
class Program {
 public:
  explicit Program(const std::filesystem::path& models, std::vector<std::string> arguments = {}) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("QT_QPA_PLATFORM=", 0) != 0) env.emplace_back(*e);
    env.push_back("TALVENOR_MODELS_DIR=" + models.string());
    env.emplace_back("QT_QPA_PLATFORM=xcb");
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // On two cores, as on the CI machine: the speech engine computes on as
    // many threads as the process has cores, and on a machine loaded by
    // other work more threads only wait for each other.
    std::string taskset = "/usr/bin/taskset", list = "-c", cpus = twoCpus(), exe = TALVENOR_EXE;
    std::vector<char*> argv = {taskset.data(), list.data(), cpus.data(), exe.data()};
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, taskset.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) pid_ = 0;
  }
  ~Program() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  pid_t pid() const { return pid_; }
  // Sends `signal` and waits for the program to end; its exit status.
  int end(int signal) {
    int status = -1;
    if (pid_ > 0) {
      ::kill(pid_, signal);
      ::waitpid(pid_, &status, 0);
    }
    pid_ = 0;
    return status;
  }
  // The exit status once the program ended by itself; none when it still
  // runs after `limit`.
  std::optional<int> waitForExit(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
  }

 private:
  pid_t pid_ = 0;
};

class DictationEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display; run under scripts/test-session.sh";
    for (const char* tool : {"xdotool", "espeak-ng", "paplay", "pactl", "taskset"})
      if (run(std::string("command -v ") + tool + " >/dev/null") != 0) GTEST_SKIP() << tool << " is missing";
    if (run("pactl list short sinks 2>/dev/null | grep -q talvenor_test") != 0)
      GTEST_SKIP() << "no PulseAudio null sink talvenor_test";
    // The microphone of the session is the null sink's monitor.
    ASSERT_EQ(run("pactl set-default-source talvenor_test.monitor"), 0);
    // Tiny models whose detector hears speech everywhere, downloaded by the
    // program at its first start from a model host of the test's own.
    models_ = home_.path() / "models";
    const auto written = home_.path() / "written";
    tools::writeSpeechModels(written, tools::ParakeetModelShape::tiny(), tools::DetectorVerdict::alwaysSpeech, 7);
    host_.add({kRecognizerModel.repository, kRecognizerModel.file,
               read(written / kRecognizerModel.subfolder / kRecognizerModel.file), FakeModelHost::Scheme::lfs,
               std::nullopt, std::nullopt});
    host_.add({kDetectorModel.repository, kDetectorModel.file,
               read(written / kDetectorModel.subfolder / kDetectorModel.file), FakeModelHost::Scheme::lfs,
               std::nullopt, std::nullopt});
    // The trigger key is Right Super, the command key Right Alt: neither is
    // a Control key, which would also count as the command modifier. No
    // sounds: the sink carries only the speech.
    const auto config = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "Talvenor";
    std::filesystem::create_directories(config);
    // An earlier start of this same program: no welcome window takes the
    // focus from the text field or holds the trigger key.
    const std::string earlier = earlierStartMember(TALVENOR_EXE);
    ASSERT_FALSE(earlier.empty());
    std::ofstream(config / "settings.json")
        << R"({"triggerKey": "rightCommand", "commandKey": "rightOption", "playSounds": false,
              "lowerAudioWhileRecording": false, )"
        << earlier << R"(, "modelServerURL": ")" << host_.url() << R"("})";
    log_ = std::filesystem::path(std::getenv("XDG_STATE_HOME")) / "Talvenor" / "talvenor.log";
    tray_ = std::make_unique<TrayHost>(home_.path() / "tray.txt");
    ASSERT_TRUE(tray_->ready()) << readFile(home_.path() / "tray.txt");
  }

  // The name of the window with the keyboard focus.
  static std::string focusedName() { return output("xdotool getwindowfocus getwindowname 2>/dev/null"); }
  static bool waitForFocus(const std::string& name, std::chrono::seconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (focusedName() == name) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // Whether a visible window of process `pid` has a title matching `title`, waited for.
  static bool waitForWindowOf(pid_t pid, const std::string& title, std::chrono::seconds limit = 60s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      std::istringstream windows(output("xdotool search --onlyvisible --name " + quoted(title) + " 2>/dev/null"));
      for (std::string window; std::getline(windows, window);)
        if (output("xdotool getwindowpid " + window + " 2>/dev/null") == std::to_string(pid)) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }
  // Gives the keyboard focus back to the text field.
  static void focusField(const std::string& title) {
    ASSERT_EQ(run("xdotool search --sync --onlyvisible --name " + quoted("^" + title + "$") + " windowfocus --sync"), 0);
    ASSERT_TRUE(waitForFocus(title)) << "focus: " << focusedName();
  }

  std::string log() const { return read(log_); }
  bool waitForLog(const std::string& line, size_t count = 1, std::chrono::seconds limit = 30s) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      if (occurrences(log(), line) >= count) return true;
      std::this_thread::sleep_for(100ms);
    }
    return false;
  }

  // Starts the program and waits until its trigger keys are watched.
  void startProgram() {
    program_ = std::make_unique<Program>(models_);
    ASSERT_GT(program_->pid(), 0);
    ASSERT_TRUE(waitForLog("hotkey tap started=")) << log();
    ASSERT_NE(log().find("hotkey tap started=true"), std::string::npos) << log();
    ASSERT_NE(log().find("insertion back end: x11"), std::string::npos) << log();
  }

  // Holds `key`, speaks `words` into the sink and lets go. The press is
  // repeated while the speech model is still loading or the last dictation
  // is still being processed.
  void dictate(const std::string& key, const std::string& words) {
    const auto wav = home_.path() / "speech.wav";
    ASSERT_EQ(run("espeak-ng -v de -w " + quoted(wav.string()) + " " + quoted(words)), 0);
    const size_t before = occurrences(log(), "microphone recording after");
    bool recording = false;
    const auto giveUp = std::chrono::steady_clock::now() + 300s;
    while (!recording && std::chrono::steady_clock::now() < giveUp) {
      ASSERT_EQ(run("xdotool keydown " + key), 0);
      recording = waitForLog("microphone recording after", before + 1, 2s);
      if (!recording) {
        run("xdotool keyup " + key);
        std::this_thread::sleep_for(1s);
      }
    }
    ASSERT_TRUE(recording) << "no recording started\n" << log();
    ASSERT_EQ(run("paplay --device=talvenor_test " + quoted(wav.string())), 0);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(run("xdotool keyup " + key), 0);
  }

  // The final text of the newest history item.
  std::optional<std::string> newestFinalText() const {
    const auto file = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "Talvenor" / "history.json";
    auto json = nlohmann::json::parse(read(file), nullptr, false);
    std::optional<std::string> found;
    double newest = -1e300;
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& j) {
      if (j.is_object() && j.contains("finalText") && j.contains("date") && j["date"].is_number() &&
          j["date"].get<double>() > newest) {
        newest = j["date"].get<double>();
        found = j["finalText"].get<std::string>();
      }
      if (j.is_structured())
        for (const auto& child : j) walk(child);
    };
    if (!json.is_discarded()) walk(json);
    return found;
  }

  // The items of the history file.
  size_t historyItems() const {
    const auto file = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "Talvenor" / "history.json";
    auto json = nlohmann::json::parse(read(file), nullptr, false);
    size_t n = 0;
    std::function<void(const nlohmann::json&)> walk = [&](const nlohmann::json& j) {
      if (j.is_object() && j.contains("finalText") && j.contains("date")) ++n;
      if (j.is_structured())
        for (const auto& child : j) walk(child);
    };
    if (!json.is_discarded()) walk(json);
    return n;
  }

  // The text the field wrote to its record once it is not empty, and the
  // newest history item's final text once there is one (the history is
  // written on a thread of its own). The paste and the field's write can lag
  // far behind the log line on a loaded machine: the waits are generous
  // bounds, not timings.
  std::pair<std::string, std::optional<std::string>> fieldAndHistory(const std::filesystem::path& record) const {
    std::string inField;
    for (const auto until = std::chrono::steady_clock::now() + 120s; std::chrono::steady_clock::now() < until;) {
      inField = read(record);
      if (!inField.empty()) break;
      std::this_thread::sleep_for(100ms);
    }
    std::optional<std::string> finalText;
    for (const auto until = std::chrono::steady_clock::now() + 120s;
         !finalText && std::chrono::steady_clock::now() < until;) {
      finalText = newestFinalText();
      if (!finalText) std::this_thread::sleep_for(100ms);
    }
    return {inField, finalText};
  }

  // Dictates the test sentence into the field that writes `record`: the
  // field holds exactly what the pipeline produced, with the trailing space
  // after a finished sentence.
  void dictateTheTestSentence(const std::filesystem::path& record) {
    dictate("Super_R", "Das ist ein Test der Diktierfunktion.");
    ASSERT_TRUE(waitForLog("dictation latency total=", 1, 300s)) << "no text was handed to the field\n" << log();
    const auto [inField, finalText] = fieldAndHistory(record);
    ASSERT_FALSE(inField.empty()) << log();
    ASSERT_TRUE(finalText.has_value()) << "no history item; the field holds: " << inField;
    EXPECT_TRUE(inField == *finalText || inField == *finalText + " ") << "field: [" << inField << "] pipeline: ["
                                                                         << *finalText << "]";
  }

  TempHome home_;
  FakeModelHost host_;
  std::filesystem::path models_, log_;
  std::unique_ptr<TrayHost> tray_;
  std::unique_ptr<Program> program_;
};

TEST_F(DictationEndToEnd, HeldTriggerKeyDictatesIntoTheTextField) {
  const auto record = home_.path() / "field.txt";
  TestField field(TEST_FIELD, {"--title", "Diktat", "--record", record.string()});
  ASSERT_TRUE(field.ready());
  startProgram();
  if (IsSkipped()) return;
  dictateTheTestSentence(record);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(waitForLog("hotkey event pressed(commandMode: false)")) << log();
}

// SIGTERM while the dictation is being written ("Writing …"): the program
// waits for the text and keeps it in the history before it ends. The speech
// model is larger than the tiny one, so that its recognition lasts well
// beyond the moment the test sees the key released.
TEST_F(DictationEndToEnd, SigtermWhileWritingLeavesTheDictationInTheHistory) {
  const auto written = home_.path() / "slower";
  tools::ParakeetModelShape shape = tools::ParakeetModelShape::tiny();
  shape.state = 512;
  shape.heads = 8;
  shape.layers = 8;
  shape.subsamplingChannels = 128;
  shape.vocabulary = 4096;
  shape.predictionDim = 320;
  tools::writeSpeechModels(written, shape, tools::DetectorVerdict::alwaysSpeech, 5);
  host_.add({kRecognizerModel.repository, kRecognizerModel.file,
             read(written / kRecognizerModel.subfolder / kRecognizerModel.file), FakeModelHost::Scheme::lfs,
             std::nullopt, std::nullopt});
  startProgram();
  if (IsSkipped()) return;
  dictate("Super_R", "Der Patient kommt in zwei Wochen wieder.");
  // The stop of the last recording (a press repeated while the model was
  // loading may have made earlier ones) hands it to processing; the signal
  // follows at once.
  // A press repeated while the model loaded can leave a release without
  // audio before it, so the release must follow the last recording's start.
  const std::string started = "microphone recording after", stopped = "hotkey event released in phase recording";
  const auto released = [&] {
    const std::string all = log();
    const auto start = all.rfind(started);
    return start != std::string::npos && all.find(stopped, start) != std::string::npos;
  };
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (!released() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(2ms);
  ASSERT_EQ(program_->end(SIGTERM) & 0x7f, 0) << "ended by the signal itself, not by the program\n" << log();
  const std::string all = log();
  EXPECT_NE(all.find("quit waits for the dictation being written"), std::string::npos) << all;
  EXPECT_NE(all.find("quit: the dictation being written is kept in the history"), std::string::npos) << all;
  const auto finalText = newestFinalText();
  ASSERT_TRUE(finalText.has_value()) << all;
  EXPECT_FALSE(finalText->empty());
}

// Dictation into the open note: the notes page opened from the command line,
// the note-dictation shortcut pressed around the speech, and the text
// appended to the note in "notes.json".
TEST_F(DictationEndToEnd, TheNoteDictationShortcutAppendsToTheOpenNote) {
  const auto data = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "Talvenor";
  std::filesystem::create_directories(data);
  std::ofstream(data / "notes.json")
      << R"([{"id":"2f8fad5b-d9cb-469f-a165-70867728950e","text":"Diktat:","createdAt":800000000,)"
      << R"("modifiedAt":800000000}])";
  program_ = std::make_unique<Program>(models_, std::vector<std::string>{"--show-settings", "notes"});
  ASSERT_GT(program_->pid(), 0);
  ASSERT_TRUE(waitForLog("hotkey tap started=")) << log();
  const auto wav = home_.path() / "speech.wav";
  ASSERT_EQ(run("espeak-ng -v de -w " + quoted(wav.string()) + " " + quoted("Kontrolle in zwei Wochen.")), 0);
  const std::string press = "xdotool search --sync --name '^Notes$' windowfocus --sync key --clearmodifiers ctrl+shift+d";
  // Pressed again while the speech model is still loading.
  bool recording = false;
  const auto giveUp = std::chrono::steady_clock::now() + 300s;
  while (!recording && std::chrono::steady_clock::now() < giveUp) {
    run(press + " >/dev/null 2>&1");
    recording = waitForLog("microphone recording after", 1, 3s);
  }
  ASSERT_TRUE(recording) << "the shortcut started no recording\n" << log();
  ASSERT_EQ(run("paplay --device=talvenor_test " + quoted(wav.string())), 0);
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(run(press), 0);

  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + 300s;
  while (std::chrono::steady_clock::now() < deadline) {
    auto notes = nlohmann::json::parse(read(data / "notes.json"), nullptr, false);
    if (notes.is_array() && notes.size() == 1) text = notes[0].value("text", "");
    if (text != "Diktat:") break;
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_EQ(text.rfind("Diktat: ", 0), 0u) << text << "\n" << log();
  EXPECT_GT(text.size(), std::string("Diktat: ").size()) << log();
}

TEST_F(DictationEndToEnd, CommandModeReadsTheSelectionThroughAccessibility) {
  startProgram();
  if (IsSkipped()) return;
  const std::string refused = "command mode without a selection, nothing inserted";
  const std::string notFound = "no selection via accessibility:";
  {
    TestField field(TEST_FIELD, {"--title", "Befund", "--text", "Der Befund ist unauffällig.", "--select", "4", "6"});
    ASSERT_TRUE(field.ready());
    dictate("Alt_R", "Mach daraus eine Überschrift.");
    ASSERT_TRUE(waitForLog("hotkey event pressed(commandMode: true)")) << log();
    ASSERT_TRUE(waitForLog("hotkey event released in phase recording(holding)")) << log();
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(log().find(refused), std::string::npos) << log();
    EXPECT_EQ(log().find(notFound), std::string::npos) << log();
  }
  // The same command without a selection is refused: the selection above
  // came from the field, through the accessibility bus.
  {
    TestField field(TEST_FIELD, {"--title", "Befund", "--text", "Der Befund ist unauffällig."});
    ASSERT_TRUE(field.ready());
    dictate("Alt_R", "Mach daraus eine Überschrift.");
    EXPECT_TRUE(waitForLog(refused, 1, 10s)) << log();
    EXPECT_TRUE(waitForLog(notFound, 1, 1s)) << log();
  }
}

// The quick-history shortcut with a real text field in front: the panel takes
// the keys, and the chosen dictation lands in the field the user was in.
TEST_F(DictationEndToEnd, QuickHistoryPutsTheChosenDictationIntoTheFieldInFront) {
  const auto settingsFile = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "Talvenor" / "settings.json";
  auto settings = nlohmann::json::parse(read(settingsFile));
  settings["shortcuts"] = nlohmann::json::array({"quickHistory", {{"keyCode", 4}, {"modifiers", 6144}, {"key", "H"}}});
  std::ofstream(settingsFile) << settings.dump();
  // Two dictations, newest first as the program writes them; Down picks the
  // older one.
  const auto now = std::chrono::system_clock::now();
  std::vector<HistoryItem> items(2);
  items[0].id = Uuid::random();
  items[0].date = items[0].modifiedAt = now - 1min;
  items[0].rawText = items[0].finalText = "Der neueste Eintrag";
  items[0].appName = "Text Editor";
  items[1].id = Uuid::random();
  items[1].date = items[1].modifiedAt = now - 2h;
  items[1].rawText = "blutdruck einhundertvierzig zu neunzig";
  items[1].finalText = "Blutdruck 140/90 mmHg, Ramipril 5 mg morgens – Grüße aus Köln";
  items[1].appName = "Text Editor";
  const auto& chosen = items[1];
  const auto data = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "Talvenor";
  std::filesystem::create_directories(data);
  std::ofstream(data / "history.json", std::ios::binary) << encodeHistoryFile(items);

  const auto record = home_.path() / "field.txt";
  TestField field(TEST_FIELD, {"--title", "Brief", "--record", record.string()});
  ASSERT_TRUE(field.ready());
  startProgram();
  if (IsSkipped()) return;

  const auto focusedName = [] {
    std::string name;
    if (FILE* pipe = ::popen("xdotool getwindowfocus getwindowname 2>/dev/null", "r")) {
      char buffer[256];
      while (std::fgets(buffer, sizeof buffer, pipe)) name += buffer;
      ::pclose(pipe);
    }
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    return name;
  };
  const auto waitForFocus = [&](const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (focusedName() == name) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  };
  ASSERT_TRUE(waitForFocus("Brief")) << "focus: " << focusedName();
  ASSERT_EQ(run("xdotool key ctrl+alt+h"), 0);
  ASSERT_TRUE(waitForFocus("Talvenor")) << "the panel did not take the keys; focus: " << focusedName() << "\n"
                                        << log();
  ASSERT_EQ(run("xdotool key Down"), 0);
  ASSERT_EQ(run("xdotool key Return"), 0);
  EXPECT_TRUE(waitForFocus("Brief")) << "focus was not handed back; focus: " << focusedName();
  std::string inField;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (inField != chosen.finalText && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    inField = read(record);
  }
  EXPECT_EQ(inField, chosen.finalText) << log();
}

// A later start, as from the application menu, hands its options to the
// running program and ends: one program, its window at the section, and a
// dictation typed once.
TEST_F(DictationEndToEnd, ALaterStartShowsTheRunningProgramAndADictationIsTypedOnce) {
  const auto record = home_.path() / "field.txt";
  TestField field(TEST_FIELD, {"--title", "Diktat", "--record", record.string()});
  ASSERT_TRUE(field.ready());
  startProgram();
  if (IsSkipped()) return;

  Program later(models_, {"--show-settings", "keyboard"});
  ASSERT_GT(later.pid(), 0);
  const auto status = later.waitForExit(300s);
  ASSERT_TRUE(status.has_value()) << "the later start kept running\n" << log();
  EXPECT_EQ(*status, 0);
  ASSERT_TRUE(waitForLog("a later start handed over: --show-settings keyboard")) << log();
  ASSERT_TRUE(waitForWindowOf(program_->pid(), "^Keyboard$")) << "the running program showed no keyboard page";
  ASSERT_TRUE(waitForFocus("Keyboard — Talvenor")) << "the window did not come to the front; focus: " << focusedName();

  focusField("Diktat");
  if (HasFatalFailure()) return;
  dictateTheTestSentence(record);
  if (HasFatalFailure()) return;
  EXPECT_EQ(historyItems(), 1u);
  EXPECT_EQ(occurrences(log(), "launch Talvenor"), 1u) << log();
  EXPECT_EQ(occurrences(log(), "hotkey tap started="), 1u) << log();
  EXPECT_EQ(occurrences(log(), "dictation latency total="), 1u) << log();
}

// The first start of a fresh home opens the welcome window; while it is
// open the dictation key dictates as on every other day.
TEST_F(DictationEndToEnd, AFreshHomeDictatesWhileTheWelcomeWindowIsOpen) {
  const auto settingsFile = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "Talvenor" / "settings.json";
  auto settings = nlohmann::json::parse(read(settingsFile));
  settings.erase("lastDesignatedRequirement");
  std::ofstream(settingsFile) << settings.dump();
  const auto record = home_.path() / "field.txt";
  TestField field(TEST_FIELD, {"--title", "Diktat", "--record", record.string()});
  ASSERT_TRUE(field.ready());
  startProgram();
  if (IsSkipped()) return;
  ASSERT_TRUE(waitForLog("welcome window shown at the first start")) << log();
  ASSERT_TRUE(waitForWindowOf(program_->pid(), "^Welcome to Talvenor$"));
  ASSERT_TRUE(waitForFocus("Welcome to Talvenor")) << "focus: " << focusedName();

  focusField("Diktat");
  if (HasFatalFailure()) return;
  dictateTheTestSentence(record);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(waitForWindowOf(program_->pid(), "^Welcome to Talvenor$", 1s)) << "the welcome window closed";
}

}  // namespace
}  // namespace talvenor::testing
