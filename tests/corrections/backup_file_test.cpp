// The backup file: made from the stores, its encoding, decoding with its
// refusals, and the restore that merges the chosen parts: idempotent, all or
// nothing for a file that fails anywhere, restored history re-dated.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <map>
#include <set>

#include "core/base/json_io.h"
#include "core/base/localization.h"
#include "corrections/backup_file.h"
#include "records/device.h"
#include "records/fixtures.h"
#include "support/temp_home.h"
#include "sync/computer_stores.h"

namespace talvenor {
namespace {

using testing::ComputerStores;
using testing::utc;
using Part = BackupFile::Part;
using Kind = TransferFormats::ImportError::Kind;

const TimePoint kMade = utc(2026, 3, 5, 14, 7, 9);
const TimePoint kRestored = utc(2026, 3, 20, 8, 0, 0);

BackupStores storesOf(ComputerStores& c) { return BackupStores{c.store, c.history, c.notes, c.stats}; }

const std::set<Part> kEverything(BackupFile::kAllParts.begin(), BackupFile::kAllParts.end());

// Every file the computer's stores wrote, by name, once their writer
// threads have written everything handed to them.
std::map<std::string, std::string> filesOf(ComputerStores& c) {
  c.history.waitForWrites();
  c.notes.waitForWrites();
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(c.dir.path()))
    if (entry.is_regular_file())
      files[std::filesystem::relative(entry.path(), c.dir.path()).string()] = testing::readFile(entry.path());
  return files;
}

Note note(std::string text, TimePoint created, TimePoint modified) {
  Note n;
  n.id = Uuid::random();
  n.text = std::move(text);
  n.createdAt = created;
  n.modifiedAt = modified;
  n.deviceID = "COMPUTER-A";
  return n;
}

// A computer with something in every store; dates in whole seconds, as the
// file keeps them.
void fill(ComputerStores& c) {
  c.store.setTriggerKey(TriggerKey::rightOption);
  c.store.setCleanupBackend(CleanupBackend::mlxSmall);
  c.store.setStyleLevels({{"email", StyleLevel::formal}});
  c.store.setDictionary({{Uuid::random(), "Kubernetes", {"cube", "a dies"}},
                         {Uuid::random(), "Metoprolol 47,5 mg", {"meto prolol"}}});
  c.store.setSnippets({{Uuid::random(), "sig", "Mit freundlichen Grüßen\nDr. A. Jonas"},
                       {Uuid::random(), "url", "https://example.org/a/b"}});
  c.stats.setTypingWPM(55);
  c.notes.setNotes({note("Befund\nohne Auffälligkeiten", utc(2026, 3, 1, 9), utc(2026, 3, 2, 10))});
  c.notes.save();
  auto item = testing::historyItem(utc(2026, 3, 4, 8, 30), "Ibuprofen 400 mg dreimal täglich");
  item.audioSeconds = 3.25;
  item.bundleID = "org.kde.kate";
  item.deviceID = "COMPUTER-A";
  c.history.replaceAll({item, testing::historyItem(utc(2026, 3, 5, 8), "Termin am Montag")});
}

struct Calls {
  std::vector<std::string> log;
  BackupReloads reloads() {
    return {[this] { log.push_back("loadCleanupModel"); }, [this] { log.push_back("applyHotkeySettings"); },
            [this] { log.push_back("refreshKeyConflicts"); }};
  }
};

// What the roads hand back; the dialogs in these tests answer at once.
std::optional<BackupFile> opened(const FileDialogs& dialogs, TimePoint readAt) {
  std::optional<BackupFile> got;
  BackupFile::open(dialogs, readAt, [&](std::optional<BackupFile> backup) { got = std::move(backup); });
  return got;
}
bool saved(const BackupFile& backup, const FileDialogs& dialogs) {
  bool written = false;
  BackupFile::save(backup, dialogs, kMade, Calendar("UTC"), [&](bool ok) { written = ok; });
  return written;
}

std::optional<Kind> decodeFailure(std::string_view bytes) {
  try {
    BackupFile::decode(bytes);
  } catch (const TransferFormats::ImportError& e) {
    return e.kind();
  }
  return std::nullopt;
}

class BackupFileTest : public ::testing::Test {
 protected:
  void SetUp() override { setInterfaceLanguage(AppLanguage::en); }
  void TearDown() override { setInterfaceLanguage(AppLanguage::en); }
};

TEST_F(BackupFileTest, MadeFromTheStoresWithoutHistory) {
  ComputerStores c("COMPUTER-A", kMade);
  fill(c);
  BackupFile backup = BackupFile::make(storesOf(c), false, kMade, "Annas Laptop");
  EXPECT_EQ(backup.format, "talvenor.backup");
  EXPECT_EQ(backup.version, 1);
  EXPECT_EQ(backup.exportedAt, kMade);
  EXPECT_EQ(backup.appVersion, TALVENOR_TEST_VERSION);
  EXPECT_EQ(backup.deviceName, "Annas Laptop");
  EXPECT_EQ(backup.settings, SyncedSettings::capture(c.store, c.history, c.stats));
  EXPECT_EQ(backup.dictionary, c.store.dictionary());
  EXPECT_EQ(backup.snippets, c.store.snippets());
  EXPECT_EQ(backup.notes, c.notes.notes());
  EXPECT_FALSE(backup.history);
  EXPECT_EQ(BackupFile::make(storesOf(c), true, kMade).history, c.history.items());
  EXPECT_EQ(BackupFile::make(storesOf(c), true, kMade).deviceName, computerName())
      << "the system's name when none is given";

  const std::string bytes = backup.encoded();
  EXPECT_EQ(bytes.find("\"history\""), std::string::npos);
  EXPECT_EQ(bytes.find("null"), std::string::npos);
  EXPECT_NE(bytes.find("\"exportedAt\" : \"2026-03-05T14:07:09Z\""), std::string::npos);
  EXPECT_NE(bytes.find("\"modifiedAt\" : \"2026-03-02T10:00:00Z\""), std::string::npos) << "notes' dates too";
  EXPECT_NE(bytes.find("https://example.org/a/b"), std::string::npos) << "slashes are not escaped";
  EXPECT_NE(bytes.find("\n  \"dictionary\" : [\n    {\n      \"aliases\" : ["), std::string::npos)
      << "pretty-printed with sorted keys";
  // The top-level keys in sorted order.
  size_t last = 0;
  for (const char* key : {"\"appVersion\"", "\"deviceName\"", "\"dictionary\"", "\"exportedAt\"", "\"format\"",
                          "\"notes\"", "\"settings\"", "\"snippets\"", "\"version\""}) {
    size_t at = bytes.find(std::string("\n  ") + key);
    ASSERT_NE(at, std::string::npos) << key;
    EXPECT_GT(at, last) << key;
    last = at;
  }

  auto decoded = BackupFile::decode(bytes);
  EXPECT_FALSE(decoded.itemCount(Part::history)) << "no history: no count";
  EXPECT_EQ(decoded.itemCount(Part::dictionary), 2);
  EXPECT_FALSE(decoded.itemCount(Part::settings));

  c.store.setDictionary({});
  auto emptyDictionary = BackupFile::make(storesOf(c), false, kMade, "x");
  EXPECT_NE(emptyDictionary.encoded().find("\"dictionary\" : []"), std::string::npos);
  EXPECT_EQ(BackupFile::decode(emptyDictionary.encoded()).itemCount(Part::dictionary), 0);
}

TEST_F(BackupFileTest, TheFileIsOneDocumentInThePrettySortedLayout) {
  ComputerStores c("COMPUTER-A", kMade);
  fill(c);
  c.history.add(testing::historyItem(utc(2026, 3, 5, 9), "Pfad a/b \"zitiert\"\tmit Tab und Emoji 🙂"));
  const JsonFormat layout{.prettyPrinted = true, .sortedKeys = true, .withoutEscapingSlashes = true};
  BackupFile empty = BackupFile::empty(kMade);
  BackupFile emptyLists = empty;
  emptyLists.dictionary.emplace();
  emptyLists.history.emplace();
  for (const BackupFile& backup : {BackupFile::make(storesOf(c), true, kMade, "Annas \"Laptop\""), empty, emptyLists}) {
    const std::string bytes = backup.encoded();
    EXPECT_EQ(bytes, encodeJson(Json::parse(bytes), layout)) << "written as the encoder writes a whole document";
  }
}

TEST_F(BackupFileTest, PartsTitlesAndNames) {
  struct Case {
    Part part;
    const char* raw;
    const char* english;
    const char* german;
  } cases[] = {
      {Part::settings, "settings", "Settings and styles", "Einstellungen und Stile"},
      {Part::dictionary, "dictionary", "Dictionary", "Wörterbuch"},
      {Part::snippets, "snippets", "Snippets", "Textbausteine"},
      {Part::notes, "notes", "Notes", "Notizen"},
      {Part::history, "history", "History", "Verlauf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BackupFile::toString(c.part), c.raw);
    EXPECT_EQ(BackupFile::partFromString(c.raw), c.part);
    setInterfaceLanguage(AppLanguage::en);
    EXPECT_EQ(BackupFile::title(c.part), c.english);
    setInterfaceLanguage(AppLanguage::de);
    EXPECT_EQ(BackupFile::title(c.part), c.german);
  }
  EXPECT_EQ(BackupFile::restoredNotice(), "Wiederhergestellt");
  setInterfaceLanguage(AppLanguage::en);
  EXPECT_EQ(BackupFile::restoredNotice(), "Restored");
  EXPECT_EQ(BackupFile::suggestedFileName(utc(2026, 3, 5, 23, 30), Calendar("Europe/Berlin")),
            "Talvenor-Backup-2026-03-06");
  EXPECT_EQ(BackupFile::contentType().identifier, "com.talvenor.backup");
  EXPECT_EQ(BackupFile::contentType().fileType.extensions, std::vector<std::string>{"json"});
}

Json manyEntries(std::size_t count) {
  Json list = Json::array();
  for (std::size_t i = 0; i < count; ++i)
    list.push_back({{"id", Uuid::random().string()}, {"term", "Begriff " + std::to_string(i)}, {"aliases", Json::array()}});
  return list;
}

TEST_F(BackupFileTest, DecodingRefusesWhatIsNoWholeBackup) {
  ComputerStores c("COMPUTER-A", kMade);
  fill(c);
  const std::string good = BackupFile::make(storesOf(c), true, kMade, "x").encoded();
  auto edited = [&](const std::function<void(Json&)>& edit) {
    Json j = Json::parse(good);
    edit(j);
    return j.dump();
  };
  struct Case {
    const char* label;
    std::string bytes;
    std::optional<Kind> failure;
  } cases[] = {
      {"the file as written", good, std::nullopt},
      {"not JSON", "Kubernetes;cube\n", Kind::notABackup},
      {"empty", "", Kind::notABackup},
      {"a list", "[]", Kind::notABackup},
      {"a dictionary export",
       R"({"format":"talvenor.dictionary","version":1,"exportedAt":"2025-03-01T09:30:00Z","items":[]})",
       Kind::notABackup},
      {"without version", edited([](Json& j) { j.erase("version"); }), Kind::notABackup},
      {"without exportedAt", edited([](Json& j) { j.erase("exportedAt"); }), Kind::notABackup},
      {"exportedAt as a number", edited([](Json& j) { j["exportedAt"] = 794412429.0; }), Kind::notABackup},
      {"a note's date with a fraction",
       edited([](Json& j) { j["notes"][0]["modifiedAt"] = "2026-03-02T10:00:00.250Z"; }), Kind::notABackup},
      {"a history item without its text", edited([](Json& j) { j["history"][1].erase("finalText"); }),
       Kind::notABackup},
      {"an unknown clean-up back end", edited([](Json& j) { j["settings"]["cleanupBackend"] = "cloud"; }),
       Kind::notABackup},
      {"a snippet without an id", edited([](Json& j) { j["snippets"][0].erase("id"); }), Kind::notABackup},
      {"deviceName as a number", edited([](Json& j) { j["deviceName"] = 7; }), Kind::notABackup},
      {"a later version", edited([](Json& j) { j["version"] = 2; }), std::nullopt},
      {"a later version whose parts changed shape",
       edited([](Json& j) {
         j["version"] = 3;
         j["dictionary"] = Json{{"entries", Json::array()}};
       }),
       Kind::notABackup},
      {"an unknown key and null parts read as absent",
       edited([](Json& j) {
         j["somethingNew"] = {1, 2};
         j["history"] = nullptr;
       }),
       std::nullopt},
      {"too large", std::string(BackupFile::kMaximumFileBytes + 1, ' '), Kind::tooLarge},
      // The import's limit holds for a restore: no list longer than an import takes.
      {"a dictionary one entry over the import's limit",
       edited([](Json& j) { j["dictionary"] = manyEntries(TransferFormats::kMaximumEntries + 1); }),
       Kind::tooManyEntries},
      {"a dictionary at the import's limit",
       edited([](Json& j) { j["dictionary"] = manyEntries(TransferFormats::kMaximumEntries); }), std::nullopt},
      {"snippets over the import's limit",
       edited([](Json& j) {
         Json list = Json::array();
         for (std::size_t i = 0; i <= TransferFormats::kMaximumEntries; ++i)
           list.push_back({{"id", Uuid::random().string()}, {"trigger", "t" + std::to_string(i)}, {"expansion", "x"}});
         j["snippets"] = std::move(list);
       }),
       Kind::tooManyEntries},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(decodeFailure(c.bytes), c.failure);
  }
  for (size_t cut = 1; cut < good.size(); cut += 7) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    EXPECT_EQ(decodeFailure(good.substr(0, cut)), Kind::notABackup);
  }
}

TEST_F(BackupFileTest, RestoreIntoFreshStoresReproducesTheDataAndIsIdempotent) {
  ComputerStores original("COMPUTER-A", kMade);
  fill(original);
  const std::string bytes = BackupFile::make(storesOf(original), true, kMade, "x").encoded();

  ComputerStores fresh("COMPUTER-B", kRestored);
  auto stores = storesOf(fresh);
  Calls calls;
  BackupFile::decode(bytes).restore(kEverything, stores, calls.reloads(), kRestored);

  EXPECT_EQ(SyncedSettings::capture(fresh.store, fresh.history, fresh.stats),
            SyncedSettings::capture(original.store, original.history, original.stats));
  EXPECT_EQ(calls.log, (std::vector<std::string>{"loadCleanupModel", "applyHotkeySettings", "refreshKeyConflicts"}));
  EXPECT_EQ(fresh.store.dictionary(), original.store.dictionary()) << "with the backup's ids";
  EXPECT_EQ(fresh.store.snippets(), original.store.snippets());
  EXPECT_EQ(fresh.notes.notes(), original.notes.notes());
  ASSERT_EQ(fresh.history.items().size(), original.history.items().size());
  for (size_t i = 0; i < fresh.history.items().size(); ++i) {
    HistoryItem expected = original.history.items()[i];
    expected.modifiedAt = kRestored;  // re-dated, everything else as it was
    EXPECT_EQ(fresh.history.items()[i], expected);
  }

  // The same file again: every store's content stays as the first restore left it.
  const auto files = filesOf(fresh);
  const auto dictionary = fresh.store.dictionary();
  const auto items = fresh.history.items();
  const auto notes = fresh.notes.notes();
  calls.log.clear();
  BackupFile::decode(bytes).restore(kEverything, stores, calls.reloads(), kRestored + std::chrono::hours(1));
  EXPECT_TRUE(calls.log.empty()) << "equal settings reload nothing";
  EXPECT_EQ(fresh.store.dictionary(), dictionary);
  EXPECT_EQ(fresh.history.items(), items) << "known items are not re-dated again";
  EXPECT_EQ(fresh.notes.notes(), notes);
  EXPECT_EQ(filesOf(fresh), files);
}

TEST_F(BackupFileTest, AFileFailingInItsThirdPartChangesNoStore) {
  ComputerStores source("COMPUTER-A", kMade);
  fill(source);
  Json j = Json::parse(BackupFile::make(storesOf(source), true, kMade, "x").encoded());
  // Settings and dictionary decode and would change this computer; the
  // snippets, third in restore order, do not.
  j["snippets"].push_back(Json{{"id", Uuid::random().string()}, {"trigger", "x"}});

  ComputerStores here("COMPUTER-B", kRestored);
  here.store.setDictionary({{Uuid::random(), "Helm", {"helm"}}});
  here.notes.add("Einkaufsliste");
  here.history.add(testing::historyItem(utc(2026, 3, 19), "schon da"));
  const auto before = filesOf(here);
  const auto settingsBefore = SyncedSettings::capture(here.store, here.history, here.stats);

  testing::TempDir dir;
  testing::writeFile(dir / "backup.json", j.dump(2));
  std::vector<std::pair<std::string, std::string>> alerts;
  FileDialogs dialogs;
  dialogs.chooseOpenPath = [&](const std::vector<FileType>& types, ChosenPath chosen) {
    EXPECT_EQ(types.size(), 1u);
    chosen(dir / "backup.json");
  };
  dialogs.showAlert = [&](const std::string& title, const std::string& message) { alerts.emplace_back(title, message); };

  auto stores = storesOf(here);
  Calls calls;
  auto backup = opened(dialogs, kRestored);
  if (backup) backup->restore(kEverything, stores, calls.reloads(), kRestored);

  EXPECT_FALSE(backup);
  EXPECT_EQ(alerts, (std::vector<std::pair<std::string, std::string>>{
                        {"Import failed",
                         "This file is not a Talvenor backup. Choose a file saved with \u201CExport \u2026\u201D."}}));
  EXPECT_TRUE(calls.log.empty());
  EXPECT_EQ(SyncedSettings::capture(here.store, here.history, here.stats), settingsBefore);
  EXPECT_EQ(filesOf(here), before);
  EXPECT_EQ(here.store.dictionary().size(), 1u);

  // Cancelling shows nothing.
  alerts.clear();
  dialogs.chooseOpenPath = [](const std::vector<FileType>&, ChosenPath chosen) { chosen(std::nullopt); };
  EXPECT_FALSE(opened(dialogs, kRestored));
  EXPECT_TRUE(alerts.empty());
}

// The note file is written on a thread of its own. An edit still being
// written when a restore begins must neither be lost nor write the notes as
// they were before the restore over the restored ones.
TEST_F(BackupFileTest, ANoteEditedJustBeforeARestoreReachesTheDiskWithTheRestoredNotes) {
  ComputerStores source("COMPUTER-A", kMade);
  fill(source);
  const std::string bytes = BackupFile::make(storesOf(source), false, kMade, "x").encoded();

  ComputerStores here("COMPUTER-B", kRestored);
  Note mine = here.notes.add("Einkaufsliste");
  here.notes.waitForWrites();
  // Long enough that its write is still going on when the restore starts.
  mine.text = std::string(3'000'000, 'x') + "\nMilch";
  here.notes.update(mine);
  auto stores = storesOf(here);
  Calls calls;
  const auto outcome = BackupFile::decode(bytes).restore({Part::notes}, stores, calls.reloads(), kRestored);
  EXPECT_EQ(outcome.restored, std::set<Part>{Part::notes});
  ASSERT_EQ(here.notes.notes().size(), 2u);

  const auto files = filesOf(here);
  for (const auto& [name, content] : files) EXPECT_EQ(name.find(".tmp-"), std::string::npos) << name;
  ASSERT_TRUE(files.count("data/notes.json"));
  NoteStore reread(here.dir / "data", here.clock, {});
  EXPECT_EQ(reread.notes(), here.notes.notes()) << "the file holds the store as the restore left it";
  std::set<std::string> texts;
  for (const Note& n : reread.notes()) texts.insert(n.text);
  EXPECT_EQ(texts, (std::set<std::string>{mine.text, "Befund\nohne Auffälligkeiten"}));
}

TEST_F(BackupFileTest, RestoreMergesEachPart) {
  ComputerStores here("COMPUTER-A", kRestored);
  const Uuid kubernetesId = Uuid::random(), sigId = Uuid::random();
  here.store.setDictionary({{kubernetesId, "kubernetes", {"cube"}}});
  here.store.setSnippets({{sigId, "Sig", "Gruß"}, {Uuid::random(), "brb", "bin gleich zurück"}});
  const Note kept = note("hier neuer", utc(2026, 3, 1), utc(2026, 3, 15));
  const Note older = note("hier älter", utc(2026, 3, 1), utc(2026, 3, 2));
  here.notes.setNotes({kept, older});
  const auto storedItem = testing::historyItem(utc(2026, 3, 18, 12), "schon da");
  here.history.replaceAll({storedItem});

  BackupFile backup = BackupFile::empty(kMade);
  const DictionaryEntry helm{Uuid::random(), "Helm", {"helm chart"}};
  backup.dictionary = {{Uuid::random(), " Kubernetes ", {"CUBE", "a dies"}}, helm};
  backup.snippets = {{Uuid::random(), " sig", "Mit freundlichen Grüßen"}};
  Note keptOlder = kept, olderNewer = older;
  keptOlder.text = "Sicherung älter";
  keptOlder.modifiedAt = utc(2026, 3, 10);
  olderNewer.text = "Sicherung neuer";
  olderNewer.modifiedAt = utc(2026, 3, 3);
  const Note added = note("neu", utc(2026, 2, 1), utc(2026, 2, 1));
  backup.notes = {keptOlder, olderNewer, added};
  auto sameId = storedItem;
  sameId.finalText = "aus der Sicherung";
  auto duplicateFirst = testing::historyItem(utc(2026, 3, 10), "erste Fassung");
  auto duplicateLater = duplicateFirst;
  duplicateLater.finalText = "spätere Fassung";
  duplicateLater.modifiedAt = utc(2026, 3, 11);
  auto tooOld = testing::historyItem(utc(2024, 1, 1), "älter als ein Jahr");
  auto newest = testing::historyItem(utc(2026, 3, 19), "neuester");
  backup.history = {sameId, duplicateFirst, tooOld, duplicateLater, newest};
  backup = BackupFile::decode(backup.encoded());

  int storeHook = 0, notesHook = 0, historyHook = 0;
  here.store.onChange = [&] { ++storeHook; };
  here.notes.onChange = [&] { ++notesHook; };
  here.history.onChange = [&] { ++historyHook; };
  auto stores = storesOf(here);
  const auto outcome = backup.restore(kEverything, stores, {}, kRestored);
  EXPECT_EQ(storeHook, 2) << "dictionary and snippets";
  EXPECT_EQ(notesHook, 1);
  EXPECT_EQ(historyHook, 0) << "the history's hook is not called, even when the retention drops items";

  EXPECT_EQ(here.store.dictionary(),
            (std::vector<DictionaryEntry>{{kubernetesId, "kubernetes", {"cube", "a dies"}}, helm}))
      << "missing aliases join the stored entry; new entries keep the backup's ids";
  EXPECT_EQ(here.store.snippets()[0], (Snippet{sigId, "Sig", "Mit freundlichen Grüßen"}))
      << "expansion replaced, stored trigger kept";
  EXPECT_EQ(here.store.snippets().size(), 2u);

  ASSERT_EQ(here.notes.notes().size(), 5u);
  EXPECT_EQ(here.notes.note(kept.id)->text, "hier neuer");
  EXPECT_EQ(here.notes.note(older.id)->text, "hier älter") << "a later copy from the backup replaces nothing";
  EXPECT_TRUE(here.notes.note(added.id));
  std::set<std::string> noteTexts;
  for (const auto& n : here.notes.notes()) noteTexts.insert(n.text);
  EXPECT_EQ(noteTexts, (std::set<std::string>{"hier neuer", "hier älter", "Sicherung älter", "Sicherung neuer", "neu"}))
      << "copies with another text kept beside";
  EXPECT_EQ(outcome.notesKeptBeside, 2u);

  std::vector<std::string> texts;
  for (const auto& item : here.history.items()) texts.push_back(item.finalText);
  EXPECT_EQ(texts, (std::vector<std::string>{"neuester", "schon da", "spätere Fassung"}))
      << "unknown ids only, one item per id, newest first, the retention limit applied";
  for (const auto& item : here.history.items()) {
    if (item.id == storedItem.id) {
      EXPECT_EQ(item.modifiedAt, storedItem.modifiedAt);
    } else {
      EXPECT_EQ(item.modifiedAt, kRestored) << "restored items dated as changed now: " << item.finalText;
    }
  }
}

TEST_F(BackupFileTest, RestoreNeverGivesTwoItemsOneId) {
  ComputerStores here("COMPUTER-A", kRestored);
  const DictionaryEntry kubernetes{Uuid::random(), "Kubernetes", {"cube"}};
  const Snippet sig{Uuid::random(), "sig", "Gruß"}, brb{Uuid::random(), "brb", "bin gleich zurück"};
  here.store.setDictionary({kubernetes});
  here.store.setSnippets({sig, brb});

  // Entries that match nothing here by term or trigger, under ids this
  // computer already uses (a backup of another computer, or one made before
  // the items were renamed).
  BackupFile backup = BackupFile::empty(kMade);
  backup.dictionary = {{kubernetes.id, "Terraform", {"terra form"}}};
  backup.snippets = {{sig.id, "mfg", "Mit freundlichen Grüßen"}, {brb.id, "gtg", "muss los"}};
  backup = BackupFile::decode(backup.encoded());

  auto stores = storesOf(here);
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "first restore" : "the same file again");
    backup.restore({Part::dictionary, Part::snippets}, stores, {}, kRestored);
    const auto& dictionary = here.store.dictionary();
    ASSERT_EQ(dictionary.size(), 2u);
    EXPECT_EQ(dictionary[0], kubernetes) << "the stored entry keeps its id";
    EXPECT_EQ(dictionary[1].term, "Terraform");
    EXPECT_NE(dictionary[1].id, kubernetes.id);
    const auto& snippets = here.store.snippets();
    ASSERT_EQ(snippets.size(), 4u);
    EXPECT_EQ(snippets[0], sig);
    EXPECT_EQ(snippets[1], brb);
    std::set<Uuid> ids;
    for (const auto& s : snippets) EXPECT_TRUE(ids.insert(s.id).second) << s.trigger;
  }
}

