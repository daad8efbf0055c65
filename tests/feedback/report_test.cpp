// The diagnostic report: its sections and rendering against a golden file,
// the log excerpt's limits, the crash records and the "~" in place of the
// home folder and user name.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "support/diagnostic_report.h"
#include "support/log_collection.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::system_clock;

// 2026-12-15T09:22:31Z
const Clock::time_point kNow = Clock::from_time_t(1797326551);

std::string stamp(Clock::time_point t) {
  const std::time_t tt = Clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
  return std::string(buffer) + ".000";
}

std::string logLine(Clock::time_point t, const std::string& message) {
  return stamp(t) + " Df talvenor[10:11] [com.talvenor.app:app] " + message + "\n";
}

class UtcZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    if (tz) saved_ = tz;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  void TearDown() override {
    if (saved_) ::setenv("TZ", saved_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  std::optional<std::string> saved_;
};

ReportFacts sampleFacts() {
  ReportFacts f;
  f.shortVersion = "0.1.0";
  f.buildNumber = "1";
  f.automaticallyChecks = true;
  f.lastUpdateCheck = kNow - 3600s;
  f.pendingUpdate = "0.2.0";
  f.systemVersion = "Debian GNU/Linux 12 (bookworm), kernel 6.1.0-18-amd64";
  f.cpuBrand = "AMD Ryzen 7 7840U w/ Radeon 780M Graphics";
  f.memoryGigabytes = 32;
  f.thermalState = "fair";
  f.appLanguage = "de";
  f.systemLocale = "de_DE";
  f.triggerKey = "fn";
  f.cleanupBackend = "mlx";
  f.cleanupModelByCategory = {{"email", false}, {"chat", true}, {"code", false}};
  f.language = "auto";
  f.restoreClipboard = true;
  f.playSounds = true;
  f.startSound = "chime";
  f.autoLearn = true;
  f.historyEnabled = true;
  f.historyRetention = "month";
  f.syncSummary = DiagnosticReport::syncSummary(
      {true, true, true, false, true, false, "failed(\"folder missing\")", 2, false});
  f.inputDeviceName = "USB Microphone";
  f.dictionaryEntries = 12;
  f.snippets = 3;
  f.historyEntries = 480;
  f.speechModel = ModelState::ready();
  f.cleanupModel = ModelState::loading(0.999);
  f.hotkeyActive = true;
  f.keyConflicts = 1;
  f.microphonePermission = true;
  f.accessibility = true;
  return f;
}

TEST_F(UtcZone, WholeReportMatchesTheGoldenFile) {
  testing::TempDir dir;
  const auto log = dir / "talvenor.log";
  std::string lines = logLine(kNow - 25h, "launch Talvenor 0.1.0 (1)");  // older than a day: left out
  lines += logLine(kNow - 2h, "launch Talvenor 0.1.0 (1)");
  lines += logLine(kNow - 90min, "models folder /home/alice/.local/share/Talvenor/models ready");
  lines += logLine(kNow - 1min, "feedback not sent: offline");
  testing::writeFile(log, lines);
  const auto crashes = dir / "crashes";
  std::filesystem::create_directories(crashes);
  testing::writeFile(crashes / "Talvenor-2026-12-14-081500-4242.crash",
                     "Talvenor crash record\nVersion: 0.1.0 (1)\nSignal: 11 (SIGSEGV)\nStack:\n"
                     "/home/alice/bin/talvenor(+0x1234)[0x55d0c0001234]\n");
  std::filesystem::last_write_time(
      crashes / "Talvenor-2026-12-14-081500-4242.crash",
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(25) +
          std::chrono::duration_cast<std::filesystem::file_time_type::duration>(kNow - Clock::now()));

  DiagnosticReport::Sources sources{log, {crashes}, "/home/alice", "alice"};
  const std::string report = DiagnosticReport::assemble(DiagnosticReport::stateSections(sampleFacts()), sources, kNow);
  const auto golden = std::filesystem::path(TALVENOR_FIXTURES) / "feedback" / "report.golden.txt";
  if (std::getenv("TALVENOR_UPDATE_GOLDEN")) testing::writeFile(golden, report);
  EXPECT_EQ(report, testing::readFile(golden));
}

TEST(ReportSections, LinesForMissingAndBoundaryValues) {
  ReportFacts f;
  f.cleanupBackend = "off";
  f.cleanupModelByCategory = {{"code", true}};
  f.speechModel = ModelState::failed("file damaged");
  f.thermalState = "boiling";
  const auto sections = DiagnosticReport::stateSections(f);
  ASSERT_EQ(sections.size(), 4u);
  EXPECT_EQ(sections[0].lines[0], "Version: ? (?)");
  EXPECT_EQ(sections[0].lines[2], "Automatic update checks: no, last check: never, waiting update: none");
  EXPECT_EQ(sections[1].lines[1], "Processor: ?");
  EXPECT_EQ(sections[1].lines[4], "Thermal state: unknown");
  EXPECT_EQ(sections[2].lines[1], "Cleanup: off");
  EXPECT_EQ(sections[2].lines[6], "Sync: off");
  EXPECT_EQ(sections[2].lines[7], "Microphone: system default");
  EXPECT_EQ(sections[3].lines[0], "Speech recognition: failed: file damaged");
}

TEST(ReportSections, ModelStateTexts) {
  const std::vector<std::pair<ModelState, std::string>> cases{
      {ModelState::loading(0.999), "loading 99 %"}, {ModelState::loading(0.42), "loading 42 %"},
      {ModelState::loading(0), "loading 0 %"},      {ModelState::notLoaded(), "not loaded"},
      {ModelState::ready(), "ready"},               {ModelState::failed("no memory"), "failed: no memory"}};
  for (const auto& [state, text] : cases) EXPECT_EQ(DiagnosticReport::modelStateText(state), text);
}

TEST(ReportSections, SyncSummary) {
  SyncFacts synced{true, true, false, false, false, true, "synced(2026-12-15 09:22:31 +0000)", 3, true};
  EXPECT_EQ(DiagnosticReport::syncSummary(synced),
            "dictionary true, settings false, statistics false, notes false, history true; "
            "status synced(2026-12-15 09:22:31 +0000); devices 3; key in keyring true");
  EXPECT_EQ(DiagnosticReport::syncSummary(SyncFacts{}), "off");
}

TEST(ReportRendering, EmptySectionLeavesOneEmptyLine) {
  const std::string text = DiagnosticReport::renderReport({{"A", {}}, {"B", {"x", "y"}}}, kNow);
  EXPECT_EQ(text,
            "Talvenor diagnostic report\nCreated: 2026-12-15T09:22:31Z\n"
            "Contains version, computer, settings, states and Talvenor log entries. No dictated text, no audio, no "
            "history.\n"
            "\n## A\n\n\n## B\nx\ny\n");
}

TEST_F(UtcZone, FileNameUsesLocalMinutes) {
  // 2027-01-03 09:05:59 UTC
  EXPECT_EQ(DiagnosticReport::diagnosticFileName(Clock::from_time_t(1798967159)),
            "Talvenor-Diagnostics-2027-01-03-0905.txt");
}

// The user's name goes where it names a folder; elsewhere it is an ordinary
// word of the report and stays.
TEST(ReportRedaction, HomeFolderAndTheUserNameInPaths) {
  const struct {
    const char* home;
    const char* input;
    const char* user;
    const char* expected;
  } cases[] = {
      {"/home/al", "/home/al/.local/share/Talvenor/x", "al", "~/.local/share/Talvenor/x"},
      {"/home/al", "user al logged, also alpine and Sal", "al", "user al logged, also alpine and Sal"},
      {"/home/al", "/home/al/ and /home/alice", "al", "~/ and /home/alice"},
      {"/home/al", "/media/al/USB and /run/user/al", "al", "/media/~/USB and /run/user/~"},
      {"/home/al", "/media/al.backup/x and /srv/al-old", "al", "/media/al.backup/x and /srv/al-old"},
      {"/home/al", "al", "al", "al"},
      {"/home/app", "[com.talvenor.app:app] started from /home/app/bin", "app",
       "[com.talvenor.app:app] started from ~/bin"},
      {"/home/no", "Hotkey active: no, sounds: no\n/mnt/no/x", "no", "Hotkey active: no, sounds: no\n/mnt/~/x"},
      {"/home/al", "nothing", "", "nothing"},
  };
  for (const auto& c : cases) EXPECT_EQ(DiagnosticReport::redacted(c.input, c.home, c.user), c.expected) << c.input;
}

TEST(LogExcerpt, KeepsTheLast3000LinesOfTheDayInOrder) {
  testing::TempDir dir;
  const auto now = Clock::now();
  std::string rotated, current;
  for (int i = 0; i < 1500; ++i) rotated += logLine(now - 3h, "old " + std::to_string(i));
  for (int i = 0; i < 2000; ++i) current += logLine(now - 1h, "new " + std::to_string(i));
  testing::writeFile(dir / "talvenor.log.1", rotated);
  testing::writeFile(dir / "talvenor.log", current);
  const auto lines = collectLogEntries(dir / "talvenor.log", now);
  ASSERT_EQ(lines.size(), 3000u);
  EXPECT_NE(lines.front().find("old 500"), std::string::npos);
  EXPECT_NE(lines[999].find("old 1499"), std::string::npos);
  EXPECT_NE(lines.back().find("new 1999"), std::string::npos);
}

TEST(LogExcerpt, DayBoundaryEmptyAndUnreadableLogs) {
  testing::TempDir dir;
  const auto now = Clock::now();
  testing::writeFile(dir / "talvenor.log", logLine(now - 24h - 1s, "too old") + logLine(now - 23h, "kept") +
                                               "\n\n" + logLine(now, "last"));
  const auto lines = collectLogEntries(dir / "talvenor.log", now);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("kept"), std::string::npos);
  EXPECT_NE(lines[1].find("last"), std::string::npos);

