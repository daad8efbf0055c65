/*
 * Keeps coding projects with their vocabularies, dictionaries and snippets in memory and as JSON
 * files, in one folder per project named by a hash of its path. The constructor loads everything
 * but the vocabularies, which vocabulary() reads on demand. A new project is saved, announced and
 * scanned; ThreadScanExecutor works on a separate thread and posts the result to the main queue,
 * where applyScan() stores it. The store's JSON writes go through writeJSON(), which keeps failed
 * ones in unwritten_ for saveAgain() and the destructor. Observers hear of changes through
 * notify().
 */
#include "packs/project_store.h"

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>

#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/base/thread_start.h"
#include "text/name_order.h"

namespace talvenor {
namespace fs = std::filesystem;
namespace {

constexpr const char* kProjectFile = "project.json";
constexpr const char* kVocabularyFile = "vocabulary.json";
constexpr const char* kDictionaryFile = "dictionary.json";
constexpr const char* kSnippetsFile = "snippets.json";

// A missing, unreadable or malformed file gives nullopt alike. `present` is set before the early
// returns, so a caller can tell a damaged file from one that does not exist.
std::optional<OrderedJson> readJson(const fs::path& file, bool* present = nullptr) {
  bool missing = false;
  auto bytes = readWholeFile(file, nullptr, &missing);
  if (present) *present = !missing;
  if (!bytes) return std::nullopt;
  auto json = OrderedJson::parse(*bytes, nullptr, false);
  if (json.is_discarded()) return std::nullopt;
  return json;
}

// All or nothing: one item without a string term, or one alias that is not a string, rejects the
// whole list. Missing or null aliases leave the field unset, which toJson() writes by omitting the
// key, so "no aliases" and "an empty list" stay distinct.
std::optional<std::vector<WordPack::Entry>> entriesFromJson(const OrderedJson& json) {
  if (!json.is_array()) return std::nullopt;
  std::vector<WordPack::Entry> entries;
  for (const auto& item : json) {
    if (!item.is_object() || !item.contains("term") || !item["term"].is_string()) return std::nullopt;
    WordPack::Entry e;
    e.term = item["term"].get<std::string>();
    if (item.contains("aliases") && !item["aliases"].is_null()) {
      if (!item["aliases"].is_array()) return std::nullopt;
      std::vector<std::string> aliases;
      for (const auto& a : item["aliases"]) {
        if (!a.is_string()) return std::nullopt;
        aliases.push_back(a.get<std::string>());
      }
      e.aliases = std::move(aliases);
    }
    entries.push_back(std::move(e));
  }
  return entries;
}

OrderedJson toJson(const std::vector<WordPack::Entry>& entries) {
  OrderedJson out = OrderedJson::array();
  for (const auto& e : entries) {
    OrderedJson item = OrderedJson::object();
    item["term"] = e.term;
    if (e.aliases) item["aliases"] = *e.aliases;
    out.push_back(std::move(item));
  }
  return out;
}

// The lexicon is const once built, so a scan thread can make it and pass it to the main thread by
// pointer.
PackLexiconRef buildLexicon(std::vector<WordPack::Entry> entries) {
  return std::make_shared<const PackLexicon>(std::vector<WordPack>{ProjectStore::projectPack(std::move(entries))});
}

// The order of a file browser: case ignored, digit runs by their value, in
// the user's locale.
bool nameBefore(const std::string& a, const std::string& b) { return text::nameBefore(a, b); }

// "dictionary.json" becomes "dictionary.unreadable-YYYYMMDD-HHMMSS.json", with the time in UTC.
// The extension stays at the end.
std::string keptAsideName(const fs::path& file) {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &parts);
  return file.stem().string() + ".unreadable-" + stamp + file.extension().string();
}

}  // namespace

// ---- Records ----

std::string CodingProject::id() const { return ProjectStore::folderID(path); }

OrderedJson toJson(const CodingProject& project) {
  OrderedJson json = OrderedJson::object();
  json["path"] = project.path;
  json["name"] = project.name;
  json["addedManually"] = project.addedManually;
  if (project.lastScan) json["lastScan"] = secondsSinceReferenceDate(*project.lastScan);
  json["terms"] = project.terms;
  json["files"] = project.files;
  return json;
}