// The history keeps its newest 20,000 dictations after a restore too: the
// oldest of both sides give way, sync hears of those that were here, and
// the notice says how many were left out. The merge worked out beforehand
// (on the worker) gives the same result.
TEST_F(BackupFileTest, ARestoredHistoryKeepsTheStoresCapNewestFirst) {
  const TimePoint start = utc(2026, 3, 1);
  auto at = [&](int seconds) { return start + std::chrono::seconds(seconds); };
  BackupFile backup = BackupFile::empty(kMade);
  backup.history.emplace();
  for (int i = 0; i < 20000; ++i) backup.history->push_back(testing::historyItem(at(100 + i), "file " + std::to_string(i)));
  std::vector<HistoryItem> older, newer;
  for (int i = 0; i < 5; ++i) {
    older.push_back(testing::historyItem(at(i), "older here " + std::to_string(i)));
    newer.push_back(testing::historyItem(at(30000 + i), "newer here " + std::to_string(i)));
  }
  for (const bool planned : {false, true}) {
    SCOPED_TRACE(planned ? "planned on a worker" : "on the window's thread");
    ComputerStores here("COMPUTER-A", kRestored);
    std::vector<HistoryItem> mine = older;
    mine.insert(mine.end(), newer.begin(), newer.end());
    here.history.replaceAll(mine);
    std::vector<Uuid> pruned;
    here.history.onPruned = [&](const std::vector<Uuid>& ids) { pruned.insert(pruned.end(), ids.begin(), ids.end()); };
    auto stores = storesOf(here);
    BackupFile::RestorePlan plan = backup.plan({Part::history}, {}, {}, here.history.items(), kRestored);
    const auto outcome = backup.restore({Part::history}, stores, {}, kRestored, planned ? &plan : nullptr);

    const auto& items = here.history.items();
    ASSERT_EQ(items.size(), HistoryStore::kMaximumItems);
    EXPECT_EQ(items.front().finalText, "newer here 4");
    EXPECT_EQ(items[5].finalText, "file 19999");
    EXPECT_EQ(items.back().finalText, "file 5") << "the oldest five of the file are left out";
    std::set<Uuid> olderIds;
    for (const auto& item : older) olderIds.insert(item.id);
    EXPECT_EQ(std::set<Uuid>(pruned.begin(), pruned.end()), olderIds);
    EXPECT_EQ(outcome.historyLeftOut, 10u);
    EXPECT_EQ(BackupFile::restoredNotice(outcome),
              "Restored. The history keeps the newest 20000 dictations; 10 older ones were left out.");
    setInterfaceLanguage(AppLanguage::de);
    EXPECT_EQ(BackupFile::restoredNotice(outcome),
              "Wiederhergestellt. Der Verlauf behält die neuesten 20000 Diktate; 10 ältere wurden weggelassen.");
    setInterfaceLanguage(AppLanguage::en);
    here.history.waitForWrites();
    auto disk = decodeHistoryFile(testing::readFile(here.history.fileURL()));
    ASSERT_TRUE(disk);
    EXPECT_EQ(disk->size(), HistoryStore::kMaximumItems);
  }
}

