// The repository scanner: names split into words and spoken forms, the
// weights of a folder's names and declarations, listing through git and by
// walking, and the limits that keep a hostile folder from holding it up.
#include "packs/repo_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "packs/pack_lexicon.h"
#include "packs/project_fixtures.h"

namespace talvenor {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeScript;
using testing::writeText;
using Words = std::vector<std::string>;
using Aliases = std::optional<std::vector<std::string>>;

std::vector<std::string> terms(const RepoScanner::Result& result) {
  std::vector<std::string> out;
  for (const auto& e : result.entries) out.push_back(e.term);
  return out;
}

bool hasTerm(const RepoScanner::Result& result, const std::string& term) {
  const auto t = terms(result);
  return std::find(t.begin(), t.end(), term) != t.end();
}

// ---------------------------------------------------------------------------
// Names

TEST(RepoScannerNames, IdentifierWords) {
  const std::vector<std::pair<std::string, Words>> cases{
      {"parseJSONResponse", {"parse", "json", "response"}},
      {"ProjectStore", {"project", "store"}},
      {"JSONParser", {"json", "parser"}},
      {"ABCDef", {"abc", "def"}},
      {"iOS", {"i", "os"}},
      {"utf8Decoder", {"utf8", "decoder"}},
      {"page3Title", {"page3", "title"}},
      {"my_var-name.x y", {"my", "var", "name", "x", "y"}},
      {"JSON", {"json"}},
      {"__init__", {"init"}},
      {"", {}},
      {"ÜberSichtSeite", {"über", "sicht", "seite"}},
      {"größe_berechnen", {"größe", "berechnen"}},
      {"dose2Mg", {"dose2", "mg"}},        // a digit before a capital ends the word
  };
  for (const auto& [name, words] : cases) EXPECT_EQ(RepoScanner::identifierWords(name), words) << name;
}

TEST(RepoScannerNames, SpokenForms) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"ProjectStore", "project store"},
      {"userProfile", "user profile"},
      {"JSONParser", "json parser"},
      {"parseJSONResponse", "parse json response"},
      {"getUser", std::nullopt},      // "get": three letters and a stop word
      {"loadConfig", std::nullopt},   // stop word
      {"showDetails", std::nullopt},  // stop word of four letters
      {"utf8Decoder", std::nullopt},  // a digit
      {"Main", std::nullopt},         // one word
      {"dosageTable", "dosage table"},
      {"getUserName", "get user name"},  // three words: no length or stop-word test
      {"größeBerechnen", "größe berechnen"},
  };
  for (const auto& [name, spoken] : cases) EXPECT_EQ(RepoScanner::spokenForm(name), spoken) << name;
}

TEST(RepoScannerNames, Entries) {
  const std::vector<std::pair<std::string, Aliases>> cases{
      {"UserProfile.tsx", Words{"user profile punkt tsx", "user profile dot tsx"}},
      {"MonthlyReport.PDF", Words{"monthly report punkt PDF", "monthly report dot PDF"}},
      {"userProfile", Words{"user profile"}},
      {"API_URL", std::nullopt},
      {"api_v2.ts", Words{"api v2 punkt ts", "api v2 dot ts"}},  // no tests on an extension's alias
      {"archive.tar.gz", Words{"archive tar punkt gz", "archive tar dot gz"}},
      {".gitignore", std::nullopt},
  };
  for (const auto& [name, aliases] : cases) {
    const auto e = RepoScanner::entry(name);
    EXPECT_EQ(e.term, name);
    EXPECT_EQ(e.aliases, aliases) << name;
  }
}

// ---------------------------------------------------------------------------
// Scanning a folder that is not a repository

TEST(RepoScannerWalk, WeightsAndOrderOfTheNames) {
  TempDir root;
  writeText(root / "src/user_profile/UserProfile.tsx", "export function formatUserName() {}\nconst API_URL = 1\n");
  const auto result = RepoScanner::scan(root.path(), std::nullopt, {});
  EXPECT_EQ(result.files, 1);
  EXPECT_EQ(terms(result), (Words{"UserProfile", "UserProfile.tsx", "user_profile", "API_URL", "formatUserName"}));
  EXPECT_EQ(result.entries[0].aliases, (Aliases{Words{"user profile"}}));
  EXPECT_EQ(result.entries[3].aliases, std::nullopt);
}

