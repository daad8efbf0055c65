// The coding project store: projects added, found again, scanned in the
// background and removed, with what each keeps on disk; driven through a
// scan executor whose scans the test finishes by hand.
#include "packs/project_store.h"

#include <gtest/gtest.h>

#include <deque>
#include <thread>
#include <filesystem>

#include "packs/project_fixtures.h"
#include "support/log_capture.h"

namespace talvenor {
namespace {

namespace fs = std::filesystem;
using testing::readFile;
using testing::TempDir;
using testing::writeText;

// Holds each scan until the test finishes it, as the real executor would
// deliver it later on the main thread.
class FakeScanExecutor final : public ProjectScanExecutor {
 public:
  struct Pending {
    fs::path folder;
    std::function<void(ProjectScan)> done;
  };
  void scan(const fs::path& folder, std::function<void(ProjectScan)> done) override {
    pending.push_back({folder, std::move(done)});
  }
  // Finishes the oldest scan with these entries and file count.
  void finish(std::vector<WordPack::Entry> entries, std::int64_t files) {
    ASSERT_FALSE(pending.empty());
    auto next = std::move(pending.front());
    pending.pop_front();
    ProjectScan scan;
    scan.result.entries = std::move(entries);
    scan.result.files = files;
    next.done(std::move(scan));
  }
  std::deque<Pending> pending;
};

const std::vector<WordPack::Entry> kEntries{{"UserProfile", std::vector<std::string>{"user profile"}},
                                            {"API_URL", std::nullopt}};

class ProjectStoreTest : public ::testing::Test {
 protected:
  std::unique_ptr<ProjectStore> open() { return std::make_unique<ProjectStore>(dir_.path(), executor_, clock_); }
  fs::path sub(const std::string& id) const { return dir_.path() / id; }