// A file holding far more history than the store keeps is read to its
// newest items; the part still counts what the file holds, and a restore
// counts the rest as left out.
TEST_F(BackupFileTest, AHistoryBeyondTheCapIsReadToItsNewestItems) {
  const TimePoint start = utc(2026, 3, 1);
  BackupFile backup = BackupFile::empty(kMade);
  backup.history.emplace();
  const int held = 2 * static_cast<int>(HistoryStore::kMaximumItems) + 10;
  for (int i = 0; i < held; ++i)
    backup.history->push_back(testing::historyItem(start + std::chrono::seconds((i * 7919) % held), "x"));
  const BackupFile decoded = BackupFile::decode(backup.encoded());
  EXPECT_EQ(decoded.itemCount(Part::history), held);
  ASSERT_EQ(decoded.history->size(), HistoryStore::kMaximumItems);
  EXPECT_EQ(decoded.history->front().date, start + std::chrono::seconds(held - 1));
  EXPECT_EQ(decoded.history->back().date, start + std::chrono::seconds(held - 20000));

  ComputerStores here("COMPUTER-A", kRestored);
  auto stores = storesOf(here);
  const auto outcome = decoded.restore({Part::history}, stores, {}, kRestored);
  EXPECT_EQ(here.history.items().size(), HistoryStore::kMaximumItems);
  EXPECT_EQ(outcome.historyLeftOut, static_cast<std::size_t>(held) - HistoryStore::kMaximumItems);
}