// A required field that is missing or of the wrong type rejects the whole record, and the
// constructor then passes over that folder. A missing or null lastScan is valid and means the
// project has not been scanned.
std::optional<CodingProject> codingProjectFromJson(const OrderedJson& json) {
  if (!json.is_object()) return std::nullopt;
  // operator[] on a const JSON object requires the key to exist, so each has() test must stay
  // ahead of the lookup.
  auto has = [&](const char* key) { return json.contains(key); };
  if (!has("path") || !json["path"].is_string() || !has("name") || !json["name"].is_string() ||
      !has("addedManually") || !json["addedManually"].is_boolean() || !has("terms") || !has("files"))
    return std::nullopt;
  CodingProject p;
  p.path = json["path"].get<std::string>();
  p.name = json["name"].get<std::string>();
  p.addedManually = json["addedManually"].get<bool>();
  auto terms = jsonWholeNumber(json["terms"]);
  auto files = jsonWholeNumber(json["files"]);
  if (!terms || !files) return std::nullopt;
  p.terms = *terms;
  p.files = *files;
  if (has("lastScan") && !json["lastScan"].is_null()) {
    if (!json["lastScan"].is_number()) return std::nullopt;
    p.lastScan = storedReferenceDate(json["lastScan"].get<double>());
    if (!p.lastScan) return std::nullopt;
  }
  return p;
}

// ---- Executor ----

ThreadScanExecutor::ThreadScanExecutor(MainQueue& queue, RepoScanner::Limits limits)
    : queue_(queue), limits_(limits) {
  // Each scan gets these limits and with them a pointer to stopping_, so the flag must outlive the
  // threads. The destructor ensures that by joining them.
  limits_.cancel = &stopping_;
}

ThreadScanExecutor::~ThreadScanExecutor() {
  // Set before joining, so that answer() drops late results and a scan can see the cancel flag.
  // The joins are needed because the threads use members through `this`, and destroying a joinable
  // std::thread ends the program.
  stopping_ = true;
  for (auto& job : jobs_)
    if (job.thread.joinable()) job.thread.join();
}

void ThreadScanExecutor::scan(const fs::path& folder, std::function<void(ProjectScan)> done) {
  // Threads of finished scans are joined here, so they do not pile up.
  std::erase_if(jobs_, [](Job& job) {
    // The flag is set in the last statement of answer(), so this join waits for a thread that is
    // about to return and not for a scan.
    if (!job.finished->load()) return false;
    job.thread.join();
    return true;
  });
  // Shared between the job and its thread, because the Job object can move inside jobs_ while the
  // thread still has to reach the flag.
  auto finished = std::make_shared<std::atomic<bool>>(false);
  // A scan that fails finds nothing; the project keeps working without terms.
  auto answer = [this, finished, done = std::move(done)](ProjectScan scan) mutable {
    // A scan cut short by the end of the program is not a result.
    if (!stopping_.load()) queue_.post([done, scan = std::move(scan)]() mutable { done(std::move(scan)); });
    finished->store(true);
  };
  // Answers with an empty lexicon instead of staying silent, because ProjectStore clears its
  // scanning mark only when an answer arrives.
  auto failed = [answer](const std::exception_ptr&) mutable {
    ProjectScan scan;
    scan.lexicon = buildLexicon({});
    answer(std::move(scan));
  };
  std::thread thread = startThread(
      "project scan",
      [this, folder, answer]() mutable {
        ProjectScan scan;
        try {
          scan.result = RepoScanner::scan(folder, limits_);
          // The term table is built here too, so the main thread only swaps it in.
          scan.lexicon = buildLexicon(scan.result.entries);
        } catch (const std::exception& error) {
          appLog().error("project scan failed: %{public}s", std::string(error.what()));
          // Drops anything filled in before the exception, so a failed scan reports no terms and
          // no files.
          scan = ProjectScan{};
          scan.lexicon = buildLexicon({});
        }
        answer(std::move(scan));
      },
      std::move(failed));
  jobs_.push_back(Job{std::move(thread), std::move(finished)});
}

// ---- Store ----

fs::path ProjectStore::projectsFolder() {
  fs::path folder = dataFolder() / "Projects";
  std::error_code ec;
  fs::create_directories(folder, ec);
  return folder;
}

