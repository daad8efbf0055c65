// Helper programs: arguments reach them unchanged and never pass a shell,
// and the time and output limits stop a child that runs or prints too much.
#include "platform/process/process_runner.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_home.h"

namespace talvenor {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

ProcessRequest request(std::vector<std::string> arguments) {
  ProcessRequest r;
  r.program = "/bin/sh";
  r.arguments = std::move(arguments);
  return r;
}

TEST(ProcessRunner, ArgumentsArriveAsTheyAreWithoutAShell) {
  TempDir dir;
  const std::string marker = (dir / "marker").string();
  // Each argument is printed between brackets; the text that a shell would
  // run as a command substitution stays text.
  auto r = request({"-c", "for a in \"$@\"; do printf '[%s]' \"$a\"; done", "sh", "two words", "$(touch " + marker + ")",
                    "'quoted'", "Grüße"});
  auto result = runProcess(r);
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.exitStatus, 0);
  EXPECT_EQ(result.output, "[two words][$(touch " + marker + ")]['quoted'][Grüße]");
  EXPECT_FALSE(fs::exists(marker));
}

TEST(ProcessRunner, ExitStatusAndEnvironment) {
  auto failing = runProcess(request({"-c", "echo out; echo err >&2; exit 3"}));
  EXPECT_EQ(failing.exitStatus, 3);
  EXPECT_EQ(failing.output, "out\n");  // standard error is not collected

  auto r = request({"-c", "printf '%s|%s' \"$ONLY\" \"$HOME\""});
  r.environment = std::vector<std::string>{"ONLY=this"};
  EXPECT_EQ(runProcess(r).output, "this|");
}

TEST(ProcessRunner, RefusesARelativeOrMissingProgram) {
  ProcessRequest relative;
  relative.program = "sh";
  EXPECT_FALSE(runProcess(relative).started);
  ProcessRequest missing;
  missing.program = "/nonexistent/tool";
  EXPECT_FALSE(runProcess(missing).started);
}

TEST(ProcessRunner, TimeLimitStopsTheChildAndWhatItStarted) {
  TempDir dir;
  const std::string late = (dir / "late").string();
  // The grandchild would write the file after the limit unless the whole
  // process group is stopped.
  auto r = request({"-c", "(sleep 2; touch " + late + ") & sleep 30"});
  r.timeLimit = std::chrono::milliseconds(300);
  auto result = runProcess(r);
  EXPECT_TRUE(result.timedOut);
  EXPECT_FALSE(result.exitStatus.has_value());

  // A child that closes its output but goes on running is stopped too.
  auto quiet = request({"-c", "exec >/dev/null; sleep 30"});
  quiet.timeLimit = std::chrono::milliseconds(300);
  EXPECT_TRUE(runProcess(quiet).timedOut);
  ::sleep(3);
  EXPECT_FALSE(fs::exists(late));
}

TEST(ProcessRunner, ACancelledRunStops) {
  std::atomic<bool> cancel{true};
  auto r = request({"-c", "sleep 30"});
  r.cancel = &cancel;
  auto result = runProcess(r);
  EXPECT_TRUE(result.started);
  EXPECT_TRUE(result.timedOut);
  EXPECT_FALSE(result.exitStatus.has_value());
}

TEST(ProcessRunner, OutputLimitKeepsTheFirstBytes) {
  auto r = request({"-c", "while :; do printf 0123456789; done"});
  r.outputLimit = 25;
  auto result = runProcess(r);
  EXPECT_TRUE(result.outputTruncated);
  EXPECT_EQ(result.output, "0123456789012345678901234");

  auto exact = request({"-c", "printf 0123456789"});
  exact.outputLimit = 10;
  auto fits = runProcess(exact);
  EXPECT_FALSE(fits.outputTruncated);
  EXPECT_EQ(fits.exitStatus, 0);
  EXPECT_EQ(fits.output, "0123456789");
}

}  // namespace
}  // namespace talvenor