TEST(RepoScannerWalk, ADeclarationAddsToTheFileName) {
  TempDir root;
  writeText(root / "UserProfile.tsx", "class UserProfile {}\n");
  writeText(root / "dosing/DoseCalculator.py", "def dose_per_kilogram(weight):\n    return weight * 2\n");
  writeText(root / "Sources/README", "");
  writeText(root / "main", "");
  const auto result = RepoScanner::scan(root.path(), std::nullopt, {});
  EXPECT_EQ(result.files, 4);
  // UserProfile: 2 for the file's base, 1 for the class.
  EXPECT_EQ(terms(result), (Words{"UserProfile", "DoseCalculator", "DoseCalculator.py", "UserProfile.tsx",
                                  "dose_per_kilogram"}));
}

// A camel-case name of `words` words ("wordAWordBWordC…").
std::string longName(std::size_t words) {
  std::string name = "word";
  for (std::size_t i = 1; i < words; ++i) name += "Part" + std::string(1, static_cast<char>('a' + i % 26));
  return name;
}

TEST(RepoScannerWalk, OverlongNamesAreLeftOut) {
  TempDir root;
  const std::string generated = longName(5000);  // about 30 KB, 5,000 words
  const std::string tenWords = "parseJsonResponseFromServerWithRetryAndLongTimeout";
  const std::string elevenWords = "parseJsonResponseFromServerWithRetryAndLongTimeoutNow";
  writeText(root / "src/Generated.ts",
            "export const " + generated + " = 1;\nfunction " + tenWords + "() {}\nfunction " + elevenWords +
                "() {}\nconst shortName = 2;\n");
  // A file name of more words than a name may have, and one too long.
  writeText(root / "src/this_is_a_file_name_of_far_too_many_words_for_dictation.txt", "");
  writeText(root / ("src/" + std::string(101, 'a') + "_b.txt"), "");
  const auto result = RepoScanner::scan(root.path(), std::nullopt, {});
  EXPECT_EQ(result.files, 3);
  EXPECT_TRUE(hasTerm(result, tenWords)) << "ten words is still a name";
  EXPECT_TRUE(hasTerm(result, "shortName"));
  for (const auto& entry : result.entries) {
    EXPECT_LE(entry.term.size(), RepoScanner::kMaxNameBytes) << entry.term.substr(0, 40);
    EXPECT_LE(RepoScanner::identifierWords(RepoScanner::splitExtension(entry.term).first).size(),
              RepoScanner::kMaxNameWords)
        << entry.term;
  }
  EXPECT_FALSE(hasTerm(result, elevenWords));
  EXPECT_FALSE(hasTerm(result, "this_is_a_file_name_of_far_too_many_words_for_dictation"));
  EXPECT_FALSE(hasTerm(result, "this_is_a_file_name_of_far_too_many_words_for_dictation.txt"));

  // The term table of what was found keeps its alias window small.
  const PackLexicon table({WordPack{"project", "coding", {{"en", "project"}}, 1, "en", result.entries, std::nullopt}});
  EXPECT_LE(table.aliasWords, RepoScanner::kMaxNameWords + 2) << "a file's alias adds \"dot\" and the extension";
}

