#include "packs/coding_projects.h"

namespace talvenor {

CodingProjects::CodingProjects(StoreMaker makeStore, std::unique_ptr<ProjectDetection> detection)
    : makeStore_(std::move(makeStore)), detection_(std::move(detection)) {}

std::unique_ptr<CodingProjects> CodingProjects::forProgram(MainQueue& queue, MonotonicClock& clock,
                                                           WallClock& wallClock) {
  auto executor = std::make_unique<ThreadScanExecutor>(queue);
  ProjectScanExecutor* scans = executor.get();
  auto projects = std::make_unique<CodingProjects>(
      [scans, &wallClock] { return std::make_unique<ProjectStore>(ProjectStore::projectsFolder(), *scans, wallClock); },
      std::make_unique<ProjectDetection>(clock, ProjectDetection::Places::ofUser()));
  projects->executor_ = std::move(executor);
  return projects;
}

ProjectStore& CodingProjects::store() {
  if (!store_) {
    store_ = makeStore_();
    if (made_) made_(*store_);
  }
  return *store_;
}

void CodingProjects::whenStoreMade(std::function<void(ProjectStore&)> made) {
  made_ = std::move(made);
  if (store_ && made_) made_(*store_);
}

std::optional<ProjectWords> CodingProjects::detect(const std::optional<std::string>& documentPath,
                                                   const std::optional<std::string>& windowTitle) {
  auto& projects = store();
  auto folder = detection_->detectCurrentProject(documentPath, windowTitle, projects.projects());
  if (!folder) return std::nullopt;
  const auto project = projects.addProject(*folder, false);
  ProjectWords words;
  words.projectID = project.id();
  words.vocabulary = projects.vocabulary(words.projectID);
  const auto& dictionaries = projects.dictionaries();
  if (auto d = dictionaries.find(words.projectID); d != dictionaries.end()) words.dictionary = d->second;
  const auto& snippets = projects.snippetLists();
  if (auto s = snippets.find(words.projectID); s != snippets.end()) words.snippets = s->second;
  return words;
}

}  // namespace talvenor
