/*
 * Turns a project folder into a ranked list of names, with spoken forms for those that have one. A
 * scan first lists the files, through git where the folder has a ".git" and by walking the tree
 * otherwise. It then takes names from the parts of each path and from declarations in source
 * files. Both feed one table of weights, whose heaviest names become the entries. A scan that
 * reaches its time or size limit returns what it gathered so far. Between scans only the constant
 * tables, the git path and the compiled pattern are kept.
 */
#include "packs/repo_scanner.h"

#include <fcntl.h>
#include <unistd.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <map>
#include <system_error>
#include <unordered_map>

#include "core/base/utf8.h"
#include "platform/process/process_runner.h"
#include "text/regex.h"
#include "text/text.h"

namespace talvenor {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;

// Empty parts are dropped, so "a//b/" gives "a" and "b", and "/" gives nothing. The views point
// into `path`, which must outlive them.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    if (slash > start) out.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

// Compares whole components with exact case: "src/build/x.c" is ignored, "src/builder/x.c" is not.
bool hasIgnoredComponent(std::string_view path) {
  for (auto c : components(path))
    if (RepoScanner::ignoredFolders().count(std::string(c))) return true;
  return false;
}

// Counts every character with a numeric value, not only 0 to 9.
bool hasNumericValue(char32_t cp) { return u_getNumericValue(static_cast<UChar32>(cp)) != U_NO_NUMERIC_VALUE; }

// The file's text when it is a regular file inside the root of at most the
// size limit and well-formed UTF-8. A link that leads out of the root is
// not followed.
std::optional<std::string> readSource(const fs::path& canonicalRoot, const fs::path& file) {
  std::error_code ec;
  // Resolves all links first, so that the checks below judge the place the file really lies in.
  const fs::path real = fs::canonical(file, ec);
  if (ec) return std::nullopt;
  const std::string rootText = canonicalRoot.string();
  const std::string realText = real.string();
  // The character after the shared prefix must be "/", or else with root "/a/pro" the file
  // "/a/project/x.c" would pass as inside. The root "/" already ends in one and needs no such
  // check.
  if (realText.size() <= rootText.size() || realText.compare(0, rootText.size(), rootText) != 0 ||
      (rootText != "/" && realText[rootText.size()] != '/'))
    return std::nullopt;
  // A pipe or device named like a source file would block the read.
  if (!fs::is_regular_file(real, ec) || ec) return std::nullopt;
  const auto size = fs::file_size(real, ec);
  if (ec || size > RepoScanner::kMaxFileBytes) return std::nullopt;
  // The file may be replaced between the checks and this call: O_NOFOLLOW refuses a link put in
  // its place, and O_NONBLOCK keeps a pipe from holding up the open.
  const int fd = ::open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  // One byte more than the size: a file of exactly kMaxFileBytes that grew meanwhile fills the
  // spare byte and is refused after the loop.
  std::string text(static_cast<std::size_t>(size) + 1, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    // A signal interrupted the read before it delivered anything; this is not an error, so try
    // again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got > RepoScanner::kMaxFileBytes) return std::nullopt;  // grew since its size was read
  text.resize(got);
  if (!isWellFormedUtf8(text)) return std::nullopt;
  return text;
}

// `cancel` may be null, in which case only the deadline counts.
bool pastLimit(Clock::time_point deadline, const std::atomic<bool>* cancel) {
  return Clock::now() > deadline || (cancel && cancel->load());
}

// Lists files by their path below the root, "src/a.cpp" for "/p/src/a.cpp" under "/p". A deadline,
// a cancel, a failed step or kMaxFiles ends the walk early and keeps the names found so far; a
// root that cannot be opened gives an empty list.
std::vector<std::string> walk(const fs::path& root, Clock::time_point deadline, const std::atomic<bool>* cancel) {
  std::vector<std::string> out;
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
  if (ec) return out;
  const fs::path base = root.lexically_normal();
  for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (pastLimit(deadline, cancel)) break;
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    // Hidden items and the ignored names are neither listed nor entered.
    if (name.empty() || name[0] == '.' || RepoScanner::ignoredFolders().count(name)) {
      // Without this the iterator would still descend into the skipped folder on its next step.
      it.disable_recursion_pending();
      continue;
    }
    std::error_code statError;
    // Looks at the link itself, not its target. A link to a folder is therefore listed like a file
    // and not entered; readSource later decides whether its target may be read.
    const auto status = it->symlink_status(statError);
    if (statError || status.type() == fs::file_type::none || status.type() == fs::file_type::not_found) continue;
    if (status.type() == fs::file_type::directory) continue;
    out.push_back(path.lexically_normal().lexically_relative(base).generic_string());
    if (out.size() >= RepoScanner::kMaxFiles) break;
  }
  return out;
}

// Drops trailing slashes but leaves "/" itself, which would otherwise become empty.
std::string standardizedRoot(const fs::path& root) {
  std::string text = root.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

}  // namespace

// Looked up in lower case, and only for names of two words; see spokenForm.
const std::set<std::string>& RepoScanner::stopWords() {
  static const std::set<std::string> words{
      "is",    "has",    "get",  "set",  "to",   "on",   "of",      "in",      "my",   "the",  "new",  "old",
      "add",   "can",    "did",  "do",   "for",  "with", "from",    "and",     "or",   "not",  "no",   "all",
      "any",   "use",    "make", "should", "will", "show", "open",  "load",    "save", "run",  "last", "first",
      "next",  "current", "default", "main", "start", "this", "that", "each",  "some", "more", "less"};
  return words;
}

// Written in lower case and without the dot; scan lowers a file's extension before looking it up.
const std::set<std::string>& RepoScanner::codeExtensions() {
  static const std::set<std::string> extensions{
      "swift", "m",  "h",  "ts", "tsx", "js",  "jsx", "mjs",   "cjs",    "py",    "go",
      "rs",    "java", "kt", "kts", "cs", "rb",  "php", "c",     "cc",     "cpp",   "hpp",
      "scala", "dart", "vue", "svelte", "astro", "ex", "exs", "lua", "sql", "sh", "zsh"};
  return extensions;
}

// Used by both ways of listing, so a tracked "vendor" folder is left out of git's list too.
const std::set<std::string>& RepoScanner::ignoredFolders() {
  static const std::set<std::string> names{
      ".git",   "node_modules", "build", "dist",        "out",    ".build", "DerivedData", "Pods",
      "Carthage", "vendor",     ".venv", "venv",        "__pycache__", "target", ".next",  ".nuxt",
      ".svelte-kit", ".turbo",  ".cache", "coverage",   ".idea",  ".gradle"};
  return names;
}

// Group 1 is the declared name, at least four characters long. The word after the keyword need not
// be a name: "const auto lineCount" yields "auto", which isVocabularyName then drops as a single
// word.
const char* RepoScanner::declarationPattern() {
  return "\\b(?:class|struct|enum|protocol|actor|interface|type|typealias|trait|record|func|function|def|fn|fun|"
         "const|let|var|val)\\s+([A-Za-z_][A-Za-z0-9_]{3,})";
}

const std::vector<fs::path>& RepoScanner::gitCandidates() {
  // The distribution's own first; a hand-built or Homebrew one after it.
  static const std::vector<fs::path> paths{"/usr/bin/git", "/bin/git", "/home/linuxbrew/.linuxbrew/bin/git",
                                           "/usr/local/bin/git"};
  return paths;
}

// Searched once per process, and the outcome is kept even when nothing was found: a git installed
// later is noticed only after a restart.
const std::optional<fs::path>& RepoScanner::gitPath() {
  static const std::optional<fs::path> found = []() -> std::optional<fs::path> {
    for (const auto& p : gitCandidates())
      if (::access(p.c_str(), X_OK) == 0 && fs::is_regular_file(p)) return p;
    return std::nullopt;
  }();
  return found;
}

// Asks for tracked files and for untracked ones that the ignore rules do not exclude, so a new
// file counts before it is added.
std::vector<std::string> RepoScanner::gitArguments(const fs::path& root) {
  return {"--no-pager",
          // A repository's configuration may name commands; none of them runs.
          "-c", "core.fsmonitor=false", "-c", "core.hooksPath=/dev/null", "-c", "diff.external=",
          "-c", "core.untrackedCache=false",
          // Names arrive as they are, separated by NUL bytes.
          "-c", "core.quotePath=false",
          "-C", standardizedRoot(root), "ls-files", "-z", "--cached", "--others", "--exclude-standard"};
}

// None means git gave no usable answer and listFiles walks the tree instead; an empty list is an
// answer and stands.
std::optional<std::vector<std::string>> RepoScanner::gitListFiles(const fs::path& root,
                                                                  const std::optional<fs::path>& git,
                                                                  const Limits& limits) {
  if (!git || !root.is_absolute()) return std::nullopt;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return std::nullopt;

  ProcessRequest request;
  request.program = *git;
  request.arguments = gitArguments(root);
  // Our own GIT_* variables (GIT_DIR, GIT_CONFIG_*) must not redirect it;
  // it asks for nothing and takes no lock on the user's index.
  auto env = environmentWithout({"GIT_"});
  env.push_back("GIT_TERMINAL_PROMPT=0");
  env.push_back("GIT_OPTIONAL_LOCKS=0");
  request.environment = std::move(env);
  request.timeLimit = limits.gitTimeLimit;
  request.outputLimit = limits.gitOutputLimit;
  request.cancel = limits.cancel;
  ProcessResult run = runProcess(request);
  if (!run.started || run.timedOut) return std::nullopt;
  // The exit status counts only when the whole output arrived; a truncated listing is used
  // whatever the status.
  if (!run.outputTruncated && run.exitStatus != 0) return std::nullopt;
  if (run.outputTruncated) {
    // A huge listing: the whole names read so far are still its beginning.
    const auto lastEnd = run.output.rfind('\0');
    // Cuts after the last NUL, as the name behind it may be incomplete: "a", NUL, "b", NUL, "sr"
    // keeps "a" and "b". With no NUL at all nothing is kept.
    run.output.resize(lastEnd == std::string::npos ? 0 : lastEnd + 1);
  }

  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < run.output.size()) {
    std::size_t end = run.output.find('\0', start);
    if (end == std::string::npos) end = run.output.size();
    std::string_view line(run.output.data() + start, end - start);
    start = end + 1;
    if (line.empty() || line.front() == '/' || hasIgnoredComponent(line)) continue;
    bool climbs = false;
    // Only a whole ".." component counts; a name such as "a..b" stays.
    for (auto c : components(line)) climbs = climbs || c == "..";
    if (climbs) continue;
    out.push_back(wellFormedUtf8(line));
  }
  return out;
}