TEST(RepoScannerWalk, SkipsHiddenItemsIgnoredFoldersAndLinksOutOfTheFolder) {
  TempDir outside;
  writeText(outside / "Leaked.ts", "class SecretOutsideThing {}\n");
  writeText(outside / "tree/OutsideTree.ts", "class OutsideTreeThing {}\n");
  TempDir root;
  writeText(root / ".github/workflows/CiBuild.ts", "class HiddenWorkflow {}\n");
  writeText(root / "node_modules/left_pad/LeftPad.js", "function leftPadding() {}\n");
  writeText(root / "src/build", "a file named like an ignored folder");
  writeText(root / "inner/RealFile.ts", "class InnerThing {}\n");
  fs::create_symlink(outside / "Leaked.ts", root / "LinkedSource.ts");
  fs::create_symlink(outside / "tree", root / "linked_tree");
  fs::create_symlink(root / "inner/RealFile.ts", root / "InsideLink.ts");
  const auto result = RepoScanner::scan(root.path(), std::nullopt, {});
  // inner/RealFile.ts, LinkedSource.ts, linked_tree (a link is not entered), InsideLink.ts
  EXPECT_EQ(result.files, 4);
  EXPECT_TRUE(hasTerm(result, "LinkedSource.ts"));
  EXPECT_TRUE(hasTerm(result, "linked_tree"));
  EXPECT_FALSE(hasTerm(result, "SecretOutsideThing"));
  EXPECT_FALSE(hasTerm(result, "OutsideTreeThing"));
  EXPECT_FALSE(hasTerm(result, "HiddenWorkflow"));
  EXPECT_FALSE(hasTerm(result, "leftPadding"));
  // A link inside the folder is read like its target.
  const auto inner = std::find_if(result.entries.begin(), result.entries.end(),
                                  [](const auto& e) { return e.term == "InnerThing"; });
  EXPECT_NE(inner, result.entries.end());
}

TEST(RepoScannerWalk, SourceSizeLimitAndExtensionCase) {
  TempDir root;
  const std::string declaration = "class FitsExactly {}\n";
  writeText(root / "a/Fits.ts", declaration + std::string(RepoScanner::kMaxFileBytes - declaration.size(), ' '));
  const std::string other = "class OneByteTooMany {}\n";
  writeText(root / "a/TooLong.ts", other + std::string(RepoScanner::kMaxFileBytes + 1 - other.size(), ' '));
  writeText(root / "a/upper.TS", "interface UpperCaseExtension {}\n");
  writeText(root / "a/mixed.Tsx", "type MixedCaseExtension = 1\n");
  writeText(root / "a/notes.txt", "class NotSource {}\n");
  writeText(root / "a/latin1.ts", "class NotUtf8 {} \xe9\n");
  const auto result = RepoScanner::scan(root.path(), std::nullopt, {});
  EXPECT_TRUE(hasTerm(result, "FitsExactly"));
  EXPECT_FALSE(hasTerm(result, "OneByteTooMany"));
  EXPECT_TRUE(hasTerm(result, "UpperCaseExtension"));
  EXPECT_TRUE(hasTerm(result, "MixedCaseExtension"));
  EXPECT_FALSE(hasTerm(result, "NotSource"));
  EXPECT_FALSE(hasTerm(result, "NotUtf8"));
}

TEST(RepoScannerWalk, ANamedPipeIsNotReadAndAMissingFolderGivesNothing) {
  TempDir root;
  ASSERT_EQ(::mkfifo((root / "Pipe.ts").c_str(), 0600), 0);
  writeText(root / "SafeSource.ts", "class AfterThePipe {}\n");
  const auto result = RepoScanner::scan(root.path(), std::nullopt, {});
  EXPECT_EQ(result.files, 2);
  EXPECT_TRUE(hasTerm(result, "AfterThePipe"));

  const auto missing = RepoScanner::scan(root / "missing", std::nullopt, {});
  EXPECT_EQ(missing, RepoScanner::Result{});
}

TEST(RepoScannerWalk, PastItsTimeLimitOrCancelledAScanKeepsWhatItFound) {
  TempDir root;
  writeText(root / "src/PatientRecord.ts", "class PatientRecord {}\n");
  RepoScanner::Limits noTime;
  noTime.scanTimeLimit = std::chrono::milliseconds(-1);
  EXPECT_EQ(RepoScanner::scan(root.path(), std::nullopt, noTime), RepoScanner::Result{});
  std::atomic<bool> cancelled{true};
  RepoScanner::Limits cancelling;
  cancelling.cancel = &cancelled;
  EXPECT_EQ(RepoScanner::scan(root.path(), std::nullopt, cancelling), RepoScanner::Result{});
  cancelled = false;
  EXPECT_EQ(RepoScanner::scan(root.path(), std::nullopt, cancelling).files, 1);
}