// The first 8 bytes of the path's SHA-256 as 16 hex digits. The exact text counts: "/srv/app" and
// "/srv/app/" give different IDs, so paths are standardized before they are stored in a project.
std::string ProjectStore::folderID(std::string_view path) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(path.data(), path.size(), digest, &length, EVP_sha256(), nullptr);
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < 8; ++i) {
    // High half first: byte 0xA7 gives "a" (10), then "7".
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// Accepts exactly the form that folderID() makes. Neither "/" nor "." can pass, so an accepted ID
// is a single folder name below the store's directory; removeProject() depends on this before it
// deletes a tree.
bool ProjectStore::isFolderID(std::string_view text) {
  return text.size() == 16 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Works on the text alone: links are not resolved and the path need not exist.
// "/srv/./app/../web/" becomes "/srv/web". The size test in the loop below keeps the root "/" from
// becoming empty.
std::string ProjectStore::standardizedPath(const fs::path& path) {
  fs::path absolute = path;
  if (!absolute.is_absolute()) {
    std::error_code ec;
    absolute = fs::current_path(ec) / path;
  }
  std::string text = absolute.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

WordPack ProjectStore::projectPack(std::vector<WordPack::Entry> entries) {
  WordPack pack;
  pack.id = "project";
  pack.package = "coding";
  pack.name = {{"en", "project"}};
  pack.version = 1;
  pack.language = "en";
  pack.entries = std::move(entries);
  return pack;
}

// Loads each subfolder whose project.json can be decoded; the others are skipped and stay on disk.
// A missing directory leaves the store empty. Lists that cannot be decoded start out empty in
// memory.
ProjectStore::ProjectStore(fs::path directory, ProjectScanExecutor& executor, WallClock& clock)
    : directory_(std::move(directory)), executor_(executor), clock_(clock) {
  std::error_code ec;
  fs::directory_iterator it(directory_, ec);
  if (ec) return;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path entry = it->path();
    auto json = readJson(entry / kProjectFile);
    if (!json) continue;
    auto project = codingProjectFromJson(*json);
    if (!project) continue;
    const std::string id = project->id();
    projects_.push_back(*project);
    // Held under the ID of its path, wherever it was found.
    const bool home = entry.filename() == id;
    bool present = false;
    auto dictionary = readJson(entry / kDictionaryFile, &present);
    auto entries = dictionary ? dictionaryFromJson(Json(*dictionary)) : std::nullopt;
    // Noted only in the folder that later writes go to. writeJSON() then moves the damaged file
    // aside before it writes there; a file in a folder of another name is not written over and
    // needs no note.
    if (present && !entries && home) unreadable_[entry / kDictionaryFile] = "could not be decoded";
    dictionaries_[id] = entries.value_or(std::vector<DictionaryEntry>{});
    auto snippetJson = readJson(entry / kSnippetsFile, &present);
    auto snippets = snippetJson ? snippetsFromJson(Json(*snippetJson)) : std::nullopt;
    if (present && !snippets && home) unreadable_[entry / kSnippetsFile] = "could not be decoded";
    snippetLists_[id] = snippets.value_or(std::vector<Snippet>{});
  }
  sortProjects();
}

ProjectStore::~ProjectStore() {
  // The program ends with project files not on disk: one more try.
  if (unwritten_.empty()) return;
  // Entries that can be written now leave unwritten_, so the loop below logs just the ones that
  // still fail.
  saveAgain();
  for (const auto& [file, bytes] : unwritten_)
    appLog().error("%{public}s not saved at the end: %{public}s", file.string(),
                   saving_.failure(file.string()).value_or(std::string()));
}

// IDs count upwards and are not handed out again after a removal, so an old ID cannot remove a
// newer observer.
int ProjectStore::addObserver(Observer observer) {
  observers_.emplace_back(nextObserver_, std::move(observer));
  return nextObserver_++;
}

void ProjectStore::removeObserver(int id) {
  std::erase_if(observers_, [id](const auto& o) { return o.first == id; });
}

void ProjectStore::notify(ProjectField field) {
  // A copy, because an observer may add or remove observers while it runs, which would invalidate
  // the loop. One that is removed meanwhile still gets this call.
  auto copy = observers_;
  for (auto& [id, o] : copy) o(field);
}

void ProjectStore::sortProjects() {
  std::stable_sort(projects_.begin(), projects_.end(),
                   [](const CodingProject& a, const CodingProject& b) { return nameBefore(a.name, b.name); });
}

// Returns a copy. A change to it takes effect only through updateProject(), as applyScan() does.
std::optional<CodingProject> ProjectStore::project(const std::string& folderID) const {
  for (const auto& p : projects_)
    if (p.id() == folderID) return p;
  return std::nullopt;
}

void ProjectStore::writeJSON(const fs::path& file, const std::string& bytes) {
  auto aside = unreadable_.find(file);
  if (aside != unreadable_.end()) {
    const fs::path target = file.parent_path() / keptAsideName(file);
    std::error_code ec;
    fs::rename(file, target, ec);
    if (!ec)
      appLog().error("unreadable file %{public}s kept as %{public}s", file.string(), target.filename().string());
    // Dropped with the first write, so later saves do not move the newly written file aside as
    // well.
    unreadable_.erase(aside);
  }
  std::string error;
  int errorNumber = 0;
  const bool ok = writeFileAtomically(file, bytes, &error, &errorNumber);
  if (ok) unwritten_.erase(file);
  else unwritten_[file] = bytes;
  // Tried again until it works: one line per failure, not per try.
  if (saving_.recordWrite(ok, error, errorNumber, file.string()))
    appLog().error("could not write %{public}s: %{public}s", file.string(), error);
}

void ProjectStore::reportSavesOn(MainQueue& queue, std::function<void()> changed) {
  saving_.reportOn(queue, std::move(changed));
}

void ProjectStore::saveAgain() {
  // A copy, because writeJSON() erases entries from unwritten_ while this loop runs.
  const auto files = unwritten_;
  for (const auto& [file, bytes] : files) writeJSON(file, bytes);
}

// Creates the project's folder as well. setDictionary(), setSnippets() and the vocabulary write do
// not, so they count on this having run for the project.
void ProjectStore::saveProject(const CodingProject& project) {
  std::error_code ec;
  fs::create_directories(folderOf(project.id()), ec);
  writeJSON(folderOf(project.id()) / kProjectFile, encodeJson(toJson(project)));
}

// The record is found by the hash of its path, so a changed path does not reach the old entry. An
// unknown project is ignored: nothing is saved and no observer is called.
void ProjectStore::updateProject(const CodingProject& project) {
  const std::string id = project.id();
  for (auto& p : projects_) {
    if (p.id() != id) continue;
    p = project;
    saveProject(project);
    notify(ProjectField::projects);
    return;
  }
}

// Adding a known path returns the existing record without a new scan. addedManually can only
// change from false to true here, so a later automatic add does not undo the user's choice.
CodingProject ProjectStore::addProject(const fs::path& folder, bool addedManually) {
  const std::string path = standardizedPath(folder);
  for (auto& p : projects_) {
    if (p.path != path) continue;
    if (addedManually && !p.addedManually) {
      p.addedManually = true;
      saveProject(p);
      notify(ProjectField::projects);
    }
    return p;
  }
  // The name comes from the folder as given. Slashes at the end are cut because filename() of
  // "/srv/app/" is empty; for "/" it stays empty, and the name becomes "/" itself.
  std::string given = folder.string();
  while (given.size() > 1 && given.back() == '/') given.pop_back();
  CodingProject project;
  project.path = path;
  project.name = fs::path(given).filename().string();
  if (project.name.empty()) project.name = given;
  project.addedManually = addedManually;
  projects_.push_back(project);
  sortProjects();
  saveProject(project);
  notify(ProjectField::projects);
  scan(project.id());
  return project;
}

void ProjectStore::scan(const std::string& folderID) {
  auto found = project(folderID);
  // One scan per project at a time; a request during a running scan is dropped.
  if (!found || scanning_.count(folderID)) return;
  scanning_.insert(folderID);
  notify(ProjectField::scanning);
  // Expires with the store, so a late result is dropped before `this` is touched. The check takes
  // no lock and therefore relies on the answer arriving on the store's own thread, as it does
  // through the main queue.
  std::weak_ptr<char> alive = life_;
  executor_.scan(fs::path(found->path), [this, alive, folderID](ProjectScan result) {
    if (alive.expired()) return;
    applyScan(folderID, std::move(result));
  });
}

void ProjectStore::applyScan(const std::string& folderID, ProjectScan scan) {
  // Cleared before the lookup, so a project removed during its scan leaves no mark behind that
  // would block a later scan of the same folder.
  scanning_.erase(folderID);
  notify(ProjectField::scanning);
  auto found = project(folderID);
  if (!found) return;  // removed while it ran
  const auto& result = scan.result;
  found->lastScan = clock_.now();
  found->terms = static_cast<std::int64_t>(result.entries.size());
  found->files = result.files;
  // Comes before the vocabulary is written, because saveProject() creates the folder if it is
  // missing.
  updateProject(*found);
  writeJSON(folderOf(folderID) / kVocabularyFile, encodeJson(toJson(result.entries)));
  // An executor may leave the lexicon unset; it is then built here from the entries.
  vocabularies_[folderID] = scan.lexicon ? scan.lexicon : buildLexicon(result.entries);
  notify(ProjectField::vocabularies);
  appLog().notice("project scanned: %{public}ld files, %{public}ld terms", result.files,
                  static_cast<std::int64_t>(result.entries.size()));
}

// Reads the file on the first request only. A missing or malformed file is remembered as an empty
// lexicon, so it is not read again each time; a finished scan replaces it.
PackLexiconRef ProjectStore::vocabulary(const std::string& folderID) {
  auto found = vocabularies_.find(folderID);
  if (found != vocabularies_.end()) return found->second;
  std::vector<WordPack::Entry> entries;
  if (isFolderID(folderID))
    if (auto json = readJson(folderOf(folderID) / kVocabularyFile))
    if (auto decoded = entriesFromJson(*json)) entries = std::move(*decoded);
  auto lexicon = buildLexicon(std::move(entries));
  // Stored before notify(), so an observer that asks for the same vocabulary finds it instead of
  // starting another read and notice.
  vocabularies_[folderID] = lexicon;
  notify(ProjectField::vocabularies);
  return lexicon;
}

// Drops the project from memory, deletes its folder and forgets pending work on its files. A scan
// still running is not stopped; applyScan() finds no project and discards the result.
void ProjectStore::removeProject(const std::string& folderID) {
  if (!isFolderID(folderID)) return;  // never a path of its own
  std::erase_if(projects_, [&](const CodingProject& p) { return p.id() == folderID; });
  vocabularies_.erase(folderID);
  dictionaries_.erase(folderID);
  snippetLists_.erase(folderID);
  std::error_code ec;
  fs::remove_all(folderOf(folderID), ec);
  std::erase_if(unreadable_, [&](const auto& u) { return u.first.parent_path() == folderOf(folderID); });
  // Its files that could not be written are not wanted any more.
  for (auto it = unwritten_.begin(); it != unwritten_.end();) {
    if (it->first.parent_path() != folderOf(folderID)) {
      ++it;
      continue;
    }
    // Clears the failure recorded for this file. It has to come before erase(), which destroys the
    // key that is read here.
    saving_.written(it->first.string());
    it = unwritten_.erase(it);
  }
  notify(ProjectField::projects);
  notify(ProjectField::vocabularies);
  notify(ProjectField::dictionaries);
  notify(ProjectField::snippetLists);
}

void ProjectStore::setDictionary(std::vector<DictionaryEntry> entries, const std::string& folderID) {
  if (!isFolderID(folderID)) return;
  // Encoded before the move below empties the list. Memory takes the new entries even if the write
  // fails, since writeJSON() keeps the bytes for another try.
  writeJSON(folderOf(folderID) / kDictionaryFile, encodeJson(Json(toJson(entries))));
  dictionaries_[folderID] = std::move(entries);
  notify(ProjectField::dictionaries);
}

void ProjectStore::setSnippets(std::vector<Snippet> snippets, const std::string& folderID) {
  if (!isFolderID(folderID)) return;
  // The same order as in setDictionary(): encode and write, move into memory, then notify, so
  // observers already see the new list.
  writeJSON(folderOf(folderID) / kSnippetsFile, encodeJson(Json(toJson(snippets))));
  snippetLists_[folderID] = std::move(snippets);
  notify(ProjectField::snippetLists);
}

}  // namespace talvenor
