// What a dictation takes from the coding projects: the detected project is
// registered as detected and its words are handed over.
#include "packs/coding_projects.h"

#include <gtest/gtest.h>

#include <deque>

#include "packs/project_fixtures.h"

namespace talvenor {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeText;

class HeldScans final : public ProjectScanExecutor {
 public:
  void scan(const fs::path& folder, std::function<void(ProjectScan)> done) override {
    pending.emplace_back(folder, std::move(done));
  }
  std::deque<std::pair<fs::path, std::function<void(ProjectScan)>>> pending;
};

class CodingProjectsTest : public ::testing::Test {
 protected:
  CodingProjectsTest() {
    projects_ = std::make_unique<CodingProjects>(
        [this] {
          ++made_;
          return std::make_unique<ProjectStore>(tmp_.path() / "Projects", scans_, clock_);
        },
        std::make_unique<ProjectDetection>(queue_, ProjectDetection::Places{tmp_.path() / "home", tmp_.path() / "cfg"}));
  }
  TempDir tmp_;
  HeldScans scans_;
  ManualQueue queue_;
  ManualWallClock clock_;
  int made_ = 0;
  std::unique_ptr<CodingProjects> projects_;
};

TEST_F(CodingProjectsTest, TheProjectOfADocumentIsRegisteredAndItsWordsHandedOver) {
  const fs::path repo = tmp_.path() / "home/src/ward_rounds";
  fs::create_directories(repo / ".git");
  writeText(repo / "src/MedicationChart.ts", "");
  EXPECT_EQ(made_, 0);  // nothing made before it is needed

  auto first = projects_->detect((repo / "src/MedicationChart.ts").string(), "MedicationChart.ts — ward_rounds");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(made_, 1);
  const std::string id = ProjectStore::folderID(repo.string());
  EXPECT_EQ(first->projectID, id);
  ASSERT_TRUE(first->vocabulary);
  EXPECT_EQ(first->vocabulary->termCount, 0);  // not scanned yet
  EXPECT_TRUE(first->dictionary.empty());
  ASSERT_EQ(projects_->store().projects().size(), 1u);
  EXPECT_FALSE(projects_->store().projects()[0].addedManually);
  ASSERT_EQ(scans_.pending.size(), 1u);
  EXPECT_EQ(scans_.pending[0].first, repo);

  ProjectScan scan;
  scan.result.entries = {{"MedicationChart", std::vector<std::string>{"medication chart"}}};
  scan.result.files = 1;
  scans_.pending[0].second(std::move(scan));
  DictionaryEntry entry{Uuid::random(), "Metoprolol", {"metro prolol"}};
  projects_->store().setDictionary({entry}, id);
  projects_->store().setSnippets({Snippet{Uuid::random(), "dose line", "Dose: 47.5 mg once daily"}}, id);

  // The next dictation in that window: the same project, now with its words.
  auto second = projects_->detect(std::nullopt, "MedicationChart.ts — ward_rounds");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->projectID, id);
  EXPECT_EQ(second->vocabulary->correct("open the medication chart").first, "open the MedicationChart");
  EXPECT_EQ(second->dictionary, std::vector<DictionaryEntry>{entry});
  ASSERT_EQ(second->snippets.size(), 1u);
  EXPECT_EQ(second->snippets[0].expansion, "Dose: 47.5 mg once daily");
  EXPECT_EQ(scans_.pending.size(), 1u);  // found again: not scanned again
  EXPECT_EQ(made_, 1);
}

TEST_F(CodingProjectsTest, NoProjectNoWords) {
  EXPECT_EQ(projects_->detect(std::nullopt, "Untitled — Text Editor"), std::nullopt);
  EXPECT_EQ(projects_->detect(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_TRUE(projects_->store().projects().empty());
}

}  // namespace
}  // namespace talvenor