TEST(RepoScannerWalk, AtMostFiveThousandEntries) {
  TempDir root;
  std::string source;
  for (int i = 0; i < 5200; ++i) source += "let someValue" + std::to_string(100000 + i) + "Name = 1\n";
  writeText(root / "Many.ts", source);
  const auto result = RepoScanner::scan(root.path(), std::nullopt, {});
  ASSERT_EQ(result.entries.size(), RepoScanner::kMaxEntries);
  EXPECT_EQ(result.entries.front().term, "someValue100000Name");
}

// ---------------------------------------------------------------------------
// Listing through git

class RepoScannerGit : public ::testing::Test {
 protected:
  void SetUp() override {
    repo_ = tmp_.path() / "repo";
    fs::create_directories(repo_);
    testing::runGit(repo_, {"init", "-q"});
    marker_ = tmp_.path() / "fsmonitor-ran";
    writeScript(tmp_.path() / "fsmonitor-hook", "touch '" + marker_.string() + "'\necho 'not a token'");
    testing::runGit(repo_, {"config", "core.fsmonitor", (tmp_.path() / "fsmonitor-hook").string()});
    writeText(repo_ / ".gitignore", "*.log\nsecret_notes/\n");
    writeText(repo_ / "src/user_profile/UserProfile.tsx",
              "export function formatUserName() {}\nconst API_URL = 1\nclass UserProfile {}\n");
    writeText(repo_ / "docs/Monthly Report.md", "");
    writeText(repo_ / "src/größe_berechnen.py", "def compute_total_size():\n    pass\n");
    writeText(repo_ / ".github/workflows/ci_build.yml", "");
    writeText(repo_ / "build/GeneratedThing.ts", "class GeneratedThing {}\n");
    writeText(repo_ / "secret_notes/HiddenPlan.ts", "class HiddenPlan {}\n");
    writeText(repo_ / "debug_output.log", "");
    testing::runGit(repo_, {"add", "."});
    testing::runGit(repo_, {"add", "-f", "build/GeneratedThing.ts"});
    writeText(repo_ / "notes/TodoList.md", "");  // untracked, not ignored
    // Setting the repository up ran the hook.
    fs::remove(marker_);
  }

  TempDir tmp_;
  fs::path repo_;
  fs::path marker_;
};

TEST_F(RepoScannerGit, GivesTheEntriesInOrderAndNeverRunsTheFsmonitorHook) {
  ASSERT_TRUE(RepoScanner::gitPath().has_value());
  const auto result = RepoScanner::scan(repo_, RepoScanner::gitPath(), {});
  EXPECT_EQ(result.files, 6);
  EXPECT_EQ(terms(result), (Words{"UserProfile", "Monthly Report", "Monthly Report.md", "TodoList", "TodoList.md",
                                  "UserProfile.tsx", "ci_build", "ci_build.yml", "größe_berechnen",
                                  "größe_berechnen.py", "user_profile", "API_URL", "compute_total_size",
                                  "formatUserName"}));
  const std::vector<Aliases> aliases{
      Words{"user profile"},
      Words{"monthly report"},
      Words{"monthly report punkt md", "monthly report dot md"},
      Words{"todo list"},
      Words{"todo list punkt md", "todo list dot md"},
      Words{"user profile punkt tsx", "user profile dot tsx"},
      std::nullopt,
      Words{"ci build punkt yml", "ci build dot yml"},
      Words{"größe berechnen"},
      Words{"größe berechnen punkt py", "größe berechnen dot py"},
      Words{"user profile"},
      std::nullopt,
      Words{"compute total size"},
      Words{"format user name"},
  };
  ASSERT_EQ(result.entries.size(), aliases.size());
  for (std::size_t i = 0; i < aliases.size(); ++i) EXPECT_EQ(result.entries[i].aliases, aliases[i]) << i;
  EXPECT_FALSE(fs::exists(marker_));

  // The fixture would catch the fault: a plain listing runs the hook.
  testing::runGit(repo_, {"ls-files", "--cached", "--others", "--exclude-standard"});
  EXPECT_TRUE(fs::exists(marker_));
}

