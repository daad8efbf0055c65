// Reading case files: what a file holds, how its values reach its cases and
// which files are refused, with the reason.
#include <gtest/gtest.h>

#include "eval/case_file.h"
#include "support/temp_home.h"

namespace talvenor::eval {
namespace {

TEST(CaseFiles, AFullFileDecodesFieldByField) {
  const auto file = decodeCaseFile(R"({
    "category": "email", "class": "briefe", "packages": true, "dictionary": ["Xarelto", "Dr. Brandt"],
    "language": "de", "note": "ignored", "cases": [
      {"id": "gruss", "transcript": "hallo frau weber", "expected": "Hallo Frau Weber,", "category": "chat",
       "variant": "uk", "class": "anrede", "must": ["Hallo", "!Sehr"], "selection": "alt", "maxWords": 5,
       "comment": "keys the format does not list are ignored"},
      {"transcript": "zweiter", "expected": "Zweiter", "must": null, "maxWords": null}
    ]})");
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->isVocabularyFile());
  EXPECT_EQ(file->category, "email");
  EXPECT_EQ(file->errorClass, "briefe");
  EXPECT_EQ(file->packages, true);
  EXPECT_EQ(file->dictionary, (std::vector<std::string>{"Xarelto", "Dr. Brandt"}));
  EXPECT_EQ(file->language, "de");
  ASSERT_EQ(file->cases.size(), 2u);
  const auto& c = file->cases[0];
  EXPECT_EQ(c.id, "gruss");
  EXPECT_EQ(c.category, "chat");
  EXPECT_EQ(c.variant, "uk");
  EXPECT_EQ(c.errorClass, "anrede");
  EXPECT_EQ(c.must, (std::vector<std::string>{"Hallo", "!Sehr"}));
  EXPECT_EQ(c.selection, "alt");
  EXPECT_EQ(c.maxWords, 5);
  EXPECT_EQ(file->cases[1].must, std::nullopt);
  EXPECT_EQ(file->cases[1].maxWords, std::nullopt);
}

TEST(CaseFiles, AnEmptyVocabularyStillMakesAVocabularyFile) {
  const auto file = decodeCaseFile(R"({"vocabulary": [], "outputLanguage": "en", "cases": []})");
  ASSERT_TRUE(file);
  EXPECT_TRUE(file->isVocabularyFile());
  EXPECT_EQ(file->outputLanguage, "en");
  EXPECT_FALSE(decodeCaseFile(R"({"vocabulary": null, "cases": []})")->isVocabularyFile());
}

TEST(CaseFiles, ABadFileIsRefusedWholeWithTheReason) {
  struct Row {
    const char* json;
    const char* reason;
  };
  const Row rows[] = {
      {"", "not valid JSON"},
      {"{\"cases\": [", "not valid JSON"},
      {"[]", "the file: expected a JSON object, found an array"},
      {"{}", "cases: missing"},
      {R"({"cases": {}})", "cases: expected an array of case objects, found an object"},
      {R"({"cases": [1]})", "cases[0]: expected an object, found an integer"},
      {R"({"cases": [{"expected": "x"}]})", "cases[0].transcript: missing"},
      {R"({"cases": [{"transcript": "x", "expected": "y"}, {"transcript": "x"}]})", "cases[1].expected: missing"},
      {R"({"packages": "true", "cases": []})", "packages: expected true or false, found a string"},
      {R"({"cases": [{"transcript": "x", "expected": "y", "maxWords": "5"}]})",
       "cases[0].maxWords: expected an integer, found a string"},
      {R"({"cases": [{"transcript": "x", "expected": "y", "maxWords": 5.5}]})",
       "cases[0].maxWords: expected an integer, found a number with a fraction"},
      {R"({"cases": [{"transcript": "x", "expected": "y", "must": "Hallo"}]})",
       "cases[0].must: expected an array of strings, found a string"},
      {R"({"cases": [{"transcript": "x", "expected": "y", "must": ["a", 2]}]})",
       "cases[0].must[1]: expected a string, found an integer"},
      {R"({"dictionary": [true], "cases": []})", "dictionary[0]: expected a string, found true or false"},
      {R"({"category": 3, "cases": []})", "category: expected a string, found an integer"},
      {R"({"cases": [{"transcript": 1, "expected": "y"}]})", "cases[0].transcript: expected a string, found an integer"},
      {"{\"cases\": [{\"transcript\": \"\xC3\x28\", \"expected\": \"y\"}]}", "not valid JSON"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.json);
    std::string reason;
    EXPECT_FALSE(decodeCaseFile(row.json, &reason));
    EXPECT_NE(reason.find(row.reason), std::string::npos) << reason;
  }
}

