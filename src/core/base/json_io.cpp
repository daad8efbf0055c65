#include "core/base/json_io.h"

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
#include <fstream>
#include <sstream>
#include <vector>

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

bool writeFileAtomically(const std::filesystem::path& path, std::string_view bytes, std::string* error) {
  auto fail = [&](const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
    return false;
  };
  std::filesystem::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::string tmpl = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return fail("cannot create a temporary file in " + folder.string());
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      ::close(fd);
      ::unlink(name.data());
      errno = saved;
      return fail("cannot write " + path.string());
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Keep the permissions of the file being replaced.
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
  if (::fsync(fd) != 0) {
    int saved = errno;
    ::close(fd);
    ::unlink(name.data());
    errno = saved;
    return fail("cannot flush " + path.string());
  }
  ::close(fd);
  if (::rename(name.data(), path.c_str()) != 0) {
    int saved = errno;
    ::unlink(name.data());
    errno = saved;
    return fail("cannot replace " + path.string());
  }
  fsyncFolder(folder);
  return true;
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

}  // namespace

std::size_t removeStaleTemporaryFiles(const std::filesystem::path& folder) {
  std::size_t removed = 0;
  std::error_code ec;
  for (auto it = std::filesystem::directory_iterator(folder, ec); !ec && it != std::filesystem::directory_iterator();
       it.increment(ec)) {
    // A link or a folder is never one of ours, whatever its name.
    std::error_code typeError;
    if (!it->is_regular_file(typeError) || it->is_symlink(typeError)) continue;
    if (!isOwnTemporaryName(it->path().filename().string())) continue;
    std::error_code removeError;
    if (std::filesystem::remove(it->path(), removeError)) ++removed;
  }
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

bool JsonFile::save(std::string_view bytes, std::string* error) {
  std::lock_guard lock(mutex_);
  // Never replace a file we could not read before it is kept aside.
  if (unreadable_ && !keepAsideLocked()) {
    if (error) *error = "the unreadable file could not be kept aside";
    return false;
  }
  return writeFileAtomically(path_, bytes, error);
}

}  // namespace talvenor
