#include "core/base/json_io.h"
#include "core/base/unfinished_writes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <random>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/base/localization.h"
#include "core/base/log.h"
#include "core/base/utf8.h"

namespace talvenor {
namespace {

void appendStringImpl(std::string& out, std::string_view raw, const JsonFormat& f) {
  // Ill-formed bytes would make the whole file unreadable: write U+FFFD.
  std::string repaired;
  if (!isWellFormedUtf8(raw)) repaired = wellFormedUtf8(raw);
  const std::string_view s = repaired.empty() ? raw : std::string_view(repaired);
  out += '"';
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      out += static_cast<char>(c);
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += f.withoutEscapingSlashes ? "/" : "\\/"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
}

void appendDoubleImpl(std::string& out, double d) {
  if (!std::isfinite(d)) {  // not representable in JSON
    out += "null";
    return;
  }
  if (d == std::floor(d) && std::fabs(d) < 9007199254740992.0) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, static_cast<long long>(d));
    out.append(buf, r.ptr);
    if (d == 0 && std::signbit(d)) out.insert(out.end() - 1, '-');
    return;
  }
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  out.append(buf, r.ptr);
}

void newline(std::string& out, const JsonFormat& f, int depth) {
  if (!f.prettyPrinted) return;
  out += '\n';
  out.append(static_cast<size_t>(depth) * 2, ' ');
}

template <class J>
void encode(std::string& out, const J& v, const JsonFormat& f, int depth) {
  switch (v.type()) {
    case nlohmann::json::value_t::null: out += "null"; break;
    case nlohmann::json::value_t::boolean: out += v.template get<bool>() ? "true" : "false"; break;
    case nlohmann::json::value_t::number_integer: out += std::to_string(v.template get<std::int64_t>()); break;
    case nlohmann::json::value_t::number_unsigned: out += std::to_string(v.template get<std::uint64_t>()); break;
    case nlohmann::json::value_t::number_float: appendDoubleImpl(out, v.template get<double>()); break;
    case nlohmann::json::value_t::string: appendStringImpl(out, v.template get_ref<const std::string&>(), f); break;
    case nlohmann::json::value_t::array: {
      if (v.empty()) {
        out += "[]";
        break;
      }
      out += '[';
      bool first = true;
      for (const auto& e : v) {
        if (!first) out += ',';
        first = false;
        newline(out, f, depth + 1);
        encode(out, e, f, depth + 1);
      }
      newline(out, f, depth);
      out += ']';
      break;
    }
    case nlohmann::json::value_t::object: {
      if (v.empty()) {
        out += "{}";
        break;
      }
      std::vector<std::pair<const std::string*, const J*>> items;
      items.reserve(v.size());
      for (auto it = v.begin(); it != v.end(); ++it) items.emplace_back(&it.key(), &it.value());
      if (f.sortedKeys)
        std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
      out += '{';
      bool first = true;
      for (const auto& [k, val] : items) {
        if (!first) out += ',';
        first = false;
        newline(out, f, depth + 1);
        appendStringImpl(out, *k, f);
        out += f.prettyPrinted ? " : " : ":";
        encode(out, *val, f, depth + 1);
      }
      newline(out, f, depth);
      out += '}';
      break;
    }
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded: out += "null"; break;
  }
}