  TempDir dir_;
  FakeScanExecutor executor_;
  ManualWallClock clock_{fromReferenceDate(800000000.5)};
};

TEST_F(ProjectStoreTest, FolderIDIsTheStartOfTheSha256OfThePath) {
  EXPECT_EQ(ProjectStore::folderID("/Users/a/src/app"), "2e54b4cf366a942c");
  EXPECT_EQ(ProjectStore::folderID("/home/ana/src/app"), "565e5d46c0953fdc");
  EXPECT_TRUE(ProjectStore::isFolderID("565e5d46c0953fdc"));
  for (const char* bad : {"", "565e5d46c0953fd", "565E5D46C0953FDC", "../../../../etc1", "565e5d46c0953fdc0"})
    EXPECT_FALSE(ProjectStore::isFolderID(bad)) << bad;
}

TEST_F(ProjectStoreTest, ANewProjectIsSavedThenScanned) {
  testing::LogCapture log;
  auto store = open();
  const auto project = store->addProject("/home/ana/src/app/", false);
  const std::string id = "565e5d46c0953fdc";
  EXPECT_EQ(project.id(), id);
  EXPECT_EQ(project.path, "/home/ana/src/app");
  EXPECT_EQ(project.name, "app");
  // On disk before the scan, without a scan date.
  EXPECT_EQ(readFile(sub(id) / "project.json"),
            R"({"path":"\/home\/ana\/src\/app","name":"app","addedManually":false,"terms":0,"files":0})");
  EXPECT_EQ(store->scanning(), std::set<std::string>{id});
  ASSERT_EQ(executor_.pending.size(), 1u);
  EXPECT_EQ(executor_.pending[0].folder, fs::path("/home/ana/src/app"));

  executor_.finish(kEntries, 3);
  EXPECT_TRUE(store->scanning().empty());
  const auto scanned = store->projects().at(0);
  EXPECT_EQ(scanned.terms, 2);
  EXPECT_EQ(scanned.files, 3);
  ASSERT_TRUE(scanned.lastScan.has_value());
  EXPECT_EQ(readFile(sub(id) / "project.json"),
            R"({"path":"\/home\/ana\/src\/app","name":"app","addedManually":false,"lastScan":800000000.5,"terms":2,"files":3})");
  EXPECT_EQ(readFile(sub(id) / "vocabulary.json"), R"([{"term":"UserProfile","aliases":["user profile"]},{"term":"API_URL"}])");
  EXPECT_TRUE(log.contains("project scanned: 3 files, 2 terms"));
  // The term table replaces the spoken form by the name.
  EXPECT_EQ(store->vocabulary(id)->correct("open the user profile view").first, "open the UserProfile view");
}

TEST_F(ProjectStoreTest, AddingTheSameFolderAgainFindsItsProject) {
  auto store = open();
  store->addProject("/Users/a/src/app/", false);
  const auto again = store->addProject("/Users/a/src/./app", false);
  EXPECT_EQ(store->projects().size(), 1u);
  EXPECT_EQ(again.path, "/Users/a/src/app");
  EXPECT_EQ(executor_.pending.size(), 1u);  // no second scan
  EXPECT_FALSE(again.addedManually);

  // By hand: marked and saved, still not scanned again.
  const auto manual = store->addProject("/Users/a/src/app", true);
  EXPECT_TRUE(manual.addedManually);
  EXPECT_EQ(executor_.pending.size(), 1u);
  EXPECT_NE(readFile(sub("2e54b4cf366a942c") / "project.json").find("\"addedManually\":true"), std::string::npos);
  // Detected again afterwards: stays a project added by hand.
  EXPECT_TRUE(store->addProject("/Users/a/src/app", false).addedManually);
}

TEST_F(ProjectStoreTest, OneScanPerProjectAtATime) {
  auto store = open();
  const auto id = store->addProject("/srv/code/api", true).id();
  store->scan(id);
  EXPECT_EQ(executor_.pending.size(), 1u);
  executor_.finish({}, 0);
  store->scan(id);
  EXPECT_EQ(executor_.pending.size(), 1u);
  store->scan("0000000000000000");  // no such project
  EXPECT_EQ(executor_.pending.size(), 1u);
}

TEST_F(ProjectStoreTest, RemovedDuringItsScanNothingIsWrittenAgain) {
  auto store = open();
  const auto id = store->addProject("/srv/code/api", false).id();
  store->setSnippets({Snippet{Uuid::random(), "sign off", "Best regards"}}, id);
  store->removeProject(id);
  EXPECT_FALSE(fs::exists(sub(id)));
  EXPECT_TRUE(store->projects().empty());
  EXPECT_EQ(store->snippetLists().count(id), 0u);
  executor_.finish(kEntries, 2);
  EXPECT_FALSE(fs::exists(sub(id)));
  EXPECT_TRUE(store->scanning().empty());
}

TEST_F(ProjectStoreTest, AddedAgainBeforeTheScanEndsTheRunningScanServesIt) {
  auto store = open();
  const auto id = store->addProject("/srv/code/api", false).id();
  store->removeProject(id);
  store->addProject("/srv/code/api", true);
  EXPECT_EQ(executor_.pending.size(), 1u);  // still scanning: no second scan
  executor_.finish(kEntries, 7);
  ASSERT_EQ(store->projects().size(), 1u);
  EXPECT_EQ(store->projects()[0].files, 7);
  EXPECT_TRUE(store->projects()[0].addedManually);
  EXPECT_TRUE(fs::exists(sub(id) / "vocabulary.json"));
}

TEST_F(ProjectStoreTest, ListSortedLikeAFileBrowser) {
  auto store = open();
  for (const char* path : {"/p/app10", "/p/App2", "/q/app1", "/p/Zeta", "/p/alpha"}) store->addProject(path, false);
  std::vector<std::string> names;
  for (const auto& p : store->projects()) names.push_back(p.name);
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "app1", "App2", "app10", "Zeta"}));
}