std::vector<std::string> RepoScanner::listFiles(const fs::path& root, const std::optional<fs::path>& git,
                                                const Limits& limits) {
  std::error_code ec;
  // Tests for existence only, because ".git" is a file rather than a folder in linked worktrees
  // and submodules.
  if (fs::exists(fs::symlink_status(root / ".git", ec))) {
    if (auto listed = gitListFiles(root, git, limits)) {
      if (listed->size() > kMaxFiles) listed->resize(kMaxFiles);
      return std::move(*listed);
    }
  }
  // The walk gets the full scanTimeLimit from this moment, apart from the deadline that scan set
  // before listing.
  return walk(root, Clock::now() + limits.scanTimeLimit, limits.cancel);
}

// Splits at separators and at case changes, and lowers each word. "parseURL" gives "parse", "url";
// "utf8Text" gives "utf8", "text", since digits stay with the word before them.
std::vector<std::string> RepoScanner::identifierWords(std::string_view name) {
  std::vector<char32_t> cps;
  for (std::size_t pos = 0; pos < name.size();) cps.push_back(text::nextCodePoint(name, pos));
  std::vector<std::string> words;
  std::string current;
  auto finish = [&] {
    if (!current.empty()) words.push_back(text::lowercased(current));
    current.clear();
  };
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    if (c == U'_' || c == U'-' || c == U'.' || c == U' ') {
      finish();
      continue;
    }
    // The last test ends a run of capitals before the one that starts a new word: in "HTTPServer"
    // the "S" follows "P" and precedes "e", so "http" and "server" come out. Inside "HTTP" no
    // lower-case letter follows, so the run holds together.
    if (text::isUppercaseLetter(c) && !current.empty() && i > 0) {
      const char32_t prev = cps[i - 1];
      const bool nextLower = i + 1 < cps.size() && text::isLowercaseLetter(cps[i + 1]);
      if (text::isLowercaseLetter(prev) || hasNumericValue(prev) || (text::isUppercaseLetter(prev) && nextLower))
        finish();
    }
    text::appendCodePoint(current, c);
  }
  finish();
  return words;
}

