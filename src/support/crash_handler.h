#pragma once
// A small record of a crash: on a fatal signal the handler writes the signal,
// the version, the time and the program's own stack to a new file
// "Talvenor-<date>-<time>-<pid>.crash" in the crash folder, then lets the
// signal take its earlier course. The handler only makes async-signal-safe
// calls: everything it needs is prepared when it is installed.
#include <filesystem>
#include <string>

namespace talvenor {

// "crashes" in the state folder.
std::filesystem::path crashRecordsFolder();

// Installs the handler for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT. The
// folder is made when the first record is written; its parent must exist.
// Calling it again replaces the folder and version. From then on every thread
// of the process gets a signal stack as it starts, those that libraries start
// included, so that a stack overflow anywhere still leaves its record.
void installCrashHandler(const std::filesystem::path& folder, const std::string& version);

}  // namespace talvenor
