#pragma once
// The coding projects: one folder of source code each, with its scanned
// vocabulary, its own dictionary entries and snippets. The store keeps them
// in one sub-folder per project below "Projects", runs the scans of the
// project folders in the background and hands a project's term table,
// dictionary and snippets to the dictation.
//
// Main thread only. A scan runs through the scan executor and its result
// comes back on the main thread; nothing else leaves it. A file that cannot
// be written is kept in memory as it was to be written, its cause told
// (saveFailure), and written again on saveAgain and at the store's end.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/clock.h"
#include "core/base/json_io.h"
#include "core/base/main_queue.h"
#include "core/base/save_outcome.h"
#include "core/types/vocabulary.h"
#include "packs/pack_lexicon.h"
#include "packs/repo_scanner.h"
#include "pipeline/pipeline_options.h"

namespace talvenor {

struct CodingProject {
  std::string path;  // absolute, standardized: the project's identity
  std::string name;  // the folder's name as it was added
  bool addedManually = false;
  std::optional<std::chrono::system_clock::time_point> lastScan;
  std::int64_t terms = 0;
  std::int64_t files = 0;

  std::string id() const;
  friend bool operator==(const CodingProject&, const CodingProject&) = default;
};

// {"path", "name", "addedManually", "lastScan" (absent before the first
// scan; seconds since 2001), "terms", "files"}, in this order.
OrderedJson toJson(const CodingProject& project);
// None when a required key is missing or has the wrong type.
std::optional<CodingProject> codingProjectFromJson(const OrderedJson& json);

// A scan's outcome with the term table built from it, off the main thread.
struct ProjectScan {
  RepoScanner::Result result;
  PackLexiconRef lexicon;
};

// Where scans run. `done` is called on the main thread, once per scan.
class ProjectScanExecutor {
 public:
  virtual ~ProjectScanExecutor() = default;
  virtual void scan(const std::filesystem::path& folder, std::function<void(ProjectScan)> done) = 0;
};

// Each scan on a thread of its own (scans of several projects may run at
// once); the result is posted to the main queue. The destructor ends the
// scans that are still running and waits for them, so quitting is not held
// up by a large folder.
class ThreadScanExecutor final : public ProjectScanExecutor {
 public:
  explicit ThreadScanExecutor(MainQueue& queue, RepoScanner::Limits limits = {});
  ~ThreadScanExecutor() override;
  void scan(const std::filesystem::path& folder, std::function<void(ProjectScan)> done) override;

 private:
  struct Job {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };
  MainQueue& queue_;
  RepoScanner::Limits limits_;
  std::atomic<bool> stopping_{false};
  std::vector<Job> jobs_;
};

enum class ProjectField { projects, scanning, vocabularies, dictionaries, snippetLists };

class ProjectStore {
 public:
  // The "Projects" folder in the data folder, created when missing.
  static std::filesystem::path projectsFolder();
  // The first 8 bytes of the SHA-256 of the path's UTF-8 bytes, as 16 lower-case hex digits.
  static std::string folderID(std::string_view path);
  // Exactly such 16 digits: only these name a sub-folder, so a bad ID never
  // reaches a path outside "Projects".
  static bool isFolderID(std::string_view text);
  // "." and ".." resolved, no trailing "/"; a relative path is taken from the working folder.
  static std::string standardizedPath(const std::filesystem::path& path);
  // The one-pack word pack of a project's vocabulary.
  static WordPack projectPack(std::vector<WordPack::Entry> entries);

  // Loads every project below the folder.
  ProjectStore(std::filesystem::path directory, ProjectScanExecutor& executor, WallClock& clock);
  // Tries once more to write the files whose last write failed.
  ~ProjectStore();
  ProjectStore(const ProjectStore&) = delete;
  ProjectStore& operator=(const ProjectStore&) = delete;

  const std::vector<CodingProject>& projects() const { return projects_; }
  const std::set<std::string>& scanning() const { return scanning_; }
  const std::map<std::string, PackLexiconRef>& vocabularies() const { return vocabularies_; }
  const std::map<std::string, std::vector<DictionaryEntry>>& dictionaries() const { return dictionaries_; }
  const std::map<std::string, std::vector<Snippet>>& snippetLists() const { return snippetLists_; }
  const std::filesystem::path& directory() const { return directory_; }

  // Registers a folder, or returns its project (marked as added by hand when
  // the flag says so). A new project is saved and scanned at once.
  CodingProject addProject(const std::filesystem::path& folder, bool addedManually);
  // Starts a background scan unless one of this project runs.
  void scan(const std::string& folderID);
  // Forgets the project and deletes its sub-folder; a running scan is left to end.
  void removeProject(const std::string& folderID);
  void setDictionary(std::vector<DictionaryEntry> entries, const std::string& folderID);
  void setSnippets(std::vector<Snippet> snippets, const std::string& folderID);
  // The project's term table, read from its "vocabulary.json" on first use.
  PackLexiconRef vocabulary(const std::string& folderID);

  std::optional<CodingProject> project(const std::string& folderID) const;

  using Observer = std::function<void(ProjectField)>;
  int addObserver(Observer observer);
  void removeObserver(int id);

  // Why a project's newest state is not on disk ("the disk is full"); none
  // while the files hold everything.
  std::optional<std::string> saveFailure() const { return saving_.failure(); }
  // `changed` runs on this queue when that changes.
  void reportSavesOn(MainQueue& queue, std::function<void()> changed);
  // Writes again the files whose last write failed; nothing otherwise.
  void saveAgain();

 private:
  void notify(ProjectField field);
  void sortProjects();
  void updateProject(const CodingProject& project);
  void saveProject(const CodingProject& project);
  void writeJSON(const std::filesystem::path& file, const std::string& bytes);
  void applyScan(const std::string& folderID, ProjectScan scan);
  std::filesystem::path folderOf(const std::string& folderID) const { return directory_ / folderID; }

  std::vector<CodingProject> projects_;
  std::set<std::string> scanning_;
  std::map<std::string, PackLexiconRef> vocabularies_;
  std::map<std::string, std::vector<DictionaryEntry>> dictionaries_;
  std::map<std::string, std::vector<Snippet>> snippetLists_;
  std::filesystem::path directory_;

  ProjectScanExecutor& executor_;
  WallClock& clock_;
  // Files that were there but could not be decoded: kept aside before the
  // first write replaces them.
  std::map<std::filesystem::path, std::string> unreadable_;
  // What could not be written, by file; parts of `saving_` by path.
  std::map<std::filesystem::path, std::string> unwritten_;
  SaveOutcome saving_;
  std::vector<std::pair<int, Observer>> observers_;
  int nextObserver_ = 1;
  std::shared_ptr<char> life_ = std::make_shared<char>(0);
};

}  // namespace talvenor
