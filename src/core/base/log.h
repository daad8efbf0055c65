#pragma once
// The one application log. Messages use the placeholder forms of the system
// log ("%{public}s", "%{public}ld", "%{bool,public}d"); a string placeholder
// that is not marked public is written as "<private>", so a secret passed by
// mistake never reaches the log file.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace talvenor {

enum class LogLevel { debug, info, notice, error, fault };

// Two-letter level tags of the compact log style ("Df" is the default level).
std::string_view logLevelTag(LogLevel level);

using LogArg = std::variant<std::int64_t, std::uint64_t, double, bool, std::string>;

// Fills the placeholders of a system-log format with the arguments.
std::string formatLogMessage(std::string_view format, const std::vector<LogArg>& args);

struct LogRecord {
  LogLevel level;
  std::chrono::system_clock::time_point time;
  std::string subsystem;
  std::string category;
  std::string message;
};

// One line of the log file: "2026-12-16 05:52:29.123 Df talvenor[pid:tid] [subsystem:category] message".
std::string formatLogLine(const LogRecord& record, long pid, long tid);

class Logger {
 public:
  Logger(std::string subsystem, std::string category);

  template <class... A>
  void log(LogLevel level, std::string_view format, const A&... args) {
    write(level, formatLogMessage(format, {toArg(args)...}));
  }
  template <class... A> void debug(std::string_view f, const A&... a) { log(LogLevel::debug, f, a...); }
  template <class... A> void info(std::string_view f, const A&... a) { log(LogLevel::info, f, a...); }
  template <class... A> void notice(std::string_view f, const A&... a) { log(LogLevel::notice, f, a...); }
  template <class... A> void error(std::string_view f, const A&... a) { log(LogLevel::error, f, a...); }
  template <class... A> void fault(std::string_view f, const A&... a) { log(LogLevel::fault, f, a...); }

  void write(LogLevel level, std::string message);

  const std::string& subsystem() const { return subsystem_; }
  const std::string& category() const { return category_; }

  // Log file; empty turns the file off. Debug entries are not kept in the
  // file, as the system log keeps them only in memory.
  void setFile(std::filesystem::path file);
  std::filesystem::path file() const;
  void setStandardError(bool on);

  using Sink = std::function<void(const LogRecord&)>;
  int addSink(Sink sink);
  void removeSink(int id);

  static constexpr std::uintmax_t kRotateBytes = 8u * 1024u * 1024u;

 private:
  template <class T>
  static LogArg toArg(const T& v) {
    if constexpr (std::is_same_v<T, bool>) return v;
    else if constexpr (std::is_floating_point_v<T>) return static_cast<double>(v);
    else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) return static_cast<std::int64_t>(v);
    else if constexpr (std::is_integral_v<T>) return static_cast<std::uint64_t>(v);
    else if constexpr (std::is_enum_v<T>) return static_cast<std::int64_t>(v);
    else return std::string(std::string_view(v));
  }
  void appendToFile(const std::string& line);

  std::string subsystem_;
  std::string category_;
  mutable std::mutex mutex_;
  std::filesystem::path file_;
  int fd_ = -1;
  bool stderr_ = false;
  int nextSinkId_ = 1;
  std::vector<std::pair<int, Sink>> sinks_;
};

// The process-wide logger: subsystem "com.talvenor.app", category "app". On
// first use it writes to the log file in the state folder, and to standard
// error when that is a terminal.
Logger& appLog();

}  // namespace talvenor