bool fsyncFolder(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

std::string keepAsideName(const std::filesystem::path& path) {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  return path.stem().string() + ".unreadable-" + stamp + path.extension().string();
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text, JsonFormat format) {
  appendStringImpl(out, text, format);
}

void appendJsonNumber(std::string& out, double value) { appendDoubleImpl(out, value); }

void appendJson(std::string& out, const Json& value, JsonFormat format, int depth) {
  encode(out, value, format, depth);
}

void appendJson(std::string& out, const OrderedJson& value, JsonFormat format, int depth) {
  encode(out, value, format, depth);
}

void appendJsonNewline(std::string& out, JsonFormat format, int depth) { newline(out, format, depth); }

std::string encodeJson(const Json& value, JsonFormat format) {
  std::string out;
  encode(out, value, format, 0);
  return out;
}

std::string encodeJson(const OrderedJson& value, JsonFormat format) {
  std::string out;
  encode(out, value, format, 0);
  return out;
}

namespace {

bool failWith(std::string* error, const std::string& what) {
  if (error) *error = what + ": " + std::strerror(errno);
  return false;
}

// Writes the bytes into the new temporary file `fd` at `temp`, flushes it and
// renames it over `path`; the temporary file is gone again on any failure
// (errno tells why, EXDEV when the two lie on different file systems).
bool finishAtomicWrite(int fd, const std::string& temp, const std::filesystem::path& path, std::string_view bytes,
                       std::string* error) {
  const auto abandon = [&](const std::string& what) {
    const int saved = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    errno = saved;
    return failWith(error, what);
  };
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon("cannot write " + path.string());
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Keep the permissions of the file being replaced.
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
  if (::fsync(fd) != 0) return abandon("cannot flush " + path.string());
  ::close(fd);
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int saved = errno;
    ::unlink(temp.c_str());
    errno = saved;
    return failWith(error, "cannot replace " + path.string());
  }
  std::filesystem::path folder = path.parent_path();
  fsyncFolder(folder.empty() ? std::filesystem::path(".") : folder);
  return true;
}

int makeTemporary(const std::filesystem::path& folder, const std::filesystem::path& path, std::string& name) {
  name = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
  name = buffer.data();
  return fd;
}

std::string randomLetters(std::size_t count) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += kAlphabet[random() % (sizeof kAlphabet - 1)];
  return out;
}

constexpr std::string_view kJournalPrefix = "unfinished-";
constexpr std::string_view kJournalSuffix = ".write";

}  // namespace

bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string* error,
                         int* errorNumber) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::string temp;
  const int fd = makeTemporary(folder, path, temp);
  const bool written =
      fd < 0 ? failWith(error, "cannot create a temporary file in " + folder.string())
             : finishAtomicWrite(fd, temp, path, bytes, error);
  // The failures above leave errno as the call that failed set it.
  if (!written && errorNumber) *errorNumber = errno;
  return written;
}

std::string saveFailureCause(int errorNumber, const std::string& reason) {
  switch (errorNumber) {
    case ENOSPC:
    case EDQUOT: return localized("the disk is full");
    case EACCES:
    case EPERM:
    case EROFS: return localized("the folder cannot be written");
    default: return reason;
  }
}

bool writeFileOutside(const std::filesystem::path& path, std::string_view bytes, const std::filesystem::path& ownFolder,
                      std::string* error) {
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  std::filesystem::create_directories(ownFolder, ec);
  struct stat own{}, target{};
  if (::stat(ownFolder.c_str(), &own) == 0 && ::stat(folder.c_str(), &target) == 0 && own.st_dev == target.st_dev) {
    // One file system: written in the program's folder, renamed into place.
    std::string temp;
    const int fd = makeTemporary(ownFolder, path, temp);
    if (fd >= 0) {
      if (finishAtomicWrite(fd, temp, path, bytes, error)) return true;
      if (errno != EXDEV) return false;
    }
  }
  // Another file system: beside the file, its name noted first in the
  // program's folder, so that the next start removes what a kill left.
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::string temp = (folder / ("." + path.filename().string() + ".tmp-" + randomLetters(6))).string();
    const std::filesystem::path journal =
        ownFolder / (std::string(kJournalPrefix) + randomLetters(12) + std::string(kJournalSuffix));
    if (!writeFileAtomically(journal, temp, error)) return false;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      const int saved = errno;
      std::filesystem::remove(journal, ec);
      errno = saved;
      if (saved == EEXIST) continue;
      return failWith(error, "cannot create a temporary file in " + folder.string());
    }
    const bool written = finishAtomicWrite(fd, temp, path, bytes, error);
    const int saved = errno;
    std::filesystem::remove(journal, ec);
    errno = saved;
    return written;
  }
  errno = EEXIST;
  return failWith(error, "cannot create a temporary file in " + folder.string());
}

