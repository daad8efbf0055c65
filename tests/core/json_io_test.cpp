#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <random>

#include "core/base/json_io.h"
#include "core/base/unfinished_writes.h"
#include "core/base/paths.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

using testing::TempDir;

TEST(EncodeJson, MatchesTheStoreFileLayouts) {
  OrderedJson v = OrderedJson::parse(R"({"b": [1, 2.5, 3.0], "a": {"url": "a/b", "e": []}, "n": null, "t": "Größe\n\"x\""})");
  EXPECT_EQ(encodeJson(v), R"({"b":[1,2.5,3],"a":{"url":"a\/b","e":[]},"n":null,"t":"Größe\n\"x\""})");
  EXPECT_EQ(encodeJson(v, {.prettyPrinted = true, .sortedKeys = true, .withoutEscapingSlashes = true}),
            "{\n"
            "  \"a\" : {\n"
            "    \"e\" : [],\n"
            "    \"url\" : \"a/b\"\n"
            "  },\n"
            "  \"b\" : [\n"
            "    1,\n"
            "    2.5,\n"
            "    3\n"
            "  ],\n"
            "  \"n\" : null,\n"
            "  \"t\" : \"Größe\\n\\\"x\\\"\"\n"
            "}");
}

TEST(EncodeJson, NumbersUseTheShortestRoundTripForm) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{0.1, "0.1"}, {787654321.123, "787654321.123"}, {-2.0, "-2"}, {1e300, "1e+300"}, {0.0, "0"}};
  for (auto c : cases) EXPECT_EQ(encodeJson(Json(c.value)), c.text);
  EXPECT_EQ(encodeJson(Json("\x01")), "\"\\u0001\"");
}

TEST(EncodeJson, IllFormedUtf8BecomesAReplacementCharacterSoTheFileStaysReadable) {
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"a\xFF" "b", "a\xEF\xBF\xBD" "b"},
      {"Head\xC3set", "Head\xEF\xBF\xBDset"},       // truncated sequence
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"Gr\xC3\xB6\xC3\x9F" "e \xF0\x9F\x98\x80", "Gr\xC3\xB6\xC3\x9F" "e \xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) {
    std::string encoded = encodeJson(Json(c.in));
    EXPECT_EQ(encoded, "\"" + c.out + "\"");
    EXPECT_EQ(Json::parse(encoded).get<std::string>(), c.out);
  }
}

TEST(AtomicWrite, ReplacesTheFileAndCreatesTheFolder) {
  TempDir dir;
  auto path = dir / "a" / "b" / "file.json";
  ASSERT_TRUE(writeFileAtomically(path, "one"));
  ASSERT_TRUE(writeFileAtomically(path, "two"));
  EXPECT_EQ(testing::readFile(path), "two");
  for (const auto& e : std::filesystem::directory_iterator(path.parent_path()))
    EXPECT_EQ(e.path().filename(), "file.json") << "no temporary file is left behind";
}

TEST(AtomicWrite, FailureLeavesTheOldFileAndSaysWhy) {
  TempDir dir;
  // A non-empty folder where the file should go cannot be replaced, not even by root.
  auto target = dir / "f";
  std::filesystem::create_directories(target / "inside");
  std::string error;
  EXPECT_FALSE(writeFileAtomically(target, "new", &error));
  EXPECT_NE(error.find("cannot replace"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().filename(), "f") << "the temporary file is removed";
}

// A writer killed at any moment leaves either the old or the new file.
TEST(AtomicWrite, WriterKilledMidWayNeverLeavesATornFile) {
  TempDir dir;
  auto path = dir / "store.json";
  const std::string a(2 * 1024 * 1024, 'a');
  const std::string b(3 * 1024 * 1024, 'b');
  ASSERT_TRUE(writeFileAtomically(path, a));
  std::mt19937 rng(1234);
  for (int round = 0; round < 12; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int i = 0;; ++i) writeFileAtomically(path, (i % 2) ? a : b);
    }
    ::usleep(2000 + rng() % 20000);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    std::string now = testing::readFile(path);
    EXPECT_TRUE(now == a || now == b) << "torn file of " << now.size() << " bytes in round " << round;
  }
}

