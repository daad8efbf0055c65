/*
 * Exercises the folder side of sync on real files in a temporary directory: locating the folder,
 * reading other devices, writing the own files, listing for the poll and removing it all. Helpers
 * seal files as another computer would, and read() fetches them as device OWN, so a test can
 * damage one file and check what is lost and what is reported. Write tests pass the map returned
 * by one writeSyncFiles call into the next, because its names and hashes, together with the files
 * on disk, decide what is rewritten or removed. Other tests check that links and climbing paths
 * are refused.
 */
#include "sync/sync_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <functional>

#include "support/log_capture.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::readFile;
using testing::TempDir;
using testing::writeFile;

// Each key is one byte repeated: equal arguments give equal keys, and different ones give keys
// that do not open each other's files.
SyncCrypto::Key keyOf(std::uint8_t v) {
  SyncCrypto::Key k{};
  k.fill(v);
  return k;
}

TimePoint at(double s) { return fromReferenceDate(s); }

// The folder is just a path at first; the writing helpers create what they need. It has to be
// called Talvenor because removeSyncFolder refuses another name, and root is declared first
// because the path is built from it.
class SyncFolderTest : public ::testing::Test {
 protected:
  fs::path devices() const { return folder / "devices"; }

  // Writes the files another computer would have written.
  void writeDevice(const std::string& name, const std::string& profileID, const SyncCrypto::Key& key,
                   bool withStats = true) {
    // The folder name and the ID inside the files are separate arguments, so a test can put one
    // device's profile into the folder of another.
    DeviceProfile p;
    p.deviceID = profileID;
    p.deviceName = "Computer " + name;
    p.updatedAt = at(800000000);
    writeFile(devices() / name / "profile.tlvenc", SyncCrypto::sealSyncFile(encodeSyncFile(p), key));
    if (withStats) {
      DeviceStats stats;
      stats.deviceID = profileID;
      stats.deviceName = p.deviceName;
      writeFile(devices() / name / "stats.tlvenc", SyncCrypto::sealSyncFile(encodeSyncFile(stats), key));
    }
  }

  // The file name is free, which lets a test store a readable chunk under a name that must be
  // skipped: if its text turns up, the name check has failed.
  void writeHistory(const std::string& device, const std::string& file, const std::string& text) {
    HistoryChunk chunk;
    HistoryItem item;
    item.id = Uuid::random();
    item.date = item.modifiedAt = at(800000000);
    item.finalText = text;
    chunk.items = {item};
    writeFile(devices() / device / file, SyncCrypto::sealSyncFile(encodeSyncFile(chunk), key));
  }

  std::vector<RemoteDevice> read(bool history = true, bool notes = true, std::vector<ReadProblem>* problems = nullptr) {
    // The reader is the device OWN, so a folder of that name counts as its own and is left out.
    // Problems are collected only when a test passes a vector.
    return readRemoteDevices(folder, "OWN", key, history, notes, at(800000000), problems);
  }

  TempDir root;
  fs::path folder = root / "Sync" / "Talvenor";
  SyncCrypto::Key key = keyOf(1);
};

TEST(SyncFolderLocation, IsTheTalvenorFolderInsideAnExistingChosenFolder) {
  TempDir root;
  // The Talvenor folder need not exist for this, but the chosen folder must, so a missing drive
  // gives no location instead of a path to be created.
  EXPECT_EQ(syncFolderLocation(root.path()), root.path() / "Talvenor");
  EXPECT_FALSE(syncFolderLocation(std::nullopt));
  // A relative path would depend on the working directory of the process.
  EXPECT_FALSE(syncFolderLocation(fs::path("relative/folder")));
  EXPECT_FALSE(syncFolderLocation(root / "missing"));
  writeFile(root / "file", "x");
  EXPECT_FALSE(syncFolderLocation(root / "file"));
}

TEST(SyncDeviceNames, OnlyPlainNamesCanNameTheOwnFolder) {
  // An empty name would make the devices folder itself the device's folder, and ".." would lead
  // out of it. Two dots in a row are refused even inside a name, as in x..y, while the single one
  // in a.b is accepted.
  for (const char* bad : {"", ".", "..", ".hidden", "a/b", "x..y", "../up"}) EXPECT_FALSE(isUsableDeviceFolderName(bad)) << bad;
  for (const char* good : {"3F2504E0-4F89-11D3-9A0C-0305E82C3301", "work-laptop", "a.b"})
    EXPECT_TRUE(isUsableDeviceFolderName(good)) << good;
}