TEST(CaseFiles, LabelsCategoriesAndClassesFallBackInOrder) {
  CaseFile file;
  CaseFile::Case bare;
  EXPECT_EQ(caseLabel(bare, "rechnung", 3), "rechnung-3");
  EXPECT_EQ(caseCategory(bare, file), "other");
  EXPECT_EQ(caseErrorClass(bare, file, "rechnung"), "rechnung");
  file.category = "email";
  file.errorClass = "briefe";
  EXPECT_EQ(caseCategory(bare, file), "email");
  EXPECT_EQ(caseErrorClass(bare, file, "rechnung"), "briefe");
  CaseFile::Case own;
  own.id = "eigen";
  own.category = "chat";
  own.errorClass = "gruss";
  EXPECT_EQ(caseLabel(own, "rechnung", 3), "eigen");
  EXPECT_EQ(caseCategory(own, file), "chat");
  EXPECT_EQ(caseErrorClass(own, file, "rechnung"), "gruss");
  EXPECT_EQ(caseFileStem("/x/mail.json"), "mail");
}

TEST(CaseFiles, OnlyTheLowerCaseUkVariantIsBritish) {
  for (const auto& [variant, british] : std::vector<std::pair<std::optional<std::string>, bool>>{
           {"uk", true}, {"UK", false}, {"us", false}, {"gb", false}, {std::nullopt, false}}) {
    CaseFile::Case c;
    c.variant = variant;
    EXPECT_EQ(isBritish(c), british) << variant.value_or("(none)");
  }
}

TEST(CaseFiles, AVocabularyBecomesOneCodingPackWithSpokenForms) {
  const WordPack pack = vocabularyPack({"userId", "parse", "HttpClient"}, [](const std::string& term) {
    return term == "parse" ? std::nullopt : std::optional<std::string>("spoken " + term);
  });
  EXPECT_EQ(pack.id, "project");
  EXPECT_EQ(pack.package, "coding");
  EXPECT_EQ(pack.name, (std::map<std::string, std::string>{{"en", "eval"}}));
  EXPECT_EQ(pack.version, 1);
  EXPECT_EQ(pack.language, "en");
  EXPECT_EQ(pack.source, std::nullopt);
  ASSERT_EQ(pack.entries.size(), 3u);
  EXPECT_EQ(pack.entries[0], (WordPack::Entry{"userId", std::vector<std::string>{"spoken userId"}}));
  EXPECT_EQ(pack.entries[1], (WordPack::Entry{"parse", std::nullopt}));
  // Without a spoken-form finder every entry stands alone.
  EXPECT_EQ(vocabularyPack({"userId"}, nullptr).entries[0].aliases, std::nullopt);
}

TEST(CaseFiles, AFolderGivesItsJsonFilesInPathOrderAndAFileItself) {
  talvenor::testing::TempDir dir;
  for (const char* name : {"b.json", "a.json", "c.JSON", "notes.txt", "d"}) talvenor::testing::writeFile(dir / name, "{}");
  EXPECT_EQ(caseFilesAt(dir.path()), (std::vector<std::filesystem::path>{dir / "a.json", dir / "b.json"}));
  EXPECT_EQ(caseFilesAt(dir / "notes.txt"), std::vector<std::filesystem::path>{dir / "notes.txt"});
  EXPECT_EQ(caseFilesAt(dir / "missing.json"), std::vector<std::filesystem::path>{dir / "missing.json"});
}

}  // namespace
}  // namespace talvenor::eval