TEST(AtomicWrite, TheTemporaryFilesOfKilledWritersAreRemovedAndNothingElse) {
  TempDir dir;
  const std::string a(512 * 1024, 'a');
  ASSERT_TRUE(writeFileAtomically(dir / "notes.json", a));
  // A writer killed between creating its temporary file and renaming it.
  for (int round = 0; round < 40; ++round) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (;;) writeFileAtomically(dir / "notes.json", a);
    }
    ::usleep(1000 + round * 300);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
  }
  // Ours by hand as well, and names that only look alike.
  testing::writeFile(dir / ".history.json.tmp-Ab12Cd", "old history text");
  testing::writeFile(dir / ".settings.json.tmp-zz99ZZ", "{}");
  const std::vector<std::string> kept = {"notes.json",          "history.json.tmp-Ab12Cd", ".tmp-Ab12Cd",
                                         ".notes.json.tmp-abc", ".notes.json.tmp-ab.12c",  ".notes.json.tmp-abcdefg",
                                         "user.tmp-Ab12Cd.txt"};
  for (const auto& name : kept) {
    if (name != "notes.json") testing::writeFile(dir / name, "keep");
  }
  std::filesystem::create_directory(dir / ".folder.json.tmp-Ab12Cd");
  std::filesystem::create_symlink(dir / "notes.json", dir / ".link.json.tmp-Ab12Cd");

  const std::size_t removed = removeStaleTemporaryFiles(dir.path());
  EXPECT_GE(removed, 2u);
  std::vector<std::string> left;
  for (const auto& item : std::filesystem::directory_iterator(dir.path())) left.push_back(item.path().filename());
  std::sort(left.begin(), left.end());
  std::vector<std::string> expected = kept;
  expected.push_back(".folder.json.tmp-Ab12Cd");
  expected.push_back(".link.json.tmp-Ab12Cd");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(left, expected);
  EXPECT_EQ(testing::readFile(dir / "notes.json"), a);
  EXPECT_EQ(removeStaleTemporaryFiles(dir / "missing"), 0u);
}

// Names of the regular files and links below a folder, relative to it.
std::vector<std::string> filesBelow(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::recursive_directory_iterator(folder))
    if (!item.is_directory()) names.push_back(std::filesystem::relative(item.path(), folder).string());
  std::sort(names.begin(), names.end());
  return names;
}

// A writer into a folder of the user's, killed at random moments, leaves
// nothing readable there but the finished file; what it left in the
// program's own folder goes at the next start. Both when the two folders lie
// on one file system and, where this machine has a second one, across them.
TEST(OutsideWrite, AKilledWriterLeavesNothingReadableInTheUsersFolder) {
  TempDir own;
  std::vector<std::filesystem::path> userFolders{own / "user"};
  struct stat tmp{}, shm{};
  if (::stat(own.path().c_str(), &tmp) == 0 && ::stat("/dev/shm", &shm) == 0 && tmp.st_dev != shm.st_dev &&
      ::access("/dev/shm", W_OK) == 0) {
    auto folder = std::filesystem::path("/dev/shm") / ("talvenor-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    userFolders.push_back(folder);
  }
  const std::string secret(4 * 1024 * 1024, 's');
  std::mt19937 rng(99);
  std::filesystem::create_directories(own / "data");
  ProgramFolders folders;
  folders.journals = own / "data";
  folders.flat = {own / "data"};
  for (const auto& user : userFolders) {
    SCOPED_TRACE(user.string());
    std::filesystem::create_directories(user);
    const auto target = user / "Talvenor-Backup-2026-03-05.json";
    for (int round = 0; round < 15; ++round) {
      pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        for (;;) writeFileOutside(target, secret, own / "data");
      }
      ::usleep(1000 + rng() % 15000);
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
      const std::vector<std::string> finished{target.filename().string()};
      // On one file system nothing ever lies beside the file; across two,
      // the next start finds and removes what lies there.
      if (user == userFolders.front()) {
        const auto left = filesBelow(user);
        EXPECT_TRUE(left.empty() || left == finished) << "round " << round << ": " << ::testing::PrintToString(left);
      }
      removeLeftoversOfUnfinishedWrites(folders);
      const auto left = filesBelow(user);
      EXPECT_TRUE(left.empty() || left == finished) << "round " << round << ": " << ::testing::PrintToString(left);
    }
    const auto ownLeft = filesBelow(own / "data");
    EXPECT_TRUE(ownLeft.empty()) << ::testing::PrintToString(ownLeft);
    // A finished write is whole and private.
    ASSERT_TRUE(writeFileOutside(target, "done", own / "data"));
    EXPECT_EQ(testing::readFile(target), "done");
    EXPECT_TRUE(filesBelow(own / "data").empty());
  }
  if (userFolders.size() > 1) std::filesystem::remove_all(userFolders[1]);
}