TEST(SyncHistoryFiles, OnlyMonthFilesAndTheEditsFileAreHistory) {
  // The year is four digits and the month two, so 0999-07 passes and 2026-3 below does not.
  for (const char* name : {"history-2026-03.tlvenc", "history-0999-07.tlvenc", "history-edits.tlvenc"})
    EXPECT_TRUE(isHistoryFileName(name)) << name;
  // The whole name has to match. Conflict copies, hidden files and half-written .tmp files begin
  // or end like the real ones, and reading them could bring old versions of items back.
  for (const char* name : {"history-2026-03.sync-conflict-20260301-101010-ABCDEFG.tlvenc", ".history-2026-03.tlvenc",
                           "history-2026-3.tlvenc", "history-2026-03.tlvenc.tmp", "history-.tlvenc",
                           "history-edits.sync-conflict-20260301-101010-ABCDEFG.tlvenc", "profile.tlvenc"})
    EXPECT_FALSE(isHistoryFileName(name)) << name;
}

TEST_F(SyncFolderTest, OwnAndDotNamedFoldersAreNotRead) {
  // B is written before A, so the order checked below is not the order of creation.
  writeDevice("OWN", "OWN", key);
  writeDevice(".OTHER", ".OTHER", key);
  writeDevice("B", "B", key);
  writeDevice("A", "A", key);
  auto remote = read();
  ASSERT_EQ(remote.size(), 2u);
  EXPECT_EQ(remote[0].profile.deviceID, "A");  // in name order
  EXPECT_EQ(remote[1].profile.deviceID, "B");
  ASSERT_TRUE(remote[0].stats);
  EXPECT_EQ(remote[0].stats->deviceName, "Computer A");
}

TEST_F(SyncFolderTest, ADeviceWithoutProfileIsLeftOutEvenWithStatistics) {
  writeDevice("A", "A", key);
  // The statistics file is still there and would open, but the profile decides whether a device
  // counts at all.
  fs::remove(devices() / "A" / "profile.tlvenc");
  EXPECT_TRUE(read().empty());
}

TEST_F(SyncFolderTest, AProfileOfAnotherDeviceIsSkipped) {
  // The profile in folder A opens with the key but names SOMEONE-ELSE. It is dropped and reported;
  // otherwise a copied folder could pass for another device.
  writeDevice("A", "SOMEONE-ELSE", key);
  writeDevice("B", "B", key);
  std::vector<ReadProblem> problems;
  auto remote = read(true, true, &problems);
  ASSERT_EQ(remote.size(), 1u);
  EXPECT_EQ(remote[0].folder, "B");
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].device, "A");
}

TEST_F(SyncFolderTest, ACorruptFileFailsOnlyItsOwnRead) {
  writeDevice("A", "A", key);
  writeDevice("B", "B", key);
  writeDevice("C", "C", keyOf(9));  // sealed with another key
  writeHistory("A", "history-2026-03.tlvenc", "März");
  writeFile(devices() / "A" / "history-2026-04.tlvenc", "TLV1 damaged beyond repair, long enough to be ours");
  // This opens with the key but does not decode, since notes is a number here. A failure after
  // decryption is handled like one before it: just this file is lost.
  writeFile(devices() / "B" / "notes.tlvenc", SyncCrypto::sealSyncFile("{\"notes\": 3}", key));
  writeFile(devices() / "B" / "stats.tlvenc", "garbage");
  std::vector<ReadProblem> problems;
  auto remote = read(true, true, &problems);
  // A and B stay because their profiles opened; C drops out because its profile did not.
  ASSERT_EQ(remote.size(), 2u);
  EXPECT_EQ(remote[0].folder, "A");
  ASSERT_EQ(remote[0].history.size(), 1u);
  EXPECT_EQ(remote[0].history[0].finalText, "März");
  EXPECT_EQ(remote[1].folder, "B");
  EXPECT_FALSE(remote[1].notes);
  EXPECT_FALSE(remote[1].stats);
  // One is for A's April history, two are for B's statistics and notes, and one is for C, whose
  // statistics are not reported as well once its profile has failed.
  ASSERT_EQ(problems.size(), 4u);
  EXPECT_EQ(problems[0].file, "history-2026-04.tlvenc");
  EXPECT_EQ(problems[1].file, "stats.tlvenc");
  EXPECT_EQ(problems[2].file, "notes.tlvenc");
  EXPECT_EQ(problems[3].device, "C");
  for (const auto& p : problems) EXPECT_FALSE(p.refused) << p.file;  // regular files that did not open
}