TEST_F(ProjectStoreTest, LoadsWhatIsOnDiskAndSkipsTheRest) {
  const std::string id = ProjectStore::folderID("/home/ana/src/app");
  // A project copied in under another folder name.
  writeText(dir_ / "copied/project.json",
            R"({"path":"/home/ana/src/app","name":"app","addedManually":true,"terms":2,"files":3,"extra":1})");
  writeText(dir_ / "copied/dictionary.json",
            R"([{"id":"6F1C2A8E-5B7D-4C3E-9A1F-2B3C4D5E6F70","term":"Kubernetes","aliases":["cube nettis"]}])");
  writeText(dir_ / "broken/project.json", R"({"path":"/x","name":"x","addedManually":true,"terms":"2","files":3})");
  writeText(dir_ / "plain-file", "not a project");
  writeText(dir_ / "far-future/project.json",
            R"({"path":"/y","name":"y","addedManually":true,"terms":2,"files":3,"lastScan":1e300})");
  auto store = open();
  ASSERT_EQ(store->projects().size(), 1u);
  EXPECT_EQ(store->projects()[0].id(), id);
  EXPECT_FALSE(store->projects()[0].lastScan.has_value());
  ASSERT_EQ(store->dictionaries().at(id).size(), 1u);
  EXPECT_EQ(store->dictionaries().at(id)[0].term, "Kubernetes");
  EXPECT_TRUE(store->snippetLists().at(id).empty());
  EXPECT_TRUE(store->vocabularies().empty());  // built on demand only
  EXPECT_TRUE(executor_.pending.empty());

  // Later writes go to the folder named by the ID.
  store->setDictionary({}, id);
  EXPECT_EQ(readFile(sub(id) / "dictionary.json"), "[]");
  EXPECT_NE(readFile(dir_ / "copied/dictionary.json"), "[]");
}

TEST_F(ProjectStoreTest, ProjectRecordsThatCannotBeRead) {
  const std::vector<std::string> unreadable{
      R"({"name":"x","addedManually":true,"terms":1,"files":1})",
      R"({"path":"/x","addedManually":true,"terms":1,"files":1})",
      R"({"path":"/x","name":"x","terms":1,"files":1})",
      R"({"path":"/x","name":"x","addedManually":1,"terms":1,"files":1})",
      R"({"path":"/x","name":"x","addedManually":true,"files":1})",
      R"({"path":"/x","name":"x","addedManually":true,"terms":1.5,"files":1})",
      R"({"path":"/x","name":"x","addedManually":true,"terms":1,"files":1,"lastScan":"yesterday"})",
      // Dates beyond the clock's range.
      R"({"path":"/x","name":"x","addedManually":true,"terms":1,"files":1,"lastScan":1e300})",
      R"({"path":"/x","name":"x","addedManually":true,"terms":1e300,"files":1})",
      R"({"path":"/x","name":"x","addedManually":true,"terms":1,"files":-1e19})",
      R"({"path":"/x","name":"x","addedManually":true,"terms":1,"files":1,"lastScan":-8e9})",
      R"([1,2])",
  };
  for (const auto& text : unreadable)
    EXPECT_FALSE(codingProjectFromJson(OrderedJson::parse(text)).has_value()) << text;
  auto read = codingProjectFromJson(
      OrderedJson::parse(R"({"path":"/x","name":"x","addedManually":false,"terms":4,"files":9,"lastScan":0.25})"));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->lastScan, fromReferenceDate(0.25));
  EXPECT_EQ(read->terms, 4);
}

TEST_F(ProjectStoreTest, VocabularyOfANeverScannedProjectStaysTheSameEmptyTable) {
  auto store = open();
  const auto id = store->addProject("/srv/code/web", false).id();
  const auto first = store->vocabulary(id);
  EXPECT_EQ(first->termCount, 0);
  EXPECT_EQ(store->vocabulary(id), first);
  executor_.finish(kEntries, 1);
  EXPECT_NE(store->vocabulary(id), first);
  EXPECT_EQ(store->vocabulary(id)->termCount, 2);
}

TEST_F(ProjectStoreTest, VocabularyIsReadFromDiskOnFirstUse) {
  const std::string id = ProjectStore::folderID("/srv/code/clinic");
  writeText(dir_ / id / "project.json",
            R"({"path":"/srv/code/clinic","name":"clinic","addedManually":true,"terms":1,"files":1})");
  writeText(dir_ / id / "vocabulary.json", R"([{"term":"dosePerKilogram","aliases":["dose per kilogram"]}])");
  auto store = open();
  const auto lexicon = store->vocabulary(id);
  EXPECT_EQ(lexicon->correct("set the dose per kilogram to 5 mg").first, "set the dosePerKilogram to 5 mg");
  EXPECT_EQ(store->vocabulary(id), lexicon);
  // An ID without a project and without a file: an empty table.
  EXPECT_EQ(store->vocabulary("0123456789abcdef")->termCount, 0);
}

