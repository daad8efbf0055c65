// The diagnostic report with a full log: the log file at its rotation size
// of 8 MiB and its rotated copy beside it, every line of the last day, and
// a fortnight of crash records. What the user waits for between "View …"
// and the report (the target is 500 ms).
#include <benchmark/benchmark.h>

#include <ctime>
#include <filesystem>
#include <fstream>

#include "core/base/log.h"
#include "support/diagnostic_report.h"
#include "support/feedback_sender.h"

namespace talvenor {
namespace {

struct FullLog {
  std::filesystem::path folder;
  FullLog() {
    folder = std::filesystem::temp_directory_path() / ("talvenor-feedback-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "crashes");
    const auto now = std::chrono::system_clock::now();
    auto write = [&](const std::filesystem::path& file, std::chrono::seconds from) {
      std::ofstream out(file, std::ios::binary);
      std::size_t bytes = 0;
      for (int i = 0; bytes < Logger::kRotateBytes - 300; ++i) {
        LogRecord record{LogLevel::notice, now - from + std::chrono::milliseconds(i * 3), "com.talvenor.app", "app",
                         "dictation latency total=812ms stt=402ms llm=356ms llmUsed=true audio=6.4s thermal=nominal " +
                             std::to_string(i)};
        const std::string line = formatLogLine(record, 4242, 4243);
        out << line;
        bytes += line.size();
      }
    };
    write(folder / "talvenor.log.1", std::chrono::hours(20));
    write(folder / "talvenor.log", std::chrono::hours(10));
    for (int i = 0; i < 20; ++i) {
      std::ofstream out(folder / "crashes" / ("Talvenor-2026-12-0" + std::to_string(i % 9 + 1) + "-" +
                                              std::to_string(i) + ".crash"));
      out << "Talvenor crash record\nVersion: 0.1.0 (1)\nSignal: 11 (SIGSEGV)\nStack:\n";
      for (int f = 0; f < 64; ++f) out << "/home/alice/.local/bin/talvenor(+0x" << f * 4096 << ")[0x55d0c0001234]\n";
    }
  }
  ~FullLog() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }
};

void BM_ReportWithFullLog(benchmark::State& state) {
  static FullLog log;
  ReportFacts facts;
  facts.systemVersion = DiagnosticReport::systemVersion();
  const auto sections = DiagnosticReport::stateSections(facts);
  DiagnosticReport::Sources sources{log.folder / "talvenor.log", {log.folder / "crashes"}, "/home/alice", "alice"};
  std::size_t size = 0;
  for (auto _ : state) {
    const std::string report = DiagnosticReport::assemble(sections, sources, std::chrono::system_clock::now());
    size = report.size();
    benchmark::DoNotOptimize(report.data());
  }
  state.counters["report_bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_ReportWithFullLog)->Unit(benchmark::kMillisecond);

// The body of a send with the report attached, capped at 480,000 units.
void BM_CapLargeReport(benchmark::State& state) {
  const std::string report(900000, 'r');
  for (auto _ : state) benchmark::DoNotOptimize(FeedbackSender::capDiagnostics(report).size());
}
BENCHMARK(BM_CapLargeReport)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace talvenor