namespace {

// "." + name + ".tmp-" + six characters of mkostemp's alphabet.
bool isOwnTemporaryName(const std::string& name) {
  constexpr std::string_view kMark = ".tmp-";
  if (name.size() < 1 + 1 + kMark.size() + 6 || name[0] != '.') return false;
  const std::size_t mark = name.size() - 6 - kMark.size();
  if (name.compare(mark, kMark.size(), kMark) != 0) return false;
  for (std::size_t i = name.size() - 6; i < name.size(); ++i) {
    const char c = name[i];
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  }
  return mark > 1;  // a name of the replaced file before the mark
}

// Removes the regular files (never links or folders) in `folder` whose
// names `ours` accepts; below it too when `recursive`, without following links.
template <class Ours>
std::size_t removeFilesNamed(const std::filesystem::path& folder, bool recursive, const Ours& ours) {
  std::size_t removed = 0;
  const auto consider = [&](const std::filesystem::directory_entry& entry) {
    std::error_code typeError;
    if (!entry.is_regular_file(typeError) || entry.is_symlink(typeError)) return;
    if (!ours(entry.path().filename().string())) return;
    std::error_code removeError;
    if (std::filesystem::remove(entry.path(), removeError)) ++removed;
  };
  std::error_code ec;
  if (recursive) {
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
      consider(*it);
  } else {
    for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
         it.increment(ec))
      consider(*it);
  }
  return removed;
}

}  // namespace

std::size_t removeStaleTemporaryFiles(const std::filesystem::path& folder) {
  return removeFilesNamed(folder, false, isOwnTemporaryName);
}

std::size_t removeStaleTemporaryFilesBelow(const std::filesystem::path& folder,
                                           const std::vector<std::string>& ownSuffixes) {
  return removeFilesNamed(folder, true, [&](const std::string& name) {
    if (isOwnTemporaryName(name)) return true;
    return std::any_of(ownSuffixes.begin(), ownSuffixes.end(), [&](const std::string& suffix) {
      return name.size() > suffix.size() && name.ends_with(suffix);
    });
  });
}

std::size_t removeStaleTemporaryFilesOf(const std::filesystem::path& folder, std::string_view fileName) {
  const std::string prefix = "." + std::string(fileName) + ".tmp-";
  return removeFilesNamed(folder, false, [&](const std::string& name) {
    return name.size() == prefix.size() + 6 && name.starts_with(prefix) && isOwnTemporaryName(name);
  });
}

std::size_t removeUnfinishedOutsideWrites(const std::filesystem::path& ownFolder) {
  std::size_t removed = 0;
  std::vector<std::filesystem::path> journals;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(ownFolder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(kJournalPrefix) && name.ends_with(kJournalSuffix)) journals.push_back(it->path());
  }
  for (const auto& journal : journals) {
    std::error_code ignored;
    if (const auto noted = readWholeFile(journal)) {
      const std::filesystem::path temp(*noted);
      // Only a temporary file of the program's own naming, never whatever a
      // changed journal might name.
      if (temp.is_absolute() && isOwnTemporaryName(temp.filename().string()) &&
          std::filesystem::is_regular_file(std::filesystem::symlink_status(temp, ignored)) &&
          std::filesystem::remove(temp, ignored))
        ++removed;
    }
    std::filesystem::remove(journal, ignored);
  }
  return removed;
}

std::size_t removeLeftoversOfUnfinishedWrites(const ProgramFolders& folders) {
  // The notes first: they name files in folders of the user's.
  std::size_t removed = folders.journals.empty() ? 0 : removeUnfinishedOutsideWrites(folders.journals);
  for (const auto& folder : folders.flat) removed += removeStaleTemporaryFiles(folder);
  for (const auto& folder : folders.trees) removed += removeStaleTemporaryFilesBelow(folder, folders.treeSuffixes);
  for (const auto& [folder, name] : folders.shared) removed += removeStaleTemporaryFilesOf(folder, name);
  return removed;
}

