#pragma once
// The coding projects as a dictation asks for them: the title of the focused
// window of the application in front leads to the project, which the store
// registers and whose words it hands over.
#include <optional>
#include <string>

#include "core/state/services.h"
#include "packs/coding_projects.h"

namespace talvenor {

class ProgramProjects final : public ProjectStoreView {
 public:
  explicit ProgramProjects(CodingProjects& projects) : projects_(projects) {}

  std::optional<ProjectVocabulary> detectCurrentProject(const FrontmostApplication& app,
                                                        const std::optional<std::string>& windowTitle) override;

 private:
  CodingProjects& projects_;
};

}  // namespace talvenor
