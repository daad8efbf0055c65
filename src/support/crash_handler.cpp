#include "support/crash_handler.h"

#include "core/base/signal_stack.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <vector>

#include "core/base/paths.h"

namespace talvenor {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kFrames = 64;

// Prepared at installation; the handler only reads them.
char folderText[4096];
char versionText[128];
struct sigaction earlier[sizeof kSignals / sizeof kSignals[0]];
bool installed = false;

// A fixed buffer filled without the C library's formatting.
struct Line {
  char text[512];
  std::size_t length = 0;
  void add(const char* s) {
    while (*s && length < sizeof text) text[length++] = *s++;
  }
  void addNumber(unsigned long long value, int width = 0) {
    char digits[24];
    int n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value && n < 24);
    while (n < width && n < 24) digits[n++] = '0';
    while (n > 0 && length < sizeof text) text[length++] = digits[--n];
  }
  // Year, month, day, hour, minute and second with the given separators.
  void addStamp(long long year, unsigned month, unsigned day, long long secondOfDay, const char* dateSeparator,
                const char* dateTimeSeparator, const char* timeSeparator) {
    addNumber(static_cast<unsigned long long>(year), 4);
    add(dateSeparator);
    addNumber(month, 2);
    add(dateSeparator);
    addNumber(day, 2);
    add(dateTimeSeparator);
    addNumber(static_cast<unsigned long long>(secondOfDay / 3600), 2);
    add(timeSeparator);
    addNumber(static_cast<unsigned long long>(secondOfDay / 60 % 60), 2);
    add(timeSeparator);
    addNumber(static_cast<unsigned long long>(secondOfDay % 60), 2);
  }
  void addHex(unsigned long long value) {
    add("0x");
    char digits[17];
    int n = 0;
    do {
      digits[n++] = "0123456789abcdef"[value & 15];
      value >>= 4;
    } while (value && n < 16);
    while (n > 0 && length < sizeof text) text[length++] = digits[--n];
  }
};

void writeAll(int fd, const char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    length -= static_cast<std::size_t>(n);
  }
}

const char* signalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
  }
  return "signal";
}

// The civil date of a day count since 1970-01-01 (Howard Hinnant's method).
void civilFromDays(long long days, long long& year, unsigned& month, unsigned& day) {
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<long long>(yoe) + era * 400 + (month <= 2);
}

void onFatalSignal(int signal, siginfo_t* info, void*) {
  const int savedErrno = errno;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const long long seconds = now.tv_sec;
  long long year;
  unsigned month, day;
  civilFromDays(seconds / 86400, year, month, day);
  const long long secondOfDay = seconds % 86400;

  Line path;
  path.add(folderText);
  path.add("/Talvenor-");
  path.addStamp(year, month, day, secondOfDay, "-", "-", "");
  path.add("-");
  path.addNumber(static_cast<unsigned long long>(::getpid()));
  path.add(".crash");
  if (path.length < sizeof path.text) {
    path.text[path.length] = '\0';
    // Made only when a record is written (mkdir is async-signal-safe); the
    // state folder above it holds the log and exists by then.
    ::mkdir(folderText, 0700);
    const int fd = ::open(path.text, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      Line head;
      head.add("Talvenor crash record\nVersion: ");
      head.add(versionText);
      head.add("\nDate/Time: ");
      head.addStamp(year, month, day, secondOfDay, "-", "T", ":");
      head.add("Z\nSignal: ");
      head.addNumber(static_cast<unsigned long long>(signal));
      head.add(" (");
      head.add(signalName(signal));
      head.add(")\n");
      if (info && (signal == SIGSEGV || signal == SIGBUS || signal == SIGILL || signal == SIGFPE)) {
        head.add("Address: ");
        head.addHex(reinterpret_cast<unsigned long long>(info->si_addr));
        head.add("\n");
      }
      head.add("Stack:\n");
      writeAll(fd, head.text, head.length);
      void* frames[kFrames];
      const int count = ::backtrace(frames, kFrames);
      ::backtrace_symbols_fd(frames, count, fd);
      ::close(fd);
    }
  }
  // The signal then takes the course it had before: the earlier handler, or
  // the default end with its core dump.
  for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i) {
    if (kSignals[i] == signal) ::sigaction(signal, &earlier[i], nullptr);
  }
  errno = savedErrno;
  ::raise(signal);
}

// Threads that libraries start (the sound server's, GLib's, Qt's own) get a
// signal stack too: without one a stack overflow there ends the program
// before the handler can run. Every pthread_create of the process comes
// here first once the handler is installed.
std::atomic<bool> coverAllThreads{false};

using ThreadCreate = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

ThreadCreate nextThreadCreate() {
  static const ThreadCreate next = reinterpret_cast<ThreadCreate>(::dlsym(RTLD_NEXT, "pthread_create"));
  return next;
}

struct ThreadStart {
  void* (*routine)(void*);
  void* argument;
};

void* startWithSignalStack(void* data) {
  const ThreadStart start = *static_cast<ThreadStart*>(data);
  delete static_cast<ThreadStart*>(data);
  useOwnSignalStack();
  return start.routine(start.argument);
}

void copyInto(char* target, std::size_t size, const std::string& text) {
  const std::size_t n = std::min(size - 1, text.size());
  std::memcpy(target, text.data(), n);
  target[n] = '\0';
}

}  // namespace

std::filesystem::path crashRecordsFolder() { return stateFolder() / "crashes"; }

void installCrashHandler(const std::filesystem::path& folder, const std::string& version) {
  copyInto(folderText, sizeof folderText, folder.string());
  copyInto(versionText, sizeof versionText, version);
  if (installed) return;
  installed = true;
  // backtrace loads its unwinder on first use, which may allocate: done
  // here, not in the handler.
  void* frames[2];
  ::backtrace(frames, 2);
  // A stack of its own, so that a stack overflow still writes its record;
  // the program's worker threads take one each as they start.
  useOwnSignalStack();
  nextThreadCreate();
  coverAllThreads = true;
  struct sigaction action{};
  action.sa_sigaction = &onFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
    ::sigaction(kSignals[i], &action, &earlier[i]);
}

}  // namespace talvenor

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
                              void* argument) noexcept {
  const talvenor::ThreadCreate next = talvenor::nextThreadCreate();
  if (!next) return EAGAIN;
  if (!talvenor::coverAllThreads.load()) return next(thread, attributes, routine, argument);
  auto* start = new (std::nothrow) talvenor::ThreadStart{routine, argument};
  if (!start) return next(thread, attributes, routine, argument);
  const int result = next(thread, attributes, &talvenor::startWithSignalStack, start);
  if (result != 0) delete start;
  return result;
}