TEST_F(BackupFileTest, ALaterVersionWithUnknownKeysRestoresLikeVersionOne) {
  ComputerStores source("COMPUTER-A", kMade);
  fill(source);
  Json j = Json::parse(BackupFile::make(storesOf(source), true, kMade, "x").encoded());
  const std::string first = j.dump();
  j["version"] = 2;
  j["voiceProfiles"] = Json::array({Json{{"name", "Anna"}}});
  j["dictionary"][0]["weight"] = 3;
  const std::string second = j.dump();

  ComputerStores one("COMPUTER-B", kRestored), two("COMPUTER-C", kRestored);
  auto storesOne = storesOf(one), storesTwo = storesOf(two);
  BackupFile::decode(first).restore(kEverything, storesOne, {}, kRestored);
  const BackupFile later = BackupFile::decode(second);
  EXPECT_EQ(later.version, 2);
  later.restore(kEverything, storesTwo, {}, kRestored);
  EXPECT_EQ(two.store.dictionary(), one.store.dictionary());
  EXPECT_EQ(two.store.snippets(), one.store.snippets());
  EXPECT_EQ(two.notes.notes(), one.notes.notes());
  EXPECT_EQ(two.history.items(), one.history.items());
  EXPECT_EQ(SyncedSettings::capture(two.store, two.history, two.stats),
            SyncedSettings::capture(one.store, one.history, one.stats));
  EXPECT_FALSE(two.store.dictionary().empty());
}

