// The word similarity and the folder listings of the harness.
#include <gtest/gtest.h>

#include "eval/report_output.h"
#include "eval/text_compare.h"
#include "support/temp_home.h"

namespace talvenor::eval {
namespace {

TEST(WordTokens, LowerCasedRunsOfLettersMarksAndNumbers) {
  struct Row {
    const char* text;
    std::vector<std::string> words;
  };
  const Row rows[] = {
      {"E-Mail", {"e", "mail"}},
      {"z.B. 3,5 mg", {"z", "b", "3", "5", "mg"}},
      {"don't", {"don", "t"}},
      {"user_id 100% €5", {"user", "id", "100", "5"}},
      {"Größe ÄRGER", {"größe", "ärger"}},
      {"Mu\xCC\x88ller", {"mu\xCC\x88ller"}},  // the combining mark stays in its word
      {"Ελλάδα и Москва", {"ελλάδα", "и", "москва"}},
      {"", {}},
      {"?! ... —", {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(wordTokens(row.text), row.words);
  }
}

TEST(WordSimilarity, TableOfPairs) {
  struct Row {
    const char* result;
    const char* expected;
    double similarity;
  };
  const Row rows[] = {
      {"", "", 1.0},
      {"...", "?!", 1.0},
      {"", "Guten Morgen", 0.0},
      {"Guten Morgen", "", 0.0},
      {"Hallo, Welt!", "hallo welt", 1.0},
      {"a b c", "a c", 1.0 - 1.0 / 3.0},
      {"a c", "a b c", 1.0 - 1.0 / 3.0},
      {"a b", "b a", 0.0},
      {"Müller", "Mu\xCC\x88ller", 1.0},  // NFC against NFD
      {"5 mg Ramipril", "5 mg Ramipril täglich", 0.75},
      {"50 mg", "5 mg", 0.5},  // a wrong dose is a wrong word
      {"3,5", "3.5", 1.0},     // both are the numbers 3 and 5
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.result) + " | " + row.expected);
    EXPECT_DOUBLE_EQ(wordSimilarity(row.result, row.expected), row.similarity);
  }
  EXPECT_EQ(wholePercent(wordSimilarity("a b c", "a c")), 66);
  EXPECT_EQ(wholePercent(0.999), 99);
  EXPECT_EQ(wholePercent(1.0), 100);
}

TEST(FolderLists, AudioByLowerCaseExtensionCaseFilesByExactOne) {
  const std::vector<std::filesystem::path> paths{"/a/take.WAV", "/a/take.aif", "/a/take.mp3", "/a/b.aiff",
                                                 "/a/c.m4a",    "/a/d.flac",   "/a/e.OGG",    "/a/f",
                                                 "/a/cases.JSON", "/a/cases.json"};
  EXPECT_EQ(audioFiles(paths), (std::vector<std::filesystem::path>{"/a/take.WAV", "/a/b.aiff", "/a/c.m4a",
                                                                   "/a/d.flac", "/a/e.OGG"}));
  EXPECT_EQ(caseFiles(paths), std::vector<std::filesystem::path>{"/a/cases.json"});
}

TEST(FolderLists, AudioFilesAreSortedByNameAndAMissingFolderIsEmpty) {
  talvenor::testing::TempDir dir;
  for (const char* name : {"b.wav", "A.wav", "a.WAV", ".hidden.wav", "notes.txt"}) talvenor::testing::writeFile(dir / name, "x");
  std::filesystem::create_directory(dir / "sub.wav.d");
  EXPECT_EQ(audioFilesIn(dir.path()),
            (std::vector<std::filesystem::path>{dir / ".hidden.wav", dir / "A.wav", dir / "a.WAV", dir / "b.wav"}));
  EXPECT_TRUE(audioFilesIn(dir / "missing").empty());
}

TEST(FolderLists, PacksFromAFolderSkipBrokenFiles) {
  talvenor::testing::TempDir dir;
  talvenor::testing::writeFile(dir / "b-cardio.json", R"({"id": "cardio", "package": "medical", "name": {"de": "Kardio"},
      "version": 2, "language": "de", "entries": [{"term": "Ramipril", "aliases": ["rami pril"]}, {"term": "EKG"}]})");
  talvenor::testing::writeFile(dir / "a-broken.json", R"({"id": "x"})");
  talvenor::testing::writeFile(dir / "c-notjson.json", "not json");
  talvenor::testing::writeFile(dir / "d-other.txt", "{}");
  const auto packs = loadPacks(dir.path().string());
  ASSERT_EQ(packs.size(), 1u);
  EXPECT_EQ(packs[0].id, "cardio");
  EXPECT_EQ(packs[0].entries[0].aliases, std::vector<std::string>{"rami pril"});
  EXPECT_EQ(packs[0].entries[1].aliases, std::nullopt);
  EXPECT_TRUE(loadPacks((dir / "missing").string()).empty());
  EXPECT_TRUE(loadPacks(std::nullopt).empty());
}

}  // namespace
}  // namespace talvenor::eval