// The sweep at the start reaches every folder the program writes, and takes
// only the program's own temporary names: in a folder other programs write
// to as well, only those of its one file.
TEST(OutsideWrite, TheStartSweepsEveryFolderOfTheProgramAndNothingElse) {
  TempDir home;
  const auto data = home / "data", config = home / "config", models = home / "models", autostart = home / "autostart";
  const std::vector<std::string> removed = {
      "data/.history.json.tmp-Ab12Cd",
      "config/.settings.json.tmp-Ab12Cd",
      "data/Projects/1A2B/.dictionary.json.tmp-Qw12Er",
      "models/mlx/owner/name/main/.talvenor-manifest.json.tmp-Zx98Cv",
      "models/parakeet/parakeet-tdt-0.6b-v3-f16.bin.checking",
      "autostart/.com.talvenor.app.desktop.tmp-Ab12Cd",
  };
  const std::vector<std::string> kept = {
      "data/history.json",
      "data/Projects/1A2B/dictionary.json",
      "models/parakeet/parakeet-tdt-0.6b-v3-f16.bin",
      "models/parakeet/parakeet-tdt-0.6b-v3-f16.bin.partial",
      "autostart/.other-program.desktop.tmp-Ab12Cd",
      "autostart/com.talvenor.app.desktop",
      "autostart/notes.checking",
  };
  for (const auto& name : removed) testing::writeFile(home / name, "text");
  for (const auto& name : kept) testing::writeFile(home / name, "text");
  ProgramFolders folders;
  folders.journals = data;
  folders.flat = {data, config};
  folders.trees = {data / "Projects", models};
  folders.treeSuffixes = {".checking"};
  folders.shared = {{autostart, "com.talvenor.app.desktop"}};
  EXPECT_EQ(removeLeftoversOfUnfinishedWrites(folders), removed.size());
  std::vector<std::string> expected = kept;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(filesBelow(home.path()), expected);
}

TEST(JsonFile, MissingOkAndUnreadableAreTold) {
  TempDir dir;
  JsonFile missing(dir / "none.json");
  EXPECT_EQ(missing.load().status, JsonFile::Status::missing);
  testing::writeFile(dir / "ok.json", R"([{"z":1,"a":2}])");
  JsonFile ok(dir / "ok.json");
  auto loaded = ok.load();
  ASSERT_EQ(loaded.status, JsonFile::Status::ok);
  EXPECT_EQ(loaded.value[0].begin().key(), "z") << "order of the file is kept";
  testing::writeFile(dir / "bad.json", "[{");
  JsonFile bad(dir / "bad.json");
  auto b = bad.load();
  EXPECT_EQ(b.status, JsonFile::Status::unreadable);
  EXPECT_FALSE(b.error.empty());
}

// Store files hold dictated text; the reason a file is unreadable goes to
// the log and must not quote it.
TEST(JsonFile, UnreadableReasonNamesThePlaceNotTheText) {
  TempDir dir;
  testing::writeFile(dir / "history.json", R"([{"finalText": "Patient Müller, Diagnose F32.1")");
  JsonFile file(dir / "history.json");
  auto loaded = file.load();
  ASSERT_EQ(loaded.status, JsonFile::Status::unreadable);
  EXPECT_EQ(loaded.error.rfind("not valid JSON at byte ", 0), 0u) << loaded.error;
  EXPECT_EQ(loaded.error.find("Müller"), std::string::npos) << loaded.error;
  EXPECT_EQ(loaded.error.find("Diagnose"), std::string::npos) << loaded.error;
}