TEST_F(BackupFileTest, RestoreSkipsPartsNotChosenOrNotHeldAndTheSwitchedOffHistory) {
  ComputerStores source("COMPUTER-A", kMade);
  fill(source);
  source.store.setTriggerKey(TriggerKey::rightCommand);
  const BackupFile withHistory = BackupFile::decode(BackupFile::make(storesOf(source), true, kMade, "x").encoded());
  const BackupFile withoutHistory =
      BackupFile::decode(BackupFile::make(storesOf(source), false, kMade, "x").encoded());

  ComputerStores here("COMPUTER-B", kRestored);
  auto stores = storesOf(here);
  Calls calls;
  withoutHistory.restore({Part::history, Part::dictionary}, stores, calls.reloads(), kRestored);
  EXPECT_TRUE(here.history.items().empty()) << "a part the file does not hold";
  EXPECT_EQ(here.store.dictionary(), source.store.dictionary());
  EXPECT_TRUE(here.store.snippets().empty()) << "not chosen";
  EXPECT_EQ(here.store.triggerKey(), TriggerKey::fn);
  EXPECT_TRUE(calls.log.empty());

  here.history.setEnabled(false);
  withHistory.restore({Part::history}, stores, calls.reloads(), kRestored);
  EXPECT_TRUE(here.history.items().empty()) << "history switched off";

  // Only the dictation key differs: the keys are re-applied, the model is not reloaded.
  here.history.setEnabled(true);
  BackupFile keysOnly = BackupFile::empty(kMade);
  keysOnly.settings = SyncedSettings::capture(here.store, here.history, here.stats);
  keysOnly.settings->dictationKey = "rightCommand";
  keysOnly.restore({Part::settings}, stores, calls.reloads(), kRestored);
  EXPECT_EQ(here.store.triggerKey(), TriggerKey::rightCommand);
  EXPECT_EQ(calls.log, (std::vector<std::string>{"applyHotkeySettings", "refreshKeyConflicts"}));
}

