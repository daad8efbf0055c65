/*
 * Works out the project folder from a focused window's document path or title.
 * detectCurrentProject() goes from strong evidence to weak: a repository above the document, a
 * repository above a path in the title, then a folder name in the title that belongs to a given
 * project or a recently opened folder. The static parsers turn URLs, titles and editor files into
 * standardized paths, so duplicates can be found by plain comparison. The changing state is
 * recent_ and recentAt_, which hold the last reading of the editor files.
 */
#include "packs/project_detection.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdlib>

#include "core/base/json_io.h"
#include "core/base/paths.h"
#include "text/regex.h"
#include "text/text.h"

namespace talvenor {
namespace fs = std::filesystem;
namespace {

// Takes in the whole Unicode category of space separators, so a no-break space counts as blank;
// line breaks do not.
bool isBlank(char32_t cp) { return cp == U'\t' || u_charType(static_cast<UChar32>(cp)) == U_SPACE_SEPARATOR; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The ampersand is decoded last, so that text is unescaped just once: "&amp;lt;" becomes "&lt;"
// and not "<".
std::string xmlUnescaped(std::string_view text) {
  std::string out = text::replacingAll(text, "&quot;", "\"");
  out = text::replacingAll(out, "&apos;", "'");
  out = text::replacingAll(out, "&lt;", "<");
  out = text::replacingAll(out, "&gt;", ">");
  return text::replacingAll(out, "&amp;", "&");
}

}  // namespace

ProjectDetection::Places ProjectDetection::Places::ofUser() {
  Places places;
  places.home = homeFolder();
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // The XDG specification calls for absolute paths, so an empty or relative value falls back to
  // ~/.config.
  places.configHome = config && *config == '/' ? fs::path(config) : places.home / ".config";
  return places;
}

ProjectDetection::ProjectDetection(MonotonicClock& clock, Places places) : clock_(clock), places_(std::move(places)) {}

// Tests the path itself first, then its parents: for "/srv/app/src/x.c" with "/srv/app/.git" the
// answer comes in the third round. The home folder is still tested before the walk stops there. A
// path outside home runs on to the root or the round limit.
std::optional<fs::path> ProjectDetection::repositoryRoot(std::string_view path, const fs::path& home) {
  if (path.empty()) return std::nullopt;
  fs::path current = ProjectStore::standardizedPath(fs::path(path));
  const fs::path homePath = ProjectStore::standardizedPath(home);
  for (int round = 0; round < kRootWalkLimit; ++round) {
    std::error_code ec;
    // symlink_status() looks at the entry itself, so a ".git" link counts whatever it points to.
    if (fs::exists(fs::symlink_status(current / ".git", ec))) return current;
    const fs::path parent = current.parent_path();
    if (parent == current || current == homePath || current == "/") return std::nullopt;
    current = parent;
  }
  return std::nullopt;
}

// Cuts at each separator, with or without blanks around it: "x.c | app: dev" gives "x.c", "app"
// and "dev". Neighbouring separators leave an empty part, which detectCurrentProject() passes
// over.
std::vector<std::string> ProjectDetection::titleParts(std::string_view title) {
  static const text::Regex separators("[\\x{2014}\\x{2013}\\-|:]");
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (const auto& m : separators.allMatches(title)) {
    parts.emplace_back(text::trimmedWhere(title.substr(start, m.start() - start), isBlank));
    start = m.end();
  }
  parts.emplace_back(text::trimmedWhere(title.substr(start), isBlank));
  return parts;
}

std::optional<fs::path> ProjectDetection::pathOfFileURL(std::string_view url) {
  constexpr std::string_view scheme = "file://";
  if (url.size() <= scheme.size() || text::lowercased(url.substr(0, scheme.size())) != scheme) return std::nullopt;
  std::string_view rest = url.substr(scheme.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const auto host = rest.substr(0, slash);
  if (!host.empty() && text::lowercased(host) != "localhost") return std::nullopt;
  rest = rest.substr(slash);
  // Query and fragment go before decoding, so an escaped "%23" remains in the path as "#". If
  // neither sign occurs, both finds give npos and the whole text stays.
  rest = rest.substr(0, std::min(rest.find('?'), rest.find('#')));
  std::string path;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(rest[i]);
    if (c <= 0x20 || c == 0x7f) return std::nullopt;  // not allowed in a URL
    if (c != '%') {
      path += static_cast<char>(c);
      continue;
    }
    if (i + 2 >= rest.size()) return std::nullopt;
    const int hi = hexValue(rest[i + 1]);
    const int lo = hexValue(rest[i + 2]);
    // A negative value marks a character that is no hex digit. "%00" is refused as well, because a
    // file path cannot contain a null byte.
    if (hi < 0 || lo < 0 || (hi == 0 && lo == 0)) return std::nullopt;
    // "%20" gives 2 * 16 + 0 = 32, a blank. Escaped UTF-8 is rebuilt byte by byte, so "%C3%A9"
    // becomes the two bytes of one letter.
    path += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return fs::path(ProjectStore::standardizedPath(path));
}

std::optional<fs::path> ProjectDetection::documentPathOf(std::string_view location) {
  if (!location.empty() && location.front() == '/') return fs::path(ProjectStore::standardizedPath(location));
  return pathOfFileURL(location);
}

std::vector<fs::path> ProjectDetection::pathsInTitle(std::string_view title, const fs::path& home) {
  // Parenthesised runs, then the parts between separators with blanks around.
  static const text::Regex parenthesised("\\(([^()]+)\\)");
  // A dash or bar needs white space on both sides, so "my-app" stays whole. A colon needs it only
  // after, which splits "me@host: ~/dev" but leaves "host:8080" alone.
  static const text::Regex spacedSeparator("\\s+[\\x{2014}\\x{2013}\\-|]\\s+|:\\s+");
  std::vector<std::string> pieces;
  for (const auto& m : parenthesised.allMatches(title)) pieces.emplace_back(m[1]);
  std::size_t start = 0;
  for (const auto& m : spacedSeparator.allMatches(title)) {
    pieces.emplace_back(title.substr(start, m.start() - start));
    start = m.end();
  }
  pieces.emplace_back(title.substr(start));

  std::vector<fs::path> out;
  for (const auto& raw : pieces) {
    std::string piece(text::trimmedWhere(raw, isBlank));
    // Editors mark unsaved changes with a leading "*" or "•".
    if (piece.rfind("*", 0) == 0) piece.erase(0, 1);
    if (piece.rfind("\u2022", 0) == 0) piece.erase(0, std::string_view("\u2022").size());
    std::string path;
    // Dropping just the "~" keeps the slash: with home "/home/a", "~/dev" becomes "/home/a/dev". A
    // form such as "~bob/x" matches neither branch and is skipped.
    if (piece == "~" || piece.rfind("~/", 0) == 0) path = home.string() + piece.substr(1);
    else if (!piece.empty() && piece.front() == '/') path = piece;
    else continue;
    fs::path standardized = ProjectStore::standardizedPath(path);
    if (std::find(out.begin(), out.end(), standardized) == out.end()) out.push_back(std::move(standardized));
  }
  return out;
}

// Searches the raw text instead of parsing JSON, so the result does not depend on which key holds
// a URL. URLs that pathOfFileURL() refuses are left out.
std::vector<fs::path> ProjectDetection::foldersInStorage(std::string_view text) {
  static const text::Regex quotedFileURL("\"(file:\\/\\/\\/[^\"]+)\"");
  std::vector<fs::path> out;
  for (const auto& m : quotedFileURL.allMatches(text)) {
    auto path = pathOfFileURL(m[1]);
    if (path && std::find(out.begin(), out.end(), *path) == out.end()) out.push_back(*path);
  }
  return out;
}

std::vector<fs::path> ProjectDetection::foldersInJetBrainsList(std::string_view text, const fs::path& home) {
  static const text::Regex entry("<entry\\s+key=\"([^\"]+)\"");
  std::vector<fs::path> out;
  const std::string homeText = ProjectStore::standardizedPath(home);
  for (const auto& m : entry.allMatches(text)) {
    std::string value = xmlUnescaped(m[1]);
    constexpr std::string_view userHome = "$USER_HOME$";
    // With home "/home/a", "$USER_HOME$/dev/app" becomes "/home/a/dev/app". A value that does not
    // begin with "/" after this step is skipped.
    if (value.compare(0, userHome.size(), userHome) == 0) value = homeText + value.substr(userHome.size());
    if (value.empty() || value.front() != '/') continue;
    fs::path path = ProjectStore::standardizedPath(value);
    if (std::find(out.begin(), out.end(), path) == out.end()) out.push_back(path);
  }
  return out;
}

std::vector<fs::path> ProjectDetection::storageFiles() const {
  std::vector<fs::path> files;
  for (const char* editor : {"Code", "VSCodium", "Code - OSS", "Cursor", "Windsurf"})
    files.push_back(places_.configHome / editor / "User" / "globalStorage" / "storage.json");
  return files;
}

std::vector<fs::path> ProjectDetection::jetBrainsFiles() const {
  std::vector<fs::path> products;
  std::error_code ec;
  // A missing JetBrains folder sets ec, so the loop does not start and the list stays empty.
  for (fs::directory_iterator it(places_.configHome / "JetBrains", ec), end; !ec && it != end; it.increment(ec))
    products.push_back(it->path());
  // Directory order is unspecified. Sorting fixes the order in which folders are offered, and that
  // decides the match when two of them share a name.
  std::sort(products.begin(), products.end());
  std::vector<fs::path> files;
  for (const auto& product : products) files.push_back(product / "options" / "recentProjects.xml");
  return files;
}

const std::vector<fs::path>& ProjectDetection::recentEditorFolders() {
  const MonoTime now = clock_.now();
  // Age is judged by recentAt_ and not by the content, so an empty result is kept as well and the
  // files are not read again on each call. The returned reference shows new content after the next
  // reading.
  if (recentAt_ && now - *recentAt_ < std::chrono::duration_cast<MonoTime>(Seconds(kRecentFoldersSeconds)))
    return recent_;
  std::vector<fs::path> list;
  auto add = [&](std::vector<fs::path> found) {
    for (auto& path : found)
      if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(std::move(path));
  };
  for (const auto& file : storageFiles())
    if (auto text = readWholeFile(file)) add(foldersInStorage(*text));
  for (const auto& file : jetBrainsFiles())
    if (auto text = readWholeFile(file)) add(foldersInJetBrainsList(*text, places_.home));
  recent_ = std::move(list);
  recentAt_ = now;
  return recent_;
}

std::optional<fs::path> ProjectDetection::detectCurrentProject(const std::optional<std::string>& documentPath,
                                                               const std::optional<std::string>& windowTitle,
                                                               const std::vector<CodingProject>& projects) {
  // A document outside a repository does not end the search; the title still gets its turn.
  if (documentPath)
    if (auto root = repositoryRoot(*documentPath)) return root;
  if (!windowTitle || windowTitle->empty()) return std::nullopt;
  // Editors without an accessible document often show its folder in the title.
  for (const auto& shown : pathsInTitle(*windowTitle, places_.home)) {
    std::error_code ec;
    // A title can show a path that does not exist here, as a remote terminal's may. Without this
    // check the upward walk could find a repository above a folder that is not there.
    if (!fs::exists(shown, ec)) continue;
    if (auto root = repositoryRoot(shown.string())) return root;
  }
  const auto parts = titleParts(*windowTitle);
  // The last path component must equal a whole title part: "app" matches "x.c | app" but not "x.c
  // | app2". A path without a last component, such as "/", matches nothing.
  auto matches = [&](const fs::path& candidate) {
    const std::string name = candidate.filename().string();
    if (name.empty()) return false;
    return std::any_of(parts.begin(), parts.end(),
                       [&](const std::string& part) { return !part.empty() && text::canonicallyEqual(part, name); });
  };
  for (const auto& project : projects)
    if (matches(project.path)) return fs::path(project.path);
  // Comes last because it may read every editor file; a match among the given projects avoids
  // that.
  for (const auto& folder : recentEditorFolders())
    if (matches(folder)) return folder;
  return std::nullopt;
}

}  // namespace talvenor
