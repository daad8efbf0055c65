#include "platform/desktop/desktop_entries.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "core/base/localization.h"
#include "core/base/paths.h"

namespace talvenor {
namespace {

std::string asciiLower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string unescape(std::string_view v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    switch (v[++i]) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      default: out += v[i];
    }
  }
  return out;
}

std::string trimmedAscii(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r");
  return std::string(s.substr(b, e - b + 1));
}

struct Parsed {
  DesktopEntry entry;
  bool usable = false;
};

Parsed parseFile(const std::filesystem::path& file, std::string id) {
  Parsed p;
  p.entry.id = std::move(id);
  std::ifstream in(file);
  if (!in) return p;
  const bool german = interfaceLanguage() == AppLanguage::de;
  std::string name, germanName, regionalGermanName, type;
  bool hidden = false;
  bool inEntry = false;
  std::string line;
  while (std::getline(in, line)) {
    std::string_view l = line;
    if (l.empty() || l.front() == '#') continue;
    if (l.front() == '[') {
      inEntry = trimmedAscii(l) == "[Desktop Entry]";
      continue;
    }
    if (!inEntry) continue;
    size_t eq = l.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key = trimmedAscii(l.substr(0, eq));
    std::string value = unescape(trimmedAscii(l.substr(eq + 1)));
    if (key == "Name") name = value;
    else if (key == "Name[de]") germanName = value;
    else if (key.rfind("Name[de_", 0) == 0 && regionalGermanName.empty()) regionalGermanName = value;
    else if (key == "Icon") p.entry.icon = value;
    else if (key == "StartupWMClass") p.entry.startupWMClass = value;
    else if (key == "Type") type = value;
    else if (key == "Hidden") hidden = value == "true";
    else if (key == "NoDisplay") p.entry.noDisplay = value == "true";
  }
  p.entry.name = name;
  if (german && !germanName.empty()) p.entry.name = germanName;
  else if (german && !regionalGermanName.empty()) p.entry.name = regionalGermanName;
  p.usable = !hidden && type == "Application" && !p.entry.name.empty();
  return p;
}

}  // namespace

std::vector<std::filesystem::path> DesktopEntries::applicationFolders() {
  std::vector<std::filesystem::path> folders;
  auto absolute = [](const char* v) { return v && *v == '/'; };
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  folders.push_back((absolute(dataHome) ? std::filesystem::path(dataHome) : homeFolder() / ".local/share") /
                    "applications");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  size_t start = 0;
  while (start <= list.size()) {
    size_t colon = list.find(':', start);
    if (colon == std::string::npos) colon = list.size();
    std::string dir = list.substr(start, colon - start);
    if (!dir.empty() && dir.front() == '/') folders.push_back(std::filesystem::path(dir) / "applications");
    start = colon + 1;
  }
  return folders;
}

DesktopEntries::DesktopEntries(std::vector<std::filesystem::path> folders) : folders_(std::move(folders)) {}

std::optional<DesktopEntry> DesktopEntries::read(const std::filesystem::path& file) {
  if (file.extension() != ".desktop") return std::nullopt;
  Parsed parsed = parseFile(file, file.stem().string());
  if (!parsed.usable) return std::nullopt;
  return parsed.entry;
}

const DesktopEntries& DesktopEntries::shared() {
  static const DesktopEntries entries;
  return entries;
}

void DesktopEntries::scan() const {
  for (const auto& folder : folders_) {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      const auto& path = it->path();
      if (path.extension() != ".desktop" || !it->is_regular_file(ec)) continue;
      // The id is the path below the folder with "/" made "-", taken from the
      // names as listed: Flatpak exports are symlinks into the app's own tree,
      // and resolving them would name the entry after that tree.
      std::string id = path.lexically_normal().lexically_relative(folder.lexically_normal()).replace_extension().string();
      std::replace(id.begin(), id.end(), '/', '-');
      if (byID_.count(id)) continue;  // an earlier folder holds it
      auto parsed = parseFile(path, id);
      // A hidden entry still hides the same id in later folders.
      byID_.emplace(id, parsed.entry);
      if (!parsed.usable) {
        byID_[id].name.clear();
        continue;
      }
      if (!parsed.entry.startupWMClass.empty())
        byWindowClass_.try_emplace(asciiLower(parsed.entry.startupWMClass), id);
    }
  }
}

std::optional<DesktopEntry> DesktopEntries::find(std::string_view appKey) const {
  std::call_once(scanned_, [this] { scan(); });
  std::string key(appKey);
  if (key.ends_with(".desktop")) key.resize(key.size() - 8);
  auto usable = [&](const std::string& id) -> std::optional<DesktopEntry> {
    auto it = byID_.find(id);
    if (it == byID_.end() || it->second.name.empty()) return std::nullopt;
    return it->second;
  };
  if (auto e = usable(key)) return e;
  if (auto it = byWindowClass_.find(asciiLower(key)); it != byWindowClass_.end()) return usable(it->second);
  return std::nullopt;
}

}  // namespace talvenor
