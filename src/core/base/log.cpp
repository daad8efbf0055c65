#include "core/base/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <ctime>

#include "core/base/paths.h"

namespace talvenor {

std::string_view logLevelTag(LogLevel level) {
  switch (level) {
    case LogLevel::debug: return "Db";
    case LogLevel::info: return "I ";
    case LogLevel::notice: return "Df";
    case LogLevel::error: return "E ";
    case LogLevel::fault: return "F ";
  }
  return "Df";
}

namespace {

struct Spec {
  bool isPublic = false;
  bool isPrivate = false;
  bool isBool = false;
  std::string printf;  // the conversion without modifiers, e.g. "%5.1f"
  char conversion = 0;
};

// Parses "%{mods}flags width .prec length conv" starting at format[i] == '%'.
// Returns the index after the conversion, or npos when it is not a placeholder.
size_t parseSpec(std::string_view f, size_t i, Spec& s) {
  size_t j = i + 1;
  if (j < f.size() && f[j] == '{') {
    size_t close = f.find('}', j);
    if (close == std::string_view::npos) return std::string_view::npos;
    std::string_view mods = f.substr(j + 1, close - j - 1);
    size_t start = 0;
    while (start <= mods.size()) {
      size_t comma = mods.find(',', start);
      std::string_view m = mods.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
      while (!m.empty() && m.front() == ' ') m.remove_prefix(1);
      while (!m.empty() && m.back() == ' ') m.remove_suffix(1);
      if (m == "public") s.isPublic = true;
      else if (m == "private" || m == "sensitive") s.isPrivate = true;
      else if (m == "bool" || m == "BOOL") s.isBool = true;
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    j = close + 1;
  }
  s.printf.assign(1, '%');
  while (j < f.size() && std::string_view("-+ #0").find(f[j]) != std::string_view::npos) s.printf += f[j++];
  while (j < f.size() && (std::isdigit(static_cast<unsigned char>(f[j])) || f[j] == '.')) s.printf += f[j++];
  while (j < f.size() && std::string_view("hlLqjzt").find(f[j]) != std::string_view::npos) ++j;  // length: taken from the argument
  if (j >= f.size()) return std::string_view::npos;
  char c = f[j];
  if (std::string_view("diouxXeEfFgGaAcs@p").find(c) == std::string_view::npos) return std::string_view::npos;
  s.conversion = c;
  return j + 1;
}

std::string formatNumber(const Spec& s, const LogArg& arg) {
  char buf[128];
  char c = s.conversion;
  auto asDouble = [&]() -> double {
    if (auto* d = std::get_if<double>(&arg)) return *d;
    if (auto* i = std::get_if<std::int64_t>(&arg)) return static_cast<double>(*i);
    if (auto* u = std::get_if<std::uint64_t>(&arg)) return static_cast<double>(*u);
    if (auto* b = std::get_if<bool>(&arg)) return *b ? 1.0 : 0.0;
    return 0.0;
  };
  if (std::string_view("eEfFgGaA").find(c) != std::string_view::npos) {
    std::snprintf(buf, sizeof buf, (s.printf + c).c_str(), asDouble());
    return buf;
  }
  bool isUnsigned = std::string_view("ouxX").find(c) != std::string_view::npos;
  if (isUnsigned) {
    std::uint64_t v = 0;
    if (auto* u = std::get_if<std::uint64_t>(&arg)) v = *u;
    else if (auto* i = std::get_if<std::int64_t>(&arg)) v = static_cast<std::uint64_t>(*i);
    else if (auto* b = std::get_if<bool>(&arg)) v = *b;
    else if (auto* d = std::get_if<double>(&arg)) v = static_cast<std::uint64_t>(*d);
    std::snprintf(buf, sizeof buf, (s.printf + "ll" + c).c_str(), static_cast<unsigned long long>(v));
    return buf;
  }
  std::int64_t v = 0;
  if (auto* i = std::get_if<std::int64_t>(&arg)) v = *i;
  else if (auto* u = std::get_if<std::uint64_t>(&arg)) v = static_cast<std::int64_t>(*u);
  else if (auto* b = std::get_if<bool>(&arg)) v = *b;
  else if (auto* d = std::get_if<double>(&arg)) v = static_cast<std::int64_t>(*d);
  std::snprintf(buf, sizeof buf, (s.printf + "lld").c_str(), static_cast<long long>(v));
  return buf;
}

std::string formatArg(const Spec& s, const LogArg& arg) {
  if (s.isBool) {
    bool b = false;
    if (auto* pb = std::get_if<bool>(&arg)) b = *pb;
    else if (auto* i = std::get_if<std::int64_t>(&arg)) b = *i != 0;
    else if (auto* u = std::get_if<std::uint64_t>(&arg)) b = *u != 0;
    else if (auto* d = std::get_if<double>(&arg)) b = *d != 0;
    else if (auto* str = std::get_if<std::string>(&arg)) b = !str->empty();
    return b ? "true" : "false";
  }
  bool textual = s.conversion == 's' || s.conversion == '@' || s.conversion == 'c';
  if (auto* str = std::get_if<std::string>(&arg)) {
    if (!s.isPublic) return "<private>";
    return *str;
  }
  if (textual) {
    // A number given for a string placeholder: show it as a number.
    Spec n = s;
    n.conversion = std::holds_alternative<double>(arg) ? 'g' : 'd';
    n.printf.assign(1, '%');
    if (auto* b = std::get_if<bool>(&arg)) return *b ? "true" : "false";
    return s.isPublic ? formatNumber(n, arg) : "<private>";
  }
  // Scalars are shown unless marked private, as in the system log.
  if (s.isPrivate) return "<private>";
  return formatNumber(s, arg);
}

long currentThreadId() { return static_cast<long>(::syscall(SYS_gettid)); }

}  // namespace

std::string formatLogMessage(std::string_view format, const std::vector<LogArg>& args) {
  std::string out;
  out.reserve(format.size() + 32);
  size_t next = 0;
  for (size_t i = 0; i < format.size();) {
    char ch = format[i];
    if (ch != '%') {
      out += ch;
      ++i;
      continue;
    }
    if (i + 1 < format.size() && format[i + 1] == '%') {
      out += '%';
      i += 2;
      continue;
    }
    Spec spec;
    size_t end = parseSpec(format, i, spec);
    if (end == std::string_view::npos) {
      out += ch;
      ++i;
      continue;
    }
    if (next < args.size()) out += formatArg(spec, args[next++]);
    else out += "<missing>";
    i = end;
  }
  return out;
}

std::string formatLogLine(const LogRecord& r, long pid, long tid) {
  using namespace std::chrono;
  auto t = system_clock::to_time_t(r.time);
  auto ms = duration_cast<milliseconds>(r.time.time_since_epoch()).count() % 1000;
  if (ms < 0) ms += 1000;
  std::tm tm{};
  localtime_r(&t, &tm);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &tm);
  char head[160];
  std::snprintf(head, sizeof head, "%s.%03d %.*s talvenor[%ld:%ld] ", stamp, static_cast<int>(ms),
                static_cast<int>(logLevelTag(r.level).size()), logLevelTag(r.level).data(), pid, tid);
  std::string line = head;
  line += '[';
  line += r.subsystem;
  line += ':';
  line += r.category;
  line += "] ";
  // One entry is one line: a line break inside a message would split it.
  for (char c : r.message) line += (c == '\n' || c == '\r') ? ' ' : c;
  line += '\n';
  return line;
}

Logger::Logger(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

void Logger::setFile(std::filesystem::path file) {
  std::lock_guard lock(mutex_);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  file_ = std::move(file);
  if (file_.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(file_.parent_path(), ec);
  fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

std::filesystem::path Logger::file() const {
  std::lock_guard lock(mutex_);
  return file_;
}

void Logger::setStandardError(bool on) {
  std::lock_guard lock(mutex_);
  stderr_ = on;
}

int Logger::addSink(Sink sink) {
  std::lock_guard lock(mutex_);
  int id = nextSinkId_++;
  sinks_.emplace_back(id, std::move(sink));
  return id;
}

void Logger::removeSink(int id) {
  std::lock_guard lock(mutex_);
  std::erase_if(sinks_, [id](const auto& p) { return p.first == id; });
}

void Logger::appendToFile(const std::string& line) {
  // Caller holds the lock.
  if (fd_ < 0) return;
  struct stat st{};
  if (::fstat(fd_, &st) == 0 && static_cast<std::uintmax_t>(st.st_size) + line.size() > kRotateBytes) {
    std::error_code ec;
    std::filesystem::path old = file_;
    old += ".1";
    std::filesystem::rename(file_, old, ec);
    ::close(fd_);
    fd_ = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
  }
  const char* p = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(fd_, p, left);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void Logger::write(LogLevel level, std::string message) {
  LogRecord record{level, std::chrono::system_clock::now(), subsystem_, category_, std::move(message)};
  std::vector<Sink> sinks;
  {
    std::lock_guard lock(mutex_);
    if (fd_ >= 0 || stderr_) {
      std::string line = formatLogLine(record, static_cast<long>(::getpid()), currentThreadId());
      if (level != LogLevel::debug) appendToFile(line);
      if (stderr_) std::fwrite(line.data(), 1, line.size(), stderr);
    }
    sinks.reserve(sinks_.size());
    for (auto& [id, sink] : sinks_) sinks.push_back(sink);
  }
  for (auto& sink : sinks) sink(record);
}

Logger& appLog() {
  static Logger* logger = [] {
    auto* l = new Logger("com.talvenor.app", "app");
    std::error_code ec;
    l->setFile(stateFolder() / "talvenor.log");
    l->setStandardError(::isatty(STDERR_FILENO) == 1);
    return l;
  }();
  return *logger;
}

}  // namespace talvenor