TEST_F(SyncFolderTest, HistoryFilesOfPlaceholdersAndConflictCopiesAreNotRead) {
  writeDevice("A", "A", key);
  writeHistory("A", "history-2026-03.tlvenc", "downloaded");
  writeHistory("A", "history-edits.tlvenc", "edited");
  writeHistory("A", "history-2026-03.sync-conflict-20260301-101010-ABCDEFG.tlvenc", "conflict copy");
  // This hidden name marks a file whose content has not been downloaded yet, so there is no
  // history in it to read.
  writeFile(devices() / "A" / ".history-2026-02.tlvenc.icloud", "placeholder");
  auto remote = read();
  ASSERT_EQ(remote.size(), 1u);
  std::vector<std::string> texts;
  for (const auto& item : remote[0].history) texts.push_back(item.finalText);
  EXPECT_EQ(texts, (std::vector<std::string>{"downloaded", "edited"}));
  // With history switched off the files are still in the folder, but the device comes back without
  // items.
  EXPECT_TRUE(read(false, false)[0].history.empty());
}

TEST_F(SyncFolderTest, UnchangedFilesAreNotRewrittenAndStaleOnesAreRemoved) {
  LogCapture log;
  std::map<std::string, std::string> files{{"profile.tlvenc", "{\"p\":1}"}, {"stats.tlvenc", "{\"s\":1}"}};
  // The second argument is the map from the previous call; empty means that nothing has been
  // written so far.
  auto written = writeSyncFiles(files, {}, key, folder, "OWN");
  EXPECT_EQ(written.size(), 2u);
  // The hash is taken of the plain content, not of the sealed bytes, so new content can be
  // compared without sealing it first.
  EXPECT_EQ(written["profile.tlvenc"], fileHash("{\"p\":1}"));
  const std::string sealedProfile = readFile(devices() / "OWN" / "profile.tlvenc");
  EXPECT_EQ(SyncCrypto::openSyncFile(sealedProfile, key), "{\"p\":1}");
  EXPECT_TRUE(log.contains("sync wrote 2 files, removed 0"));
  log.clear();

  // The same files again: nothing is written and nothing is logged.
  EXPECT_EQ(writeSyncFiles(files, written, key, folder, "OWN"), written);
  EXPECT_EQ(readFile(devices() / "OWN" / "profile.tlvenc"), sealedProfile);
  EXPECT_TRUE(log.messages().empty());

  // Statistics switched off: the file leaves the folder and the map.
  files.erase("stats.tlvenc");
  files["profile.tlvenc"] = "{\"p\":2}";
  // One file is written for the changed profile and one removed for the statistics, which are in
  // the old map but no longer in files.
  written = writeSyncFiles(files, written, key, folder, "OWN");
  EXPECT_EQ(written.count("stats.tlvenc"), 0u);
  EXPECT_FALSE(fs::exists(devices() / "OWN" / "stats.tlvenc"));
  EXPECT_TRUE(log.contains("sync wrote 1 files, removed 1"));
}

TEST_F(SyncFolderTest, AFileMissingFromTheFolderIsWrittenAgain) {
  std::map<std::string, std::string> files{{"profile.tlvenc", "{\"p\":1}"}};
  auto written = writeSyncFiles(files, {}, key, folder, "OWN");
  // The map still holds the matching hash, so the writer has to look into the folder as well.
  fs::remove(devices() / "OWN" / "profile.tlvenc");
  writeSyncFiles(files, written, key, folder, "OWN");
  EXPECT_TRUE(fs::exists(devices() / "OWN" / "profile.tlvenc"));
}