// The length is checked first, which spares splitting an overlong name. Single words are refused.
bool RepoScanner::isVocabularyName(std::string_view name) {
  if (name.size() > kMaxNameBytes) return false;
  const auto words = identifierWords(name).size();
  return words >= 2 && words <= kMaxNameWords;
}

// None for a name whose spoken form would be too ordinary or hard to say. A word with a digit
// rules out the whole name, as in "utf8Text". Two-word names also need four characters per word
// and no stop word: "userName" gives "user name", "loadFile" nothing. Names of three or more words
// skip that test, so "parseUserId" passes.
std::optional<std::string> RepoScanner::spokenForm(std::string_view name) {
  const auto words = identifierWords(name);
  if (words.size() < 2) return std::nullopt;
  for (const auto& w : words)
    for (std::size_t pos = 0; pos < w.size();)
      if (!text::isLetter(text::nextCodePoint(w, pos))) return std::nullopt;
  if (words.size() == 2)
    for (const auto& w : words)
      if (text::graphemeCount(w) < 4 || stopWords().count(w)) return std::nullopt;
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

// Splits at the last dot: "a.test.ts" gives "a.test" and "ts". A leading or final dot makes no
// extension, so ".env" and "name." come back whole. The views point into `name`.
std::pair<std::string_view, std::string_view> RepoScanner::splitExtension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// A name with an extension gets two aliases, "user_store.cpp" being "user store punkt cpp" and
// "user store dot cpp", without spokenForm's tests. Other names get their spoken form, or leave
// `aliases` unset and stand as the bare term.
WordPack::Entry RepoScanner::entry(std::string_view name) {
  WordPack::Entry e;
  e.term = std::string(name);
  const auto [base, extension] = splitExtension(name);
  std::vector<std::string> aliases;
  if (!extension.empty()) {
    std::string spoken;
    for (const auto& w : identifierWords(base)) spoken += (spoken.empty() ? "" : " ") + w;
    aliases.push_back(spoken + " punkt " + std::string(extension));
    aliases.push_back(spoken + " dot " + std::string(extension));
  } else if (auto s = spokenForm(name)) {
    aliases.push_back(*s);
  }
  if (!aliases.empty()) e.aliases = std::move(aliases);
  return e;
}

RepoScanner::Result RepoScanner::scan(const fs::path& root, const Limits& limits) {
  return scan(root, gitPath(), limits);
}

RepoScanner::Result RepoScanner::scan(const fs::path& root, const std::optional<fs::path>& git,
                                      const Limits& limits) {
  static const text::Regex declarations(declarationPattern());
  const auto deadline = Clock::now() + limits.scanTimeLimit;
  const auto paths = listFiles(root, git, limits);
  std::error_code ec;
  // Failure is kept in `ec` and tested in the loop: no source is read then, but the names in the
  // paths still count.
  const fs::path canonicalRoot = fs::canonical(root, ec);

  std::unordered_map<std::string, std::int64_t> weights;
  std::uintmax_t bytesRead = 0;
  for (const auto& path : paths) {
    const auto parts = components(path);
    if (parts.empty()) continue;
    for (auto part : parts) {
      // Folders count once per listed path below them, so one holding ten files gains 20. The path
      // "voice_engine/text_store.cpp" gives 2 each to "voice_engine", "text_store" and, further
      // down, "text_store.cpp".
      const auto base = splitExtension(part).first;
      if (isVocabularyName(base)) weights[std::string(base)] += 2;
    }
    const auto fileName = parts.back();
    const auto [base, extension] = splitExtension(fileName);
    // isVocabularyName sees only the base here, so the length of the full name needs its own
    // check.
    if (!extension.empty() && fileName.size() <= kMaxNameBytes && isVocabularyName(base))
      weights[std::string(fileName)] += 2;

    if (extension.empty() || !codeExtensions().count(text::lowercased(extension))) continue;
    // Goes on rather than stopping, so that the remaining paths still give their names once
    // reading has ended. The total is tested before a file is read and may be passed by the last
    // one.
    if (bytesRead >= kMaxTotalBytes || ec || pastLimit(deadline, limits.cancel)) continue;
    const auto source = readSource(canonicalRoot, root / path);
    if (!source) continue;
    bytesRead += source->size();
    for (const auto& m : declarations.allMatches(*source)) {
      const auto identifier = m[1];
      // Each declaration weighs 1 against 2 for a path part: a name declared three times ranks
      // above a file seen once.
      if (isVocabularyName(identifier)) weights[std::string(identifier)] += 1;
    }
  }

  std::vector<std::pair<std::string, std::int64_t>> ranked(weights.begin(), weights.end());
  // Byte order of UTF-8 is code-point order.
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    return a.second != b.second ? a.second > b.second : a.first < b.first;
  });
  // Ties were ordered by name, so the cut keeps the same entries for the same weights, whatever
  // order the hash map had.
  if (ranked.size() > kMaxEntries) ranked.resize(kMaxEntries);
  Result result;
  // Counts all listed paths, including those that were not read or are not source code.
  result.files = static_cast<std::int64_t>(paths.size());
  result.entries.reserve(ranked.size());
  for (const auto& [name, weight] : ranked) result.entries.push_back(entry(name));
  return result;
}

}  // namespace talvenor