std::optional<std::string> readWholeFile(const std::filesystem::path& path, std::string* error, bool* errorIsMissing) {
  if (errorIsMissing) *errorIsMissing = false;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errorIsMissing) *errorIsMissing = errno == ENOENT;
    if (error) *error = std::strerror(errno);
    return std::nullopt;
  }
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (error) *error = std::strerror(errno);
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return data;
}

JsonFile::JsonFile(std::filesystem::path path) : path_(std::move(path)) {}

JsonFile::Loaded JsonFile::load() {
  Loaded result;
  std::string error;
  bool missing = false;
  auto bytes = readWholeFile(path_, &error, &missing);
  std::lock_guard lock(mutex_);
  if (!bytes) {
    if (missing) {
      result.status = Status::missing;
      unreadable_ = false;
    } else {
      result.status = Status::unreadable;
      result.error = error;
      unreadable_ = true;
    }
    return result;
  }
  try {
    result.value = OrderedJson::parse(*bytes);
    result.status = Status::ok;
    unreadable_ = false;
  } catch (const std::exception& e) {
    result.status = Status::unreadable;
    result.error = jsonParseErrorDescription(e);
    unreadable_ = true;
  }
  return result;
}

std::string jsonParseErrorDescription(const std::exception& error) {
  // The parser's own message quotes the text it read last: user data.
  if (const auto* parse = dynamic_cast<const nlohmann::json::parse_error*>(&error))
    return "not valid JSON at byte " + std::to_string(parse->byte);
  return "not valid JSON";
}

void JsonFile::markUnreadable(const std::string& reason) {
  std::lock_guard lock(mutex_);
  (void)reason;
  std::error_code ec;
  if (std::filesystem::exists(path_, ec)) unreadable_ = true;
}

bool JsonFile::needsKeepAside() const {
  std::lock_guard lock(mutex_);
  return unreadable_;
}

std::filesystem::path JsonFile::keptAsidePath() const {
  std::lock_guard lock(mutex_);
  return keptAside_;
}

bool JsonFile::keepAside() {
  std::lock_guard lock(mutex_);
  return !unreadable_ || keepAsideLocked();
}

bool JsonFile::keepAsideLocked() {
  std::error_code ec;
  if (!std::filesystem::exists(path_, ec)) {
    unreadable_ = false;
    return true;
  }
  const std::string name = keepAsideName(path_);
  std::filesystem::path target = path_.parent_path() / name;
  // A second copy within the same second gets a counter after the time.
  const std::string base = name.substr(0, name.size() - path_.extension().string().size());
  for (int n = 2; std::filesystem::exists(target, ec); ++n)
    target = path_.parent_path() / (base + "-" + std::to_string(n) + path_.extension().string());
  std::filesystem::rename(path_, target, ec);
  if (ec) {
    appLog().error("cannot keep unreadable %{public}s aside: %{public}s", path_.string(), ec.message());
    return false;
  }
  appLog().error("kept unreadable %{public}s aside as %{public}s", path_.filename().string(), target.filename().string());
  keptAside_ = target;
  unreadable_ = false;
  return true;
}

bool JsonFile::save(std::string_view bytes) {
  std::string error;
  if (save(bytes, &error)) return true;
  appLog().error("write failed %{public}s: %{public}s", path_.filename().string(), error);
  return false;
}

bool JsonFile::save(std::string_view bytes, std::string* error, int* errorNumber) {
  std::lock_guard lock(mutex_);
  // Never replace a file we could not read before it is kept aside.
  if (unreadable_ && !keepAsideLocked()) {
    if (error) *error = "the unreadable file could not be kept aside";
    if (errorNumber) *errorNumber = 0;
    return false;
  }
  return writeFileAtomically(path_, bytes, error, errorNumber);
}

}  // namespace talvenor
