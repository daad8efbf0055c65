#include "app/program_projects.h"

namespace talvenor {

std::optional<ProjectVocabulary> ProgramProjects::detectCurrentProject(const FrontmostApplication&,
                                                                       const std::optional<std::string>& windowTitle) {
  // The desktop facility reads no window's document yet, so the title alone
  // leads to the project (known projects and the editors' recent folders).
  auto words = projects_.detect(std::nullopt, windowTitle);
  if (!words) return std::nullopt;
  return ProjectVocabulary{words->projectID, words->vocabulary, std::move(words->dictionary),
                           std::move(words->snippets)};
}

}  // namespace talvenor
