#pragma once
// The log entries and crash records behind the diagnostic report: the last
// 24 hours of the program's own log file and its crash records of the last
// 14 days, listed with the newest one excerpted.
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "support/diagnostic_report.h"

namespace talvenor {

inline constexpr std::size_t kLogLineLimit = 3000;
inline constexpr std::chrono::hours kLogWindow{24};
inline constexpr std::chrono::seconds kCrashRecordAge{1'209'600};
inline constexpr std::size_t kCrashExcerptLines = 400;

// The lines of the log file (and before them its rotated copy "<file>.1")
// written in the 24 hours before `now`, the last 3,000 at most, in file
// order. A log that cannot be read gives one line "(log not available: …)".
std::vector<std::string> collectLogEntries(const std::filesystem::path& logFile,
                                           std::chrono::system_clock::time_point now);

// None, one ("Crash reports (14 days)") or two sections (with "Newest crash
// report: " and the first 400 lines of the newest record).
std::vector<DiagnosticReport::Section> crashReportSection(std::chrono::system_clock::time_point now,
                                                          const std::vector<std::filesystem::path>& folders);

}  // namespace talvenor
