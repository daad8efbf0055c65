// A dictation into an editor asks the program's projects by the document the
// window tells, else by its title: the project is found and its words handed
// over.
#include "app/program_projects.h"

#include <gtest/gtest.h>

#include <deque>

#include "core/base/clock.h"
#include "core/base/main_queue.h"
#include "platform/frontmost/fake_frontmost.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

class HeldScans final : public ProjectScanExecutor {
 public:
  void scan(const fs::path& folder, std::function<void(ProjectScan)> done) override {
    pending.emplace_back(folder, std::move(done));
  }
  std::deque<std::pair<fs::path, std::function<void(ProjectScan)>>> pending;
};

TEST(ProgramProjects, TheWindowTitleLeadsToAKnownProjectAndItsWords) {
  TempDir tmp;
  HeldScans scans;
  ManualQueue queue;
  ManualWallClock clock;
  CodingProjects projects([&] { return std::make_unique<ProjectStore>(tmp.path() / "Projects", scans, clock); },
                          std::make_unique<ProjectDetection>(
                              queue, ProjectDetection::Places{tmp.path() / "home", tmp.path() / "cfg"}));
  const fs::path repo = tmp.path() / "home/src/ward_rounds";
  fs::create_directories(repo / ".git");
  projects.store().addProject(repo, true);
  ASSERT_EQ(scans.pending.size(), 1u);
  ProjectScan scan;
  scan.result.entries = {{"MedicationChart", std::vector<std::string>{"medication chart"}}};
  scan.result.files = 1;
  scans.pending[0].second(std::move(scan));

  FakeFrontmost desktop;
  ProgramProjects view(projects, &desktop);
  FrontmostApplication editor;
  editor.appId = "code";
  editor.name = "Visual Studio Code";
  auto found = view.detectCurrentProject(editor, std::string("MedicationChart.ts — ward_rounds — Visual Studio Code"));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->projectID, ProjectStore::folderID(repo.string()));
  ASSERT_TRUE(found->vocabulary);
  EXPECT_EQ(found->vocabulary->correct("open the medication chart").first, "open the MedicationChart");

  EXPECT_FALSE(view.detectCurrentProject(editor, std::string("Untitled — Text Editor")).has_value());
  EXPECT_FALSE(view.detectCurrentProject(editor, std::nullopt).has_value());

  // The document the window tells wins over the title and registers its repository.
  const fs::path billing = tmp.path() / "home/src/billing";
  fs::create_directories(billing / ".git");
  fs::create_directories(billing / "src");
  desktop.document = "file://" + (billing / "src/invoice.ts").string();
  found = view.detectCurrentProject(editor, std::string("MedicationChart.ts — ward_rounds — Visual Studio Code"));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->projectID, ProjectStore::folderID(billing.string()));
  ASSERT_EQ(projects.store().projects().size(), 2u);
  EXPECT_FALSE(projects.store().projects()[0].addedManually);
  // A location of another scheme leaves it to the title.
  desktop.document = "vscode-file://vscode-app/usr/share/code/workbench.html";
  found = view.detectCurrentProject(editor, std::string("MedicationChart.ts — ward_rounds — Visual Studio Code"));
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->projectID, ProjectStore::folderID(repo.string()));
}

}  // namespace
}  // namespace talvenor