TEST_F(SyncFolderTest, LinksFifosAndOversizedFilesAreRefusedWithoutBeingRead) {
  writeDevice("A", "A", key);
  writeDevice("B", "B", key);
  writeHistory("A", "history-2026-03.tlvenc", "März");
  // A link into an endless device, a FIFO nobody writes to, a sparse file
  // beyond the largest sealed file and a link to a readable file elsewhere.
  fs::create_symlink("/dev/zero", devices() / "A" / "history-2026-01.tlvenc");
  ASSERT_EQ(::mkfifo((devices() / "A" / "notes.tlvenc").c_str(), 0600), 0);
  {
    std::ofstream sparse(devices() / "A" / "history-edits.tlvenc");
  }
  // One byte over the limit, reached by resizing, so the test need not write that much data.
  fs::resize_file(devices() / "A" / "history-edits.tlvenc", SyncCrypto::kMaximumSealedSize + 1);
  // The profile behind the link is valid and would open, so B can drop out only because links are
  // refused.
  writeFile(root / "elsewhere.tlvenc", readFile(devices() / "B" / "profile.tlvenc"));
  fs::remove(devices() / "B" / "profile.tlvenc");
  fs::create_symlink(root / "elsewhere.tlvenc", devices() / "B" / "profile.tlvenc");

  std::vector<ReadProblem> problems;
  auto remote = read(true, true, &problems);
  ASSERT_EQ(remote.size(), 1u);
  EXPECT_EQ(remote[0].folder, "A");
  ASSERT_EQ(remote[0].history.size(), 1u);
  EXPECT_EQ(remote[0].history[0].finalText, "März");
  EXPECT_FALSE(remote[0].notes);
  // Sorted by device and file, so the check does not depend on the order of the reports.
  std::map<std::string, std::string> reasons;
  for (const auto& p : problems) {
    reasons[p.device + "/" + p.file] = p.reason;
    // This flag separates a file rejected for its kind or size from one that was read and did not
    // open.
    EXPECT_TRUE(p.refused) << p.file;
  }
  EXPECT_EQ(reasons, (std::map<std::string, std::string>{
                         {"A/history-2026-01.tlvenc", "not read: it is a link"},
                         {"A/history-edits.tlvenc", "not read: it is larger than a sync file can be"},
                         {"A/notes.tlvenc", "not read: it is not a regular file"},
                         {"B/profile.tlvenc", "not read: it is a link"},
                     }));
  // The listing for the poll does not open anything either.
  EXPECT_EQ(listRemoteFiles(folder, "OWN").count("A/notes.tlvenc"), 1u);
  EXPECT_TRUE(readSyncFile(devices() / "A" / "missing.tlvenc").missing);
}

TEST_F(SyncFolderTest, AnOwnFileThatNoLongerHoldsWhatWasWrittenIsWrittenAgain) {
  const std::map<std::string, std::string> files{{"profile.tlvenc", "{\"p\":1}"}};
  const fs::path file = devices() / "OWN" / "profile.tlvenc";
  // After each damage the hash in the map still matches the wanted content, so only a look at the
  // file itself can show it. The third case opens with the key but has another hash; the fourth
  // holds the right content under a key that no longer fits.
  struct Damage {
    const char* what;
    std::function<void()> apply;
  };
  const std::vector<Damage> damages{
      {"cut short", [&] { fs::resize_file(file, 20); }},
      {"emptied", [&] { fs::resize_file(file, 0); }},
      {"other content", [&] { writeFile(file, SyncCrypto::sealSyncFile("{\"p\":0}", key)); }},
      {"sealed with a former key", [&] { writeFile(file, SyncCrypto::sealSyncFile("{\"p\":1}", keyOf(7))); }},
  };
  for (const auto& damage : damages) {
    auto written = writeSyncFiles(files, {}, key, folder, "OWN");
    damage.apply();
    WriteCounts counts;
    // The returned map equals the old one because the content is the same; the count shows that
    // the file was written nevertheless.
    EXPECT_EQ(writeSyncFiles(files, written, key, folder, "OWN", &counts), written) << damage.what;
    EXPECT_EQ(counts.written, 1) << damage.what;
    EXPECT_EQ(SyncCrypto::openSyncFile(readFile(file), key), "{\"p\":1}") << damage.what;
  }
}

