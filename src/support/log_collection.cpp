/*
 * Gathers the recent log lines and crash records for the diagnostic report, both measured against
 * the same kind of reference time passed in by the caller. collectLogEntries runs one callback
 * through eachLineFromEnd, first over the log and then over its rotated copy; starting at the
 * newest end lets it stop at the first entry that is too old or once the limit is full. A
 * ReadFailure ends there as a line of text. crashReportSection filters files by name and age,
 * sorts them and excerpts one.
 */
#include "support/log_collection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <fstream>

#include "core/base/json_io.h"
#include "core/base/utf8.h"

namespace talvenor {
namespace {

// The log's time stamps are local "YYYY-MM-DD HH:MM:SS"; written the same
// way, the cut-off compares as text.
std::string localStamp(std::chrono::system_clock::time_point time) {
  const std::time_t t = std::chrono::system_clock::to_time_t(time);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &tm);
  return buffer;
}

// Checks only the shape of the first 19 characters, not the ranges, so "2024-99-99 99:99:99"
// passes too. The shape is what tells the start of an entry from a line that continues one.
bool hasStamp(std::string_view line) {
  if (line.size() < 19) return false;
  for (std::size_t i = 0; i < 19; ++i) {
    const char c = line[i];
    const bool digit = c >= '0' && c <= '9';
    if (i == 4 || i == 7) { if (c != '-') return false; }
    else if (i == 10) { if (c != ' ') return false; }
    else if (i == 13 || i == 16) { if (c != ':') return false; }
    else if (!digit) return false;
  }
  return true;
}

// Reads the file backwards in blocks, handing its non-empty lines to `take`
// from the last to the first, until `take` returns false. Throws with errno
// set in the message when the file cannot be read.
struct ReadFailure { int error; };

// Returns true when the file was read to its start and false when `take` stopped it. A missing
// file counts as read, so the caller goes on to the next one.
template <class Take>
bool eachLineFromEnd(const std::filesystem::path& file, Take take) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    throw ReadFailure{errno};
  }
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    throw ReadFailure{error};
  }
  constexpr off_t kBlock = 256 * 1024;
  off_t end = st.st_size;
  std::string carry;  // the start of a line whose beginning is in an earlier block
  bool going = true;
  while (end > 0 && going) {
    const off_t start = std::max<off_t>(0, end - kBlock);
    std::string block(static_cast<std::size_t>(end - start), '\0');
    std::size_t got = 0;
    while (got < block.size()) {
      const ssize_t n = ::pread(fd, block.data() + got, block.size() - got, start + static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int error = errno;
        ::close(fd);
        throw ReadFailure{error};
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    block.resize(got);
    block += carry;
    std::size_t lineEnd = block.size();
    for (;;) {
      // The test for 0 matters when the block begins with a line break: lineEnd - 1 would wrap to
      // the largest value and rfind would search the whole block again.
      const std::size_t newline = lineEnd == 0 ? std::string::npos : block.rfind('\n', lineEnd - 1);
      if (newline == std::string::npos) break;
      if (newline + 1 < lineEnd && !take(std::string_view(block).substr(newline + 1, lineEnd - newline - 1))) {
        going = false;
        break;
      }
      lineEnd = newline;
    }
    // What precedes the first line break may have begun in the block before, so it is joined to
    // that one. With "ab\ncd\n" split into "ab\nc" and "d\n", "d" is carried and completed to
    // "cd", and "ab" is handed over after the loop.
    carry = block.substr(0, lineEnd);
    end = start;
  }
  if (going && !carry.empty()) going = take(carry);
  ::close(fd);
  return going;
}

std::string extensionOf(const std::filesystem::path& path) {
  std::string ext = path.extension().string();
  if (!ext.empty() && ext.front() == '.') ext.erase(0, 1);
  return ext;
}

}  // namespace

