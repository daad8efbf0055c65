// Stores that cannot write on a full disk, in the running program: the user
// is told which store and why, the changes stay, and they reach the disk on
// a later try once there is space; then the notice goes.
#include "app/store_saves.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>

#include "state/state_fixture.h"
#include "records/fixtures.h"
#include "support/full_disk.h"
#include "support/interface_language.h"

namespace talvenor::testing {
namespace {

namespace fs = std::filesystem;

class StoreSavesTest : public StateFixture {};

TEST_F(StoreSavesTest, AFullDiskIsNamedPerStoreAndTheChangesAreSavedOnceThereIsSpace) {
  InterfaceLanguage english(AppLanguage::en);
  FullDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  fs::create_directories(disk / "data");
  HistoryStore history(settings, disk / "data", wall);
  NoteStore notes(disk / "data", wall, [] { return std::string("DEVICE-A"); });
  makeReady();
  StoreSaveWatch watch(queue, *state, {.history = &history, .notes = &notes});
  auto settle = [&] {
    history.waitForWrites();
    notes.waitForWrites();
    queue.runReady();
  };
  EXPECT_EQ(state->storageNotice(), std::nullopt);

  ASSERT_TRUE(disk.fill());
  history.add(historyItem(wall.now(), "Befund unauffällig"));
  notes.add("Rückruf Labor");
  settle();
  const std::string both = "The dictation history cannot be saved: the disk is full. The dictations stay in "
                           "Talvenor, which saves them as soon as it can.\n"
                           "Notes cannot be saved: the disk is full. They stay in Talvenor, which saves them as "
                           "soon as it can.";
  EXPECT_EQ(state->storageNotice(), std::optional<std::string>(both));
  EXPECT_TRUE(log.contains("the user is told: history not saved, notes not saved, settings saved, dictionary saved, "
                           "snippets saved, styles saved, statistics saved, suggestions saved, projects saved"));

  // Still full at the next try: told as before, nothing lost.
  queue.advance(Seconds(StoreSaveWatch::kRetrySeconds));
  settle();
  EXPECT_EQ(state->storageNotice(), std::optional<std::string>(both));
  EXPECT_EQ(history.items().size(), 1u);
  EXPECT_FALSE(fs::exists(disk / "data" / "history.json"));

  // Space comes back: the next try writes both, and the notice goes.
  disk.makeRoom();
  queue.advance(Seconds(StoreSaveWatch::kRetrySeconds));
  settle();
  EXPECT_EQ(state->storageNotice(), std::nullopt);
  const auto saved = decodeHistoryFile(readFile(disk / "data" / "history.json"));
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->size(), 1u);
  EXPECT_EQ(saved->front().finalText, "Befund unauffällig");
  EXPECT_NE(readFile(disk / "data" / "notes.json").find("Rückruf Labor"), std::string::npos);
  EXPECT_TRUE(log.contains("the user is told: history saved, notes saved, settings saved, dictionary saved, "
                           "snippets saved, styles saved, statistics saved, suggestions saved, projects saved"));
}

// A personal file that cannot be written stays named while another one is
// written: a folder stands where the dictionary's file belongs.
TEST_F(StoreSavesTest, AFileWrittenDoesNotHideAnotherThatStillFails) {
  InterfaceLanguage english(AppLanguage::en);
  const fs::path data = home.path() / "personal";
  const fs::path dictionary = data / PersonalizationStore::kDictionaryFile;
  makeReady();
  PersonalizationStore personal(settings, data);
  // After the start, so that it is not kept aside as an unreadable file.
  fs::create_directories(dictionary);
  StoreSaveWatch watch(queue, *state, {.personal = &personal});
  personal.setDictionary({DictionaryEntry{.term = "Kardiomyopathie"}});
  personal.editSnippets([](std::vector<Snippet>& list) { list.push_back({.trigger = "Gruß", .expansion = "MfG"}); });
  queue.runReady();
  ASSERT_TRUE(state->storageNotice());
  EXPECT_TRUE(state->storageNotice()->starts_with("The dictionary cannot be saved: ")) << *state->storageNotice();
  EXPECT_EQ(state->storageNotice()->find('\n'), std::string::npos) << "the snippets are saved";
  EXPECT_NE(readFile(data / PersonalizationStore::kSnippetsFile).find("MfG"), std::string::npos);

  // The folder goes: the next try writes the dictionary, and the notice goes.
  fs::remove(dictionary);
  queue.advance(Seconds(StoreSaveWatch::kRetrySeconds));
  queue.runReady();
  EXPECT_EQ(state->storageNotice(), std::nullopt);
  EXPECT_EQ(PersonalizationStore(settings, data).dictionaryTerms(), std::vector<std::string>{"Kardiomyopathie"});
}

// Scans that end when the test says so, as the real ones end later on the
// main thread.
class HeldScans final : public ProjectScanExecutor {
 public:
  void scan(const fs::path&, std::function<void(ProjectScan)> done) override { pending.push_back(std::move(done)); }
  void finish(std::vector<WordPack::Entry> entries) {
    ASSERT_FALSE(pending.empty());
    auto done = std::move(pending.front());
    pending.pop_front();
    ProjectScan scan;
    scan.result.entries = std::move(entries);
    scan.result.files = 3;
    done(std::move(scan));
  }
  std::deque<std::function<void(ProjectScan)>> pending;
};

// The stores of the user's own words and numbers in one data folder, as the
// program opens them; opened again on the same folder they show what the
// files hold.
struct PersonalStores {
  PersonalStores(StateFixture& f, const fs::path& data)
      : personal(f.settings, data),
        stats(f.settings, data, {[] { return std::string("DEVICE-A"); }, [] { return std::string("Praxis-PC"); }}),
        suggestions(data, f.wall),
        projects([this, &f, data] { return std::make_unique<ProjectStore>(data / "Projects", scans, f.wall); },
                 std::make_unique<ProjectDetection>(f.queue, ProjectDetection::Places::ofUser())) {}