TEST_F(SyncFolderTest, AnOwnFileBroughtBackByTheFileSyncProgramIsRemovedAgain) {
  const std::map<std::string, std::string> files{{"profile.tlvenc", "{}"}};
  auto written = writeSyncFiles(files, {}, key, folder, "OWN");
  // This name is neither in files nor in the map. It is removed because it has the form of a sync
  // file, which readme.txt has not.
  writeFile(devices() / "OWN" / "history-2025-12.tlvenc", "an old copy");
  writeFile(devices() / "OWN" / "readme.txt", "not ours");
  WriteCounts counts;
  EXPECT_EQ(writeSyncFiles(files, written, key, folder, "OWN", &counts), written);
  EXPECT_EQ(counts.removed, 1);
  EXPECT_FALSE(fs::exists(devices() / "OWN" / "history-2025-12.tlvenc"));
  EXPECT_TRUE(fs::exists(devices() / "OWN" / "readme.txt"));
}

TEST_F(SyncFolderTest, FilesKeptAsTheyAreStayInTheFolderAndTheMap) {
  std::map<std::string, std::string> files{{"profile.tlvenc", "{}"}, {"history-2026-03.tlvenc", "{\"h\":1}"}};
  auto written = writeSyncFiles(files, {}, key, folder, "OWN");
  files.erase("history-2026-03.tlvenc");
  // The last argument picks out files to leave alone although files no longer lists them. Their
  // entries stay in the map with the old hash, so the result equals the first map.
  auto next = writeSyncFiles(files, written, key, folder, "OWN", nullptr,
                             [](const std::string& name) { return name == "history-2026-03.tlvenc"; });
  EXPECT_EQ(next, written);
  EXPECT_TRUE(fs::exists(devices() / "OWN" / "history-2026-03.tlvenc"));
  // Without that argument the same file counts as stale and goes.
  next = writeSyncFiles(files, next, key, folder, "OWN");
  EXPECT_FALSE(fs::exists(devices() / "OWN" / "history-2026-03.tlvenc"));
}

TEST_F(SyncFolderTest, AFailedStaleRemovalIsTriedAgainNextTime) {
  // The hash plays no part here: the name is missing from files, and that makes the entry stale.
  std::map<std::string, std::string> written{{"stats.tlvenc", "0123"}};
  // A folder in the file's place cannot be removed as a file.
  writeFile(devices() / "OWN" / "stats.tlvenc" / "inside", "x");
  // The removal fails while something is inside, and the entry stays in the map so that the next
  // call tries again.
  auto next = writeSyncFiles({{"profile.tlvenc", "{}"}}, written, key, folder, "OWN");
  EXPECT_EQ(next.count("stats.tlvenc"), 1u);
  fs::remove(devices() / "OWN" / "stats.tlvenc" / "inside");
  // An empty folder can be removed like a file, so now both the folder and its entry go.
  next = writeSyncFiles({{"profile.tlvenc", "{}"}}, next, key, folder, "OWN");
  EXPECT_EQ(next.count("stats.tlvenc"), 0u);
  EXPECT_FALSE(fs::exists(devices() / "OWN" / "stats.tlvenc"));
}

