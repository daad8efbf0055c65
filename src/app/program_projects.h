#pragma once
// The coding projects as a dictation asks for them: the document the focused
// window of the application in front tells over accessibility, else its
// title, leads to the project, which the store registers and whose words it
// hands over.
#include <optional>
#include <string>

#include "services/services.h"
#include "packs/coding_projects.h"
#include "platform/frontmost/frontmost.h"

namespace talvenor {

class ProgramProjects final : public ProjectStoreView {
 public:
  // Without a desktop facility only the title is used.
  ProgramProjects(CodingProjects& projects, FrontmostFacility* desktop) : projects_(projects), desktop_(desktop) {}

  std::optional<ProjectVocabulary> detectCurrentProject(const FrontmostApplication& app,
                                                        const std::optional<std::string>& windowTitle) override;

 private:
  CodingProjects& projects_;
  FrontmostFacility* desktop_;
};

}  // namespace talvenor