  testing::writeFile(dir / "empty.log", "");
  EXPECT_TRUE(collectLogEntries(dir / "empty.log", now).empty());
  EXPECT_TRUE(collectLogEntries(dir / "missing.log", now).empty());
  std::filesystem::create_directories(dir / "folder.log");
  const auto unreadable = collectLogEntries(dir / "folder.log", now);
  ASSERT_EQ(unreadable.size(), 1u);
  EXPECT_EQ(unreadable[0].rfind("(log not available: ", 0), 0u);
}

TEST(CrashRecords, ListsTheFortnightNewestFirstAndExcerptsTheNewestRecord) {
  testing::TempDir dir;
  // Every age from the one reading of the clock, so that a record exactly
  // two weeks old lies exactly on the edge however long the test takes.
  const auto now = Clock::now();
  const auto fileNow = std::filesystem::file_time_type::clock::from_sys(now);
  auto put = [&](const std::string& name, std::chrono::seconds age, const std::string& content) {
    testing::writeFile(dir / name, content);
    std::filesystem::last_write_time(dir / name, fileNow - age);
  };
  std::string long1000;
  for (int i = 0; i < 1000; ++i) long1000 += (i % 10 == 0 ? std::string() : "line " + std::to_string(i)) + "\n";
  put("Talvenor-a.crash", 13 * 24h + 23h, long1000);
  put("Talvenor-b.txt", 1h, "newest, another kind\n");
  put("Talvenor-c.crash", 14 * 24h, "exactly two weeks\n");
  put("talvenor-d.crash", 2h, "lower case\n");
  const auto sections = crashReportSection(now, {dir.path(), dir / "missing"});
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[0].title, "Crash reports (14 days)");
  EXPECT_EQ(sections[0].lines, (std::vector<std::string>{"Talvenor-b.txt", "Talvenor-a.crash"}));
  EXPECT_EQ(sections[1].title, "Newest crash report: Talvenor-a.crash");
  ASSERT_EQ(sections[1].lines.size(), 400u);
  EXPECT_EQ(sections[1].lines[0], "");
  EXPECT_EQ(sections[1].lines[1], "line 1");
  EXPECT_EQ(sections[1].lines[399], "line 399");

  testing::TempDir none;
  EXPECT_TRUE(crashReportSection(now, {none.path()}).empty());
}

}  // namespace
}  // namespace talvenor