TEST_F(RepoScannerGit, AFailingRunIsReplacedByTheWalk) {
  TempDir bin;
  writeScript(bin / "git", "exit 128");
  const auto failed = RepoScanner::scan(repo_, bin / "git", {});
  // The walk skips hidden items, the ignored folders and nothing else.
  EXPECT_TRUE(hasTerm(failed, "HiddenPlan"));
  EXPECT_FALSE(hasTerm(failed, "ci_build"));
  EXPECT_EQ(failed.files, 6);  // src (2), docs, secret_notes, debug_output.log, notes

  writeScript(bin / "slow-git", "sleep 30");
  RepoScanner::Limits limits;
  limits.gitTimeLimit = std::chrono::milliseconds(200);
  EXPECT_EQ(RepoScanner::scan(repo_, bin / "slow-git", limits), failed);
}

TEST(RepoScannerGitListing, ArgumentsAndTheLimitOfTwentyThousandFiles) {
  TempDir tmp;
  const fs::path root = tmp / "big project";
  fs::create_directories(root / ".git");
  writeScript(tmp / "git",
              "printf '%s\\n' \"$@\" > '" + (tmp / "arguments").string() +
                  "'\ni=0\nwhile [ $i -lt 25000 ]; do printf 'f%d.txt\\0' $i; i=$((i+1)); done\n"
                  "printf 'vendor/x.ts\\0node_modules/y.js\\0ok/dist\\0'");
  const auto files = RepoScanner::listFiles(root, tmp / "git", {});
  ASSERT_EQ(files.size(), RepoScanner::kMaxFiles);
  EXPECT_EQ(files.front(), "f0.txt");
  EXPECT_EQ(files.back(), "f19999.txt");
  const std::string arguments = testing::readFile(tmp / "arguments");
  for (const char* expected : {"core.fsmonitor=false\n", "core.quotePath=false\n", "core.hooksPath=/dev/null\n",
                               "--no-pager\n", "ls-files\n", "-z\n", "--exclude-standard\n"})
    EXPECT_NE(arguments.find(expected), std::string::npos) << expected;
  EXPECT_NE(arguments.find("-C\n" + root.string() + "\n"), std::string::npos);

  // Paths under an ignored name are dropped, whatever git printed.
  writeScript(tmp / "git2", "printf 'vendor/x.ts\\0node_modules/y.js\\0ok/dist\\0a/b.ts\\0'");
  EXPECT_EQ(RepoScanner::gitListFiles(root, tmp / "git2"), (std::optional<Words>{Words{"a/b.ts"}}));
  // Only an existing absolute folder is handed to git.
  EXPECT_EQ(RepoScanner::gitListFiles("relative/path", tmp / "git2"), std::nullopt);
  EXPECT_EQ(RepoScanner::gitListFiles(tmp / "missing", tmp / "git2"), std::nullopt);
}

TEST(RepoScannerGitListing, AListingCutAtTheOutputLimitKeepsItsWholeNames) {
  TempDir tmp;
  fs::create_directories(tmp / "root/.git");
  writeScript(tmp / "git", "while :; do printf 'abcdefgh.ts\\0'; done");
  RepoScanner::Limits limits;
  limits.gitOutputLimit = 12 * 10 + 5;
  const auto files = RepoScanner::gitListFiles(tmp / "root", tmp / "git", limits);
  ASSERT_TRUE(files.has_value());
  EXPECT_EQ(*files, Words(10, "abcdefgh.ts"));
}

}  // namespace
}  // namespace talvenor