TEST_F(ProjectStoreTest, DictionaryAndSnippetsOfAProject) {
  const std::string id = ProjectStore::folderID("/srv/code/clinic");
  auto store = open();
  DictionaryEntry entry{Uuid::random(), "Metoprolol", {"meto prolol"}};
  store->setDictionary({entry}, id);
  store->setSnippets({Snippet{Uuid::random(), "insert header", "// SPDX-License-Identifier: MIT"}}, id);
  auto reopened = open();  // no project: nothing loaded for the ID
  EXPECT_TRUE(reopened->dictionaries().empty());
  writeText(dir_ / id / "project.json",
            R"({"path":"/srv/code/clinic","name":"clinic","addedManually":true,"terms":0,"files":0})");
  reopened = open();
  EXPECT_EQ(reopened->dictionaries().at(id), std::vector<DictionaryEntry>{entry});
  ASSERT_EQ(reopened->snippetLists().at(id).size(), 1u);
  EXPECT_EQ(reopened->snippetLists().at(id)[0].expansion, "// SPDX-License-Identifier: MIT");
}

TEST_F(ProjectStoreTest, AnUndecodableDictionaryIsKeptAsideBeforeItIsReplaced) {
  const std::string id = ProjectStore::folderID("/srv/code/clinic");
  writeText(dir_ / id / "project.json",
            R"({"path":"/srv/code/clinic","name":"clinic","addedManually":true,"terms":0,"files":0})");
  writeText(dir_ / id / "dictionary.json", R"([{"term":"no id"}])");
  testing::LogCapture log;
  auto store = open();
  EXPECT_TRUE(store->dictionaries().at(id).empty());
  store->setDictionary({}, id);
  int kept = 0;
  for (const auto& item : fs::directory_iterator(dir_ / id))
    if (item.path().filename().string().rfind("dictionary.unreadable-", 0) == 0) {
      ++kept;
      EXPECT_EQ(readFile(item.path()), R"([{"term":"no id"}])");
    }
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(log.messages(LogLevel::error).size(), 1u);
}

TEST_F(ProjectStoreTest, AFolderIDThatIsNoIDTouchesNoFile) {
  writeText(dir_ / "keep/project.json", "{}");
  auto store = open();
  store->removeProject("../" + dir_.path().filename().string() + "/keep");
  store->removeProject("keep");
  store->setDictionary({}, "keep");
  EXPECT_TRUE(fs::exists(dir_ / "keep/project.json"));
  EXPECT_FALSE(fs::exists(dir_ / "keep/dictionary.json"));
}

TEST_F(ProjectStoreTest, ObserversHearOfChanges) {
  auto store = open();
  std::vector<ProjectField> heard;
  store->addObserver([&](ProjectField f) { heard.push_back(f); });
  const auto id = store->addProject("/srv/code/api", false).id();
  EXPECT_EQ(heard, (std::vector<ProjectField>{ProjectField::projects, ProjectField::scanning}));
  heard.clear();
  executor_.finish({}, 0);
  EXPECT_NE(std::find(heard.begin(), heard.end(), ProjectField::scanning), heard.end());
  EXPECT_NE(std::find(heard.begin(), heard.end(), ProjectField::vocabularies), heard.end());
  (void)id;
}

// The real executor: a scan on its own thread, its result on the main queue.
TEST(ThreadScanExecutor, ScansAFolderAndDeliversOnTheMainQueue) {
  TempDir folder;
  writeText(folder / "src/PatientRecord.ts", "class PatientRecord {}\n");
  ManualQueue queue;
  std::optional<ProjectScan> delivered;
  ThreadScanExecutor executor(queue);
  executor.scan(folder.path(), [&](ProjectScan scan) { delivered = std::move(scan); });
  EXPECT_FALSE(delivered.has_value());  // only through the main queue
  for (int i = 0; i < 1000 && !delivered; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    queue.runReady();
  }
  ASSERT_TRUE(delivered.has_value());
  EXPECT_EQ(delivered->result.files, 1);
  EXPECT_EQ(delivered->result.entries.at(0).term, "PatientRecord");
  ASSERT_TRUE(delivered->lexicon);
  EXPECT_EQ(delivered->lexicon->correct("open patient record").first, "open PatientRecord");
}

}  // namespace
}  // namespace talvenor