TEST(JsonFile, SaveWithAnErrorSlotReportsInsteadOfLogging) {
  TempDir dir;
  testing::writeFile(dir / "blocker", "a file where a folder should be");
  JsonFile file(dir / "blocker" / "x.json");
  testing::LogCapture log;
  std::string error;
  EXPECT_FALSE(file.save("{}", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(log.messages(LogLevel::error).empty());
}

TEST(JsonFile, KeepsAnUndecodableFileAsideOnceAndLogsIt) {
  TempDir dir;
  testing::writeFile(dir / "dictionary.json", R"([{"term": 5}])");
  JsonFile file(dir / "dictionary.json");
  ASSERT_EQ(file.load().status, JsonFile::Status::ok);
  file.markUnreadable("entry 0 has no string term");
  testing::LogCapture log;
  ASSERT_TRUE(file.save(std::string("[]")));
  ASSERT_FALSE(file.keptAsidePath().empty());
  EXPECT_EQ(testing::readFile(file.keptAsidePath()), R"([{"term": 5}])");
  EXPECT_EQ(file.keptAsidePath().filename().string().rfind("dictionary.unreadable-", 0), 0u);
  EXPECT_EQ(file.keptAsidePath().extension(), ".json");
  EXPECT_EQ(testing::readFile(dir / "dictionary.json"), "[]");
  auto errors = log.messages(LogLevel::error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "kept unreadable dictionary.json aside as " + file.keptAsidePath().filename().string());
  // The second save overwrites the now readable file without another copy.
  ASSERT_TRUE(file.save(std::string("[1]")));
  int copies = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    copies += e.path().filename().string().find("unreadable") != std::string::npos;
  EXPECT_EQ(copies, 1);
}

TEST(JsonFile, TwoKeptAsideCopiesInOneSecondBothKeepTheirDate) {
  TempDir dir;
  std::vector<std::string> names;
  for (int i = 0; i < 2; ++i) {
    testing::writeFile(dir / "notes.json", "{broken " + std::to_string(i));
    JsonFile file(dir / "notes.json");
    ASSERT_EQ(file.load().status, JsonFile::Status::unreadable);
    ASSERT_TRUE(file.save(std::string("[]")));
    names.push_back(file.keptAsidePath().filename().string());
    EXPECT_EQ(testing::readFile(file.keptAsidePath()), "{broken " + std::to_string(i));
  }
  ASSERT_NE(names[0], names[1]);
  for (const auto& n : names) {
    EXPECT_EQ(n.rfind("notes.unreadable-20", 0), 0u) << n;
    EXPECT_EQ(n.substr(n.size() - 5), ".json") << n;
  }
}

TEST(JsonFile, FailedWriteIsLoggedNotSilent) {
  TempDir dir;
  testing::writeFile(dir / "blocker", "a file where a folder should be");
  JsonFile file(dir / "blocker" / "x.json");
  testing::LogCapture log;
  EXPECT_FALSE(file.save(std::string("{}")));
  ASSERT_EQ(log.messages(LogLevel::error).size(), 1u);
  EXPECT_EQ(log.messages(LogLevel::error)[0].rfind("write failed x.json: ", 0), 0u);
}

TEST(Paths, FollowTheXdgFoldersAndCreateThem) {
  testing::TempHome home;
  EXPECT_EQ(dataFolder(), home.path() / ".local/share" / "Talvenor");
  EXPECT_TRUE(std::filesystem::is_directory(dataFolder()));
  EXPECT_EQ(stateFolder(), home.path() / ".local/state" / "Talvenor");
  ::setenv("XDG_DATA_HOME", "relative/path", 1);
  EXPECT_EQ(dataFolder(), home.path() / ".local/share" / "Talvenor") << "relative XDG values are ignored";
}

}  // namespace
}  // namespace talvenor