TEST_F(BackupFileTest, RestoreNamesTheSkippedHistoryAndSecrecyKeepsItOut) {
  ComputerStores source("COMPUTER-A", kMade);
  fill(source);
  const BackupFile backup = BackupFile::decode(BackupFile::make(storesOf(source), true, kMade, "x").encoded());
  ASSERT_FALSE(backup.history->empty());

  struct Case {
    const char* label;
    bool historyOn;
    std::optional<SecrecyPolicy> secrecy;
    bool historyBack;
    std::string notice;
  } cases[] = {
      {"history on", true, std::nullopt, true, "Restored"},
      {"history off", false, std::nullopt, false, "Restored. History skipped: the history is off."},
      {"secrecy keeping none", true, SecrecyPolicy{false, 0},
       false, "Restored. History skipped: professional secrecy keeps no history."},
      {"secrecy keeping 30 days", true, SecrecyPolicy{true, 30}, true, "Restored"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ComputerStores here("COMPUTER-B", kRestored);
    auto stores = storesOf(here);
    here.history.setEnabled(c.historyOn);
    here.history.setSecrecy(c.secrecy);
    auto outcome = backup.restore({Part::history, Part::notes}, stores, {}, kRestored);
    EXPECT_EQ(!here.history.items().empty(), c.historyBack);
    EXPECT_EQ(outcome.restored.count(Part::notes), 1u);
    EXPECT_EQ(outcome.restored.count(Part::history), c.historyBack ? 1u : 0u);
    EXPECT_EQ(BackupFile::restoredNotice(outcome), c.notice);
  }

  // Only the history chosen, and skipped: nothing is called restored.
  ComputerStores off("COMPUTER-C", kRestored);
  auto stores = storesOf(off);
  off.history.setEnabled(false);
  EXPECT_EQ(BackupFile::restoredNotice(backup.restore({Part::history}, stores, {}, kRestored)),
            "History skipped: the history is off.");
}

// A backup written into a folder of the user's leaves no readable copy
// there if the program is killed at any moment: nothing but the finished
// file ever appears in that folder (the unfinished one lies in the
// program's own folder, which the next start sweeps).
TEST_F(BackupFileTest, NothingButTheFinishedBackupAppearsInTheChosenFolder) {
  testing::TempHome home;
  testing::TempDir chosen;
  BackupFile backup = BackupFile::empty(kMade);
  backup.notes.emplace(2000);
  for (auto& n : *backup.notes) n.text = "Befund: Patientin klagt über Schmerzen im linken Knie seit drei Wochen";
  const auto target = chosen / "Talvenor-Backup-2026-03-05.json";
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, chosen.path().c_str(), IN_CREATE | IN_MOVED_TO), 0);
  for (int round = 0; round < 2; ++round) EXPECT_FALSE(BackupFile::write(backup, target));
  std::vector<std::string> appeared;
  alignas(inotify_event) char buffer[65536];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->len > 0) appeared.push_back(event->name);
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  ASSERT_FALSE(appeared.empty());
  for (const auto& name : appeared) EXPECT_EQ(name, target.filename().string());
  EXPECT_EQ(BackupFile::decode(testing::readFile(target)).notes->size(), 2000u);
}

