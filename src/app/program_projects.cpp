#include "app/program_projects.h"

namespace talvenor {

std::optional<ProjectVocabulary> ProgramProjects::detectCurrentProject(const FrontmostApplication& app,
                                                                       const std::optional<std::string>& windowTitle) {
  std::optional<std::string> documentPath;
  if (desktop_)
    if (auto location = desktop_->documentLocation(app))
      if (auto path = ProjectDetection::documentPathOf(*location)) documentPath = path->string();
  auto words = projects_.detect(documentPath, windowTitle);
  if (!words) return std::nullopt;
  return ProjectVocabulary{words->projectID, words->vocabulary, std::move(words->dictionary),
                           std::move(words->snippets)};
}

}  // namespace talvenor