std::vector<std::string> collectLogEntries(const std::filesystem::path& logFile,
                                           std::chrono::system_clock::time_point now) {
  const std::string cutoff = localStamp(now - kLogWindow);
  std::deque<std::string> lines;
  // A line without a stamp of its own goes with the entry before it, so a
  // run of such lines waits until that entry is seen.
  std::vector<std::string> waiting;
  auto take = [&](std::string_view line) {
    if (!hasStamp(line)) {
      waiting.emplace_back(line);
      return true;
    }
    // An entry stamped exactly at the cut-off is kept. Stopping here also leaves out the waiting
    // lines, since they belong to this older entry.
    if (line.substr(0, 19) < cutoff) return false;
    // The waiting lines are held newest first, and push_front turns them back into file order: for
    // an entry A followed by b and c, the arrivals c, b, A end up as A, b, c. When the limit is
    // reached midway, the entry's last lines are the ones kept.
    for (auto it = waiting.begin(); it != waiting.end() && lines.size() < kLogLineLimit; ++it)
      lines.push_front(wellFormedUtf8(*it));
    waiting.clear();
    if (lines.size() >= kLogLineLimit) return false;
    lines.push_front(wellFormedUtf8(line));
    return lines.size() < kLogLineLimit;
  };
  try {
    std::filesystem::path rotated = logFile;
    rotated += ".1";
    // The waiting lines carry over from one file to the next, so unstamped lines at the top of the
    // log join the last entry of the rotated copy.
    if (eachLineFromEnd(logFile, take)) eachLineFromEnd(rotated, take);
  } catch (const ReadFailure& failure) {
    return {"(log not available: " + std::string(std::strerror(failure.error)) + ")"};
  }
  return {lines.begin(), lines.end()};
}

std::vector<DiagnosticReport::Section> crashReportSection(std::chrono::system_clock::time_point now,
                                                          const std::vector<std::filesystem::path>& folders) {
  struct Candidate {
    std::filesystem::path path;
    std::filesystem::file_time_type modified;
  };
  std::vector<Candidate> candidates;
  // `now` itself on the file clock: reading the clocks again would move the
  // fortnight's edge by the time between the readings.
  const auto fileNow = std::filesystem::file_time_type::clock::from_sys(now);
  for (const auto& folder : folders) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec) continue;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const auto name = it->path().filename().string();
      if (name.rfind("Talvenor", 0) != 0) continue;
      std::error_code timeError;
      const auto modified = std::filesystem::last_write_time(it->path(), timeError);
      if (timeError) continue;
      // A record exactly 14 days old is left out, while one dated after `now` has a negative age
      // and stays in.
      if (fileNow - modified >= kCrashRecordAge) continue;
      candidates.push_back({it->path(), modified});
    }
  }
  if (candidates.empty()) return {};
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.modified > b.modified; });

  DiagnosticReport::Section list{"Crash reports (14 days)", {}};
  for (const auto& candidate : candidates) list.lines.push_back(candidate.path.filename().string());

  // The candidates are sorted newest first, so the first match is the newest "crash" file, even
  // when a file with another extension is newer. Without a match the newest candidate is used.
  auto chosen = std::find_if(candidates.begin(), candidates.end(),
                             [](const Candidate& c) { return extensionOf(c.path) == "crash"; });
  if (chosen == candidates.end()) chosen = candidates.begin();
  const auto content = readWholeFile(chosen->path);
  if (!content) return {list};
  DiagnosticReport::Section excerpt{"Newest crash report: " + chosen->path.filename().string(), {}};
  const std::string text = wellFormedUtf8(*content);
  std::size_t from = 0;
  // The offset may equal the size, so a text that ends in a line break yields a last empty line:
  // "a\nb\n" gives "a", "b" and "".
  while (excerpt.lines.size() < kCrashExcerptLines && from <= text.size()) {
    const std::size_t newline = text.find('\n', from);
    if (newline == std::string::npos) {
      excerpt.lines.push_back(text.substr(from));
      break;
    }
    excerpt.lines.push_back(text.substr(from, newline - from));
    from = newline + 1;
  }
  return {list, excerpt};
}

}  // namespace talvenor