TEST_F(BackupFileTest, SavingAsksWhereAndShowsFailures) {
  ComputerStores c("COMPUTER-A", kMade);
  fill(c);
  testing::TempDir dir;
  std::vector<std::string> proposed;
  std::vector<std::pair<std::string, std::string>> alerts;
  std::optional<std::filesystem::path> answer = dir / "Sicherung.json";
  FileDialogs dialogs;
  dialogs.chooseSavePath = [&](const std::string& name, const FileType& type, ChosenPath chosen) {
    proposed.push_back(name + "." + type.extensions.front());
    chosen(answer);
  };
  dialogs.showAlert = [&](const std::string& title, const std::string& message) { alerts.emplace_back(title, message); };

  BackupFile backup = BackupFile::make(storesOf(c), true, kMade, "x");
  EXPECT_TRUE(saved(backup, dialogs));
  EXPECT_EQ(proposed, std::vector<std::string>{"Talvenor-Backup-2026-03-05.json"});
  EXPECT_EQ(testing::readFile(dir / "Sicherung.json"), backup.encoded());
  EXPECT_TRUE(alerts.empty());

  answer = dir / "file.json" / "below a file.json";
  testing::writeFile(dir / "file.json", "");
  EXPECT_FALSE(saved(backup, dialogs));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].first, "The backup could not be saved.");

  // A number JSON cannot hold: nothing is asked or written, the reason is shown.
  alerts.clear();
  proposed.clear();
  backup.history->front().audioSeconds = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(saved(backup, dialogs));
  EXPECT_TRUE(proposed.empty());
  EXPECT_EQ(alerts, (std::vector<std::pair<std::string, std::string>>{
                        {"The backup could not be created.",
                         "The backup could not be created because the history holds a number that cannot be "
                         "saved."}}));
}

}  // namespace
}  // namespace talvenor
