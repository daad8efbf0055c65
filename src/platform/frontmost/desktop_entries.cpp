#include "platform/frontmost/desktop_entries.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace talvenor {
namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

bool equalIgnoringCase(std::string_view a, std::string_view b) { return !a.empty() && lower(a) == lower(b); }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The program of an Exec line: its first word, quotes removed, path left off.
std::string programOf(std::string_view exec) {
  exec = trim(exec);
  std::string word;
  if (!exec.empty() && exec.front() == '"') {
    auto close = exec.find('"', 1);
    word = std::string(exec.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  } else {
    word = std::string(exec.substr(0, exec.find_first_of(" \t")));
  }
  // "env VAR=x program" starts the program after the assignments.
  if (word == "env") {
    std::istringstream rest{std::string(exec.substr(3))};
    std::string part;
    while (rest >> part)
      if (part.find('=') == std::string::npos) {
        word = part;
        break;
      }
  }
  auto slash = word.rfind('/');
  return slash == std::string::npos ? word : word.substr(slash + 1);
}

}  // namespace

std::optional<DesktopEntry> parseDesktopEntry(std::string_view text, std::string id, std::string_view language) {
  DesktopEntry entry;
  entry.id = std::move(id);
  std::string localizedName;
  bool inGroup = false;
  bool isApplication = false;
  bool hidden = false;
  const std::string localizedKey = "Name[" + std::string(language) + "]";
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    std::string_view line = trim(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    pos = end == std::string_view::npos ? text.size() + 1 : end + 1;
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inGroup) continue;
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = trim(line.substr(0, eq));
    std::string_view value = trim(line.substr(eq + 1));
    if (key == "Type") isApplication = value == "Application";
    else if (key == "Name") entry.name = value;
    else if (!language.empty() && key == localizedKey) localizedName = value;
    else if (key == "StartupWMClass") entry.startupWMClass = value;
    else if (key == "Exec") entry.executable = programOf(value);
    else if (key == "Hidden") hidden = value == "true";
  }
  if (!isApplication || hidden) return std::nullopt;
  if (!localizedName.empty()) entry.name = localizedName;
  return entry;
}

std::vector<std::filesystem::path> DesktopEntries::defaultFolders() {
  std::vector<std::filesystem::path> folders;
  const char* home = std::getenv("HOME");
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  if (dataHome && *dataHome) folders.emplace_back(std::filesystem::path(dataHome) / "applications");
  else if (home && *home) folders.emplace_back(std::filesystem::path(home) / ".local/share/applications");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  std::istringstream in(list);
  std::string dir;
  while (std::getline(in, dir, ':'))
    if (!dir.empty()) folders.emplace_back(std::filesystem::path(dir) / "applications");
  return folders;
}

DesktopEntries::DesktopEntries(std::vector<std::filesystem::path> folders, std::string language)
    : folders_(std::move(folders)), language_(std::move(language)) {}

void DesktopEntries::load() {
  if (loaded_) return;
  loaded_ = true;
  std::set<std::string> seen;
  for (const auto& folder : folders_) {
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(folder, std::filesystem::directory_options::skip_permission_denied,
                                                     ec);
    for (; !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      const auto& path = it->path();
      if (path.extension() != ".desktop" || !it->is_regular_file(ec)) continue;
      std::string id = std::filesystem::relative(path, folder, ec).replace_extension().string();
      std::replace(id.begin(), id.end(), '/', '-');
      if (!seen.insert(id).second) continue;
      std::ifstream file(path);
      std::stringstream text;
      text << file.rdbuf();
      if (auto entry = parseDesktopEntry(text.str(), id, language_)) entries_.push_back(std::move(*entry));
    }
  }
}

std::optional<DesktopEntry> DesktopEntries::forWindowClass(std::string_view instance, std::string_view windowClass) {
  load();
  for (std::string_view wanted : {windowClass, instance}) {
    for (const auto& e : entries_)
      if (equalIgnoringCase(e.startupWMClass, wanted)) return e;
  }
  for (std::string_view wanted : {windowClass, instance}) {
    for (const auto& e : entries_) {
      auto dot = e.id.rfind('.');
      std::string_view last = dot == std::string::npos ? std::string_view(e.id) : std::string_view(e.id).substr(dot + 1);
      if (equalIgnoringCase(last, wanted) || equalIgnoringCase(e.id, wanted)) return e;
    }
  }
  return std::nullopt;
}

std::optional<DesktopEntry> DesktopEntries::forExecutable(std::string_view executable) {
  load();
  for (const auto& e : entries_)
    if (!executable.empty() && e.executable == executable) return e;
  return std::nullopt;
}

}  // namespace talvenor
