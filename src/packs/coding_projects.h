#pragma once
// What a dictation into an editor or a terminal takes from the coding
// projects: detection finds the project of the window, the store registers
// it (detected, not added by hand) and hands over its term table, dictionary
// and snippets. The store is made on first use and then kept. Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/clock.h"
#include "core/base/main_queue.h"
#include "packs/project_detection.h"
#include "packs/project_store.h"

namespace talvenor {

struct ProjectWords {
  std::string projectID;
  PackLexiconRef vocabulary;
  std::vector<DictionaryEntry> dictionary;
  std::vector<Snippet> snippets;
};

class CodingProjects {
 public:
  // Makes the store when it is first needed.
  using StoreMaker = std::function<std::unique_ptr<ProjectStore>()>;

  CodingProjects(StoreMaker makeStore, std::unique_ptr<ProjectDetection> detection);
  // The program's: the "Projects" folder in the data folder, scans on threads
  // of their own, the user's home and editor lists.
  static std::unique_ptr<CodingProjects> forProgram(MainQueue& queue, MonotonicClock& clock, WallClock& wallClock);

  // The project of the window showing this document (if it tells one) with
  // this title; none when no project is found.
  std::optional<ProjectWords> detect(const std::optional<std::string>& documentPath,
                                     const std::optional<std::string>& windowTitle);

  ProjectStore& store();
  // The store when it was made; none before its first use.
  ProjectStore* madeStore() const { return store_.get(); }
  // Runs with the store once it is made (at once when it is); one listener.
  void whenStoreMade(std::function<void(ProjectStore&)> made);
  ProjectDetection& detection() { return *detection_; }

 private:
  // Declared first so that it goes last: the store's scans run on it.
  std::unique_ptr<ProjectScanExecutor> executor_;
  StoreMaker makeStore_;
  std::unique_ptr<ProjectStore> store_;
  std::function<void(ProjectStore&)> made_;
  std::unique_ptr<ProjectDetection> detection_;
};

}  // namespace talvenor