  StoreSaveWatch::Stores watched() {
    return {.personal = &personal, .stats = &stats, .suggestions = &suggestions, .projects = &projects};
  }

  PersonalizationStore personal;
  UsageStatsStore stats;
  SuggestionStore suggestions;
  HeldScans scans;
  CodingProjects projects;
};

struct StoreCase {
  const char* store;  // its name in the notice's log line
  std::string (*sentence)(const std::string& cause);
  const char* english;  // for a full disk
  const char* german;
  // The user's change; whether a set of stores holds it.
  std::function<void(PersonalStores&)> change;
  std::function<bool(PersonalStores&)> holds;
};

void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.store; }

const fs::path kProject = "/home/anna/code/praxis";

std::vector<StoreCase> storeCases() {
  return {
      {"dictionary", dictionaryUnsavedSentence,
       "The dictionary cannot be saved: the disk is full. Its terms stay in Talvenor, which saves them as soon as it "
       "can.",
       "Das Wörterbuch kann nicht gespeichert werden: der Datenträger ist voll. Seine Begriffe bleiben in Talvenor, "
       "das sie speichert, sobald es möglich ist.",
       [](PersonalStores& s) { s.personal.setDictionary({DictionaryEntry{.term = "Kardiomyopathie"}}); },
       [](PersonalStores& s) { return s.personal.dictionaryTerms() == std::vector<std::string>{"Kardiomyopathie"}; }},
      {"snippets", snippetsUnsavedSentence,
       "Snippets cannot be saved: the disk is full. They stay in Talvenor, which saves them as soon as it can.",
       "Textbausteine können nicht gespeichert werden: der Datenträger ist voll. Sie bleiben in Talvenor, das sie "
       "speichert, sobald es möglich ist.",
       [](PersonalStores& s) {
         s.personal.editSnippets([](std::vector<Snippet>& list) {
           list.push_back(Snippet{.trigger = "meine Adresse", .expansion = "Hauptstraße 1, 12345 Musterstadt"});
         });
       },
       [](PersonalStores& s) {
         return s.personal.snippets().size() == 1 &&
                s.personal.snippets()[0].expansion == "Hauptstraße 1, 12345 Musterstadt";
       }},
      {"styles", stylesUnsavedSentence,
       "The styles per app cannot be saved: the disk is full. They stay in Talvenor, which saves them as soon as it "
       "can.",
       "Die Stile pro App können nicht gespeichert werden: der Datenträger ist voll. Sie bleiben in Talvenor, das "
       "sie speichert, sobald es möglich ist.",
       [](PersonalStores& s) {
         s.personal.editStyleLevels([](StyleLevels& levels) { levels["email"] = StyleLevel::formal; });
         s.personal.editAppCategories([](AppCategories& apps) { apps["org.kde.kmail2"] = "email"; });
       },
       [](PersonalStores& s) {
         return s.personal.styleLevels() == StyleLevels{{"email", StyleLevel::formal}} &&
                s.personal.appCategories() == AppCategories{{"org.kde.kmail2", "email"}};
       }},
      {"statistics", statisticsUnsavedSentence,
       "Statistics cannot be saved: the disk is full. The numbers stay in Talvenor, which saves them as soon as it "
       "can.",
       "Die Statistik kann nicht gespeichert werden: der Datenträger ist voll. Die Zahlen bleiben in Talvenor, das "
       "sie speichert, sobald es möglich ist.",
       [](PersonalStores& s) {
         DictationStatsEvent event;
         event.date = utc(2026, 3, 16, 9);
         event.words = 42;
         event.app = "org.kde.kmail2";
         s.stats.record(event);
       },
       [](PersonalStores& s) {
         std::int64_t words = 0;
         for (const auto& [day, numbers] : s.stats.local().days) words += numbers.words;
         return words == 42;
       }},
      {"suggestions", suggestionsUnsavedSentence,
       "Dictionary suggestions cannot be saved: the disk is full. They stay in Talvenor, which saves them as soon as "
       "it can.",
       "Wörterbuch-Vorschläge können nicht gespeichert werden: der Datenträger ist voll. Sie bleiben in Talvenor, "
       "das sie speichert, sobald es möglich ist.",
       [](PersonalStores& s) { s.suggestions.add("Kardiomyopathie", "Kardio Myopathie", "KMail", {}); },
       [](PersonalStores& s) {
         return s.suggestions.items().size() == 1 && s.suggestions.items()[0].term == "Kardiomyopathie";
       }},
      {"projects", projectsUnsavedSentence,
       "Coding projects cannot be saved: the disk is full. They stay in Talvenor, which saves them as soon as it "
       "can.",
       "Die Projekte unter Programmieren können nicht gespeichert werden: der Datenträger ist voll. Sie bleiben in "
       "Talvenor, das sie speichert, sobald es möglich ist.",
       [](PersonalStores& s) {
         ProjectStore& store = s.projects.store();
         const std::string id = store.addProject(kProject, true).id();
         store.setDictionary({DictionaryEntry{.term = "useDoseSchedule"}}, id);
         s.scans.finish({{"PatientRecord", std::nullopt}, {"DOSE_LIMIT", std::nullopt}});
       },
       [](PersonalStores& s) {
         ProjectStore& store = s.projects.store();
         const std::string id = ProjectStore::folderID(kProject.string());
         const auto project = store.project(id);
         const auto dictionary = store.dictionaries().find(id);
         return project && project->addedManually && project->terms == 2 &&
                dictionary != store.dictionaries().end() && dictionary->second.size() == 1 &&
                dictionary->second[0].term == "useDoseSchedule" && store.vocabulary(id)->termCount == 2;
       }},
  };
}

