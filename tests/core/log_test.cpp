/*
 * Checks how a log message gets from a format and its arguments to a line of text.
 * formatLogMessage fills the placeholders and hides private values, formatLogLine puts time, level
 * and source in front, and a Logger passes messages on to sinks and an optional file. The tests
 * take the formatting steps one by one, then follow whole messages through appLog and through a
 * logger with its own file.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "core/base/log.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

struct FormatCase {
  const char* format;
  std::vector<LogArg> args;
  const char* expected;
};

TEST(LogFormat, FillsPlaceholdersAsTheSystemLogDoes) {
  // Text without a marking is private while a number is public, so %s hides its value and %ld
  // prints it; a marking of public or private overrides either. A placeholder with no argument
  // left gives <missing>, and %% uses up none. The largest unsigned 64-bit value is a row because
  // it would turn negative if handled as signed.
  const FormatCase cases[] = {
      {"launch Talvenor %{public}s (%{public}s)", {std::string("0.1.0"), std::string("1")}, "launch Talvenor 0.1.0 (1)"},
      {"took %{public}ld ms", {std::int64_t{42}}, "took 42 ms"},
      {"sound %{bool,public}d", {true}, "sound true"},
      {"sound %{bool,public}d", {false}, "sound false"},
      {"level %{public}.1f dB", {-12.34}, "level -12.3 dB"},
      {"secret %s kept", {std::string("hunter2")}, "secret <private> kept"},
      {"secret %{private}s kept", {std::string("hunter2")}, "secret <private> kept"},
      {"count %ld", {std::int64_t{7}}, "count 7"},
      {"count %{private}ld", {std::int64_t{7}}, "count <private>"},
      {"unsigned %{public}lu", {std::uint64_t{18446744073709551615ull}}, "unsigned 18446744073709551615"},
      {"100%% done", {}, "100% done"},
      {"missing %{public}s", {}, "missing <missing>"},
      {"%{public}s/%{public}s", {std::string("a"), std::string("b")}, "a/b"},
      {"ratio %{public}d%%", {std::int64_t{50}}, "ratio 50%"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatLogMessage(c.format, c.args), c.expected) << c.format;
}

TEST(LogFormat, LineCarriesLevelSubsystemCategoryAndOneLine) {
  LogRecord r{LogLevel::error, std::chrono::system_clock::now(), "com.talvenor.app", "app", "write failed\nsecond"};
  std::string line = formatLogLine(r, 12, 34);
  EXPECT_NE(line.find(" E  talvenor[12:34] [com.talvenor.app:app] write failed second\n"), std::string::npos) << line;
  EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
  // The time varies, so only its shape is checked: index 4 is the dash after a four-digit year,
  // index 19 the dot after ten characters of date, a separator and eight of time.
  EXPECT_EQ(line[4], '-');
  EXPECT_EQ(line[19], '.');
}

TEST(LogLevels, TagsFollowTheCompactStyle) {
  // Tags are two characters wide, single letters being padded with a space, so the text behind
  // them starts in the same column.
  EXPECT_EQ(logLevelTag(LogLevel::notice), "Df");
  EXPECT_EQ(logLevelTag(LogLevel::debug), "Db");
  EXPECT_EQ(logLevelTag(LogLevel::info), "I ");
  EXPECT_EQ(logLevelTag(LogLevel::error), "E ");
  EXPECT_EQ(logLevelTag(LogLevel::fault), "F ");
}

TEST(AppLog, UsesTheProgramSubsystemAndReachesSinksWithLevels) {
  testing::LogCapture capture;
  appLog().notice("permissions [%{public}s]", std::string("launch"));
  appLog().error("store %{public}s failed", std::string("history"));
  appLog().debug("key %{public}ld", 61);
  EXPECT_EQ(appLog().subsystem(), "com.talvenor.app");
  EXPECT_EQ(appLog().category(), "app");
  EXPECT_EQ(capture.messages(LogLevel::notice), std::vector<std::string>{"permissions [launch]"});
  EXPECT_EQ(capture.messages(LogLevel::error), std::vector<std::string>{"store history failed"});
  EXPECT_EQ(capture.messages(LogLevel::debug), std::vector<std::string>{"key 61"});
}

TEST(LoggerFile, KeepsEveryLevelButDebugInTheFile) {
  testing::TempDir dir;
  Logger logger("com.talvenor.app", "app");
  // The folder state is not there yet in the new directory, so it has to be made along with the
  // file.
  logger.setFile(dir / "state" / "talvenor.log");
  logger.notice("one %{public}s", std::string("a"));
  logger.debug("two");
  logger.error("three");
  logger.info("four");
  logger.setFile({});
  std::string text = testing::readFile(dir / "state" / "talvenor.log");
  EXPECT_NE(text.find(" Df talvenor["), std::string::npos);
  EXPECT_NE(text.find("[com.talvenor.app:app] one a\n"), std::string::npos);
  EXPECT_EQ(text.find("two"), std::string::npos);
  EXPECT_NE(text.find(" E  talvenor["), std::string::npos);
  EXPECT_NE(text.find("] four\n"), std::string::npos);
  // Three lines for four calls, as the debug one is left out.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 3);
}

}  // namespace
}  // namespace talvenor
