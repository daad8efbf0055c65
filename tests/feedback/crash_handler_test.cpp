// The crash handler writes a small record and the program still ends as
// the signal says; the diagnostic report lists and excerpts the records.
#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/log_collection.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

std::vector<std::filesystem::path> records(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) found.push_back(entry.path());
  return found;
}

TEST(CrashHandler, WritesARecordForEachFatalSignal) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"abort", "Signal: 6 (SIGABRT)"}, {"segv", "Signal: 11 (SIGSEGV)"}, {"fpe", "Signal: 8 (SIGFPE)"}};
  for (const auto& [mode, signalLine] : cases) {
    testing::TempDir dir;
    auto environment = testing::currentEnvironment();
    // The sanitizer's own report of the fault would follow ours; it is not the subject here.
    environment["ASAN_OPTIONS"] = "handle_segv=0:handle_abort=0:allow_user_segv_handler=1";
    environment["UBSAN_OPTIONS"] = "handle_segv=0";
    const auto result = testing::ChildProcess::run({TALVENOR_CRASH_PROBE, (dir / "crashes").string(), mode},
                                                   {environment, std::nullopt, false});
    EXPECT_NE(result.status, 0) << mode;  // the crash still ends the program
    const auto found = records(dir / "crashes");
    ASSERT_EQ(found.size(), 1u) << mode;
    const std::string name = found[0].filename().string();
    EXPECT_EQ(name.rfind("Talvenor-", 0), 0u);
    EXPECT_EQ(found[0].extension(), ".crash");
    const std::string record = testing::readFile(found[0]);
    EXPECT_EQ(record.rfind("Talvenor crash record\nVersion: 9.9.9 (42)\nDate/Time: ", 0), 0u) << record;
    EXPECT_NE(record.find(signalLine), std::string::npos) << record;
    EXPECT_NE(record.find("Stack:\n"), std::string::npos);
    EXPECT_NE(record.find("talvenor-crash-probe"), std::string::npos) << record;  // its own frames

    const auto sections = crashReportSection(std::chrono::system_clock::now(), {dir / "crashes"});
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].lines, std::vector<std::string>{name});
    EXPECT_EQ(sections[1].title, "Newest crash report: " + name);
    EXPECT_EQ(sections[1].lines[0], "Talvenor crash record");
  }
}

// A stack overflow on a worker thread still leaves its record: the thread
// has a signal stack of its own. (The sanitizer's own per-thread signal
// stacks are switched off, as a release build has none.)
// The same on threads the program did not start itself: a library's own
// thread (started through libstdc++'s std::thread) and a bare pthread.
TEST(CrashHandler, AStackOverflowOnAWorkerThreadLeavesARecord) {
  for (const char* mode : {"worker-overflow", "library-thread-overflow", "pthread-overflow"}) {
    SCOPED_TRACE(mode);
    testing::TempDir dir;
    auto environment = testing::currentEnvironment();
    environment["ASAN_OPTIONS"] = "handle_segv=0:handle_abort=0:allow_user_segv_handler=1:use_sigaltstack=0";
    environment["UBSAN_OPTIONS"] = "handle_segv=0";
    const auto result = testing::ChildProcess::run({TALVENOR_CRASH_PROBE, (dir / "crashes").string(), mode},
                                                   {environment, std::nullopt, false});
    EXPECT_NE(result.status, 0);
    const auto found = records(dir / "crashes");
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(testing::readFile(found[0]).find("Signal: 11 (SIGSEGV)"), std::string::npos);
  }
}

}  // namespace
}  // namespace talvenor