// Each store of the user's own words and numbers on a full disk: the notice
// names it and the cause (in German too), the change stays in memory and
// not on disk while it is full, and the retry writes it once there is space.
// At the end of the program a store tries once more by itself.
class StoreSavesTable : public ::testing::TestWithParam<StoreCase> {};

TEST_P(StoreSavesTable, TheStoreIsNamedKeepsItsChangeAndWritesItOnceThereIsSpaceAndAtTheEnd) {
  const StoreCase& c = GetParam();
  {
    InterfaceLanguage german(AppLanguage::de);
    EXPECT_EQ(c.sentence(saveFailureCause(ENOSPC, {})), c.german);
  }
  InterfaceLanguage english(AppLanguage::en);
  FullDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  StateDriver f;
  f.makeReady();
  const fs::path data = disk / "data";
  {
    PersonalStores stores(f, data);
    StoreSaveWatch watch(f.queue, *f.state, stores.watched());
    f.queue.runReady();
    EXPECT_EQ(f.state->storageNotice(), std::nullopt);

    ASSERT_TRUE(disk.fill());
    c.change(stores);
    f.queue.runReady();
    EXPECT_EQ(f.state->storageNotice(), std::optional<std::string>(c.english));
    const auto messages = f.log.messages();
    const std::string notSaved = std::string(c.store) + " not saved";
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&](const std::string& m) {
      return m.starts_with("the user is told: ") && m.find(notSaved) != std::string::npos;
    })) << "the log says which store is not saved";
    EXPECT_TRUE(c.holds(stores)) << "kept in memory";

    // Still full at the next try: told as before, the files as they were.
    f.queue.advance(Seconds(StoreSaveWatch::kRetrySeconds));
    f.queue.runReady();
    EXPECT_EQ(f.state->storageNotice(), std::optional<std::string>(c.english));
    EXPECT_TRUE(c.holds(stores));
    {
      PersonalStores onDisk(f, data);
      EXPECT_FALSE(c.holds(onDisk)) << "the disk was full";
    }

    // Space comes back: the next try writes the change, and the notice goes.
    disk.makeRoom();
    f.queue.advance(Seconds(StoreSaveWatch::kRetrySeconds));
    f.queue.runReady();
    EXPECT_EQ(f.state->storageNotice(), std::nullopt);
    PersonalStores onDisk(f, data);
    EXPECT_TRUE(c.holds(onDisk)) << "written once there was space";
  }

  // The program ends while the change is not on disk, just after space came
  // back: the store writes it as it goes.
  const fs::path atEnd = disk / "at-end";
  {
    PersonalStores stores(f, atEnd);
    ASSERT_TRUE(disk.fill());
    c.change(stores);
    {
      PersonalStores onDisk(f, atEnd);
      EXPECT_FALSE(c.holds(onDisk)) << "the disk was full";
    }
    disk.makeRoom();
  }
  PersonalStores reopened(f, atEnd);
  EXPECT_TRUE(c.holds(reopened)) << "written at the end";
}

INSTANTIATE_TEST_SUITE_P(PersonalStores, StoreSavesTable, ::testing::ValuesIn(storeCases()),
                         [](const ::testing::TestParamInfo<StoreCase>& info) { return std::string(info.param.store); });

}  // namespace
}  // namespace talvenor::testing