TEST_F(SyncFolderTest, NothingIsWrittenOrDeletedOutsideTheTalvenorFolder) {
  TempDir outside;
  writeFile(outside / "precious.txt", "keep me");
  writeFile(root / "Sync" / "neighbour.txt", "keep me too");
  fs::create_directories(folder);

  // A link inside the folder that leads elsewhere is never written through.
  fs::create_directory_symlink(outside.path(), folder / "devices");
  EXPECT_THROW(writeSyncFiles({{"profile.tlvenc", "{}"}}, {}, key, folder, "OWN"), SyncFileError);
  EXPECT_THROW(writeCoordinated("x", folder / "devices" / "OWN" / "profile.tlvenc", folder), SyncFileError);
  // A refused deletion returns false, where a refused write throws.
  EXPECT_FALSE(deleteCoordinated(folder / "devices" / "precious.txt", folder));
  EXPECT_EQ(readFile(outside / "precious.txt"), "keep me");
  // A single entry means that not even an OWN folder was created through the link.
  EXPECT_EQ(std::distance(fs::directory_iterator(outside.path()), fs::directory_iterator()), 1);
  // This removes the link itself and not the folder it leads to.
  fs::remove(folder / "devices");

  // Paths that climb out, and stale names from a damaged ledger, are refused.
  EXPECT_THROW(writeCoordinated("x", folder / ".." / "neighbour.txt", folder), SyncFileError);
  EXPECT_FALSE(deleteCoordinated(folder / ".." / "neighbour.txt", folder));
  writeSyncFiles({{"profile.tlvenc", "{}"}}, {{"../../neighbour.txt", "1"}}, key, folder, "OWN");
  EXPECT_EQ(readFile(root / "Sync" / "neighbour.txt"), "keep me too");
  // Seen from devices, "../.." is the chosen folder itself, and an empty name is devices.
  EXPECT_THROW(writeSyncFiles({{"profile.tlvenc", "{}"}}, {}, key, folder, "../.."), SyncFileError);
  EXPECT_THROW(writeSyncFiles({{"profile.tlvenc", "{}"}}, {}, key, folder, ""), SyncFileError);

  // Removing everything removes only the Talvenor folder, and never a folder of another name.
  EXPECT_FALSE(removeSyncFolder(root / "Sync")) << "refused, so not removed";
  EXPECT_TRUE(fs::exists(root / "Sync" / "neighbour.txt"));
  EXPECT_TRUE(removeSyncFolder(folder));
  EXPECT_FALSE(fs::exists(folder));
  // Repeating the removal is no failure, so a caller may try again without checking first.
  EXPECT_TRUE(removeSyncFolder(folder)) << "a folder that is not there is removed";
  EXPECT_EQ(readFile(root / "Sync" / "neighbour.txt"), "keep me too");
}

TEST_F(SyncFolderTest, ALinkedTalvenorFolderIsNotWrittenThrough) {
  TempDir outside;
  fs::create_directories(root / "Sync");
  // Here the sync folder itself is the link, so checking just the parts below it would miss this.
  fs::create_directory_symlink(outside.path(), folder);
  EXPECT_THROW(writeVault(Vault{}, folder), SyncFileError);
  EXPECT_TRUE(fs::is_empty(outside.path()));
}

TEST_F(SyncFolderTest, TheListingCountsPlaceholdersUnderTheFileName) {
  // The listing leaves out the leading dot and the .icloud ending, so a file has the same key
  // before and after its download.
  writeFile(devices() / "A" / ".stats.tlvenc.icloud", "placeholder");
  writeFile(devices() / "B" / "stats.tlvenc", "file");
  writeFile(devices() / "OWN" / "stats.tlvenc", "mine");
  writeFile(devices() / ".hidden" / "stats.tlvenc", "hidden");
  RemoteListing listing = listRemoteFiles(folder, "OWN");
  std::vector<std::string> keys;
  for (const auto& [k, date] : listing) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"A/stats.tlvenc", "B/stats.tlvenc"}));
  // A changed file changes the listing.
  auto before = listing["B/stats.tlvenc"];
  // The content is untouched and the time moves by 5 s, more than the resolution of coarse file
  // systems, so the listing has to reflect the time.
  fs::last_write_time(devices() / "B" / "stats.tlvenc", fs::last_write_time(devices() / "B" / "stats.tlvenc") +
                                                            std::chrono::seconds(5));
  EXPECT_NE(listRemoteFiles(folder, "OWN")["B/stats.tlvenc"], before);
  EXPECT_TRUE(listRemoteFiles(root / "nowhere", "OWN").empty());
}

TEST_F(SyncFolderTest, TheVaultIsReadAndWritten) {
  EXPECT_FALSE(vaultPresent(folder));
  EXPECT_FALSE(readVault(folder));
  Vault v;
  v.createdAt = at(800000000);
  v.keyID = SyncCrypto::keyIdentifier(key);
  v.check = SyncCrypto::sealSyncFile("TLVCHECK", key);
  writeVault(v, folder);
  EXPECT_TRUE(vaultPresent(folder));
  EXPECT_EQ(readVault(folder), v);
  writeFile(folder / "vault.json", "{broken");
  // A vault that is present but unreadable is kept apart from one that is absent, so a caller can
  // ask for the code instead of creating a new vault over it.
  EXPECT_TRUE(vaultPresent(folder));
  EXPECT_FALSE(readVault(folder));
}

}  // namespace
}  // namespace talvenor
