/*
 * Checks how dictated text is cut into titled parts at spoken or typed headings, and how the
 * heading words are chosen and loaded. split receives the text, the heading words, the words after
 * which a heading is not accepted in mid-sentence, and the language. headingWords and
 * notAfterWords pick those two lists from a table by group, language and variant, and loadTable
 * reads the table from JSON. The last test joins all the steps, using the program's own table.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "pipeline/headings/section_headings.h"
#include "support/temp_home.h"

namespace {

using namespace talvenor;
using SectionHeadings::Part;

// A part without a heading carries no value there, which differs from an empty heading. It holds
// the text before the first heading, or the whole text if none is found.
Part untitled(std::string body) { return Part{std::nullopt, std::move(body)}; }
Part titled(std::string heading, std::string body) { return Part{std::move(heading), std::move(body)}; }

// The spelling in this list is the one that appears in the result: dictated "anamnese" comes back
// as "Anamnese".
const std::vector<std::string> kGerman = {"Anamnese", "Befund"};

struct SplitCase {
  const char* name;
  const char* text;
  // Lower-case words that block a heading right after them. An empty set means more than no
  // blocking: headings inside a sentence are then not looked for at all.
  std::set<std::string> notAfter;
  std::vector<Part> parts;
};

// Shows the short row name, since the texts are long and some contain line breaks.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class GermanSplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(GermanSplitTest, CutsAtSpokenHeadings) {
  const auto& c = GetParam();
  EXPECT_EQ(SectionHeadings::split(c.text, kGerman, c.notAfter, "de"), c.parts);
}

// At the start of a sentence or line, a heading word followed by a colon cuts the text. Inside a
// sentence the word before it decides: in "Wir prüfen den Befund Doppelpunkt alles gut" that word
// is "den", so the set {"den"} blocks the cut, while {"der"} allows it and the open sentence is
// closed as "Wir prüfen den.". A comma or semicolon left at the end of a part is removed, as with
// "Hallo;". Text without any heading comes back with its outer spaces.
INSTANTIATE_TEST_SUITE_P(
    German, GermanSplitTest,
    ::testing::Values(
        SplitCase{"spokenAndTypedColon",
                  "Anamnese Doppelpunkt Patient klagt über Kopfschmerzen. Befund: unauffällig",
                  {},
                  {titled("Anamnese", "Patient klagt über Kopfschmerzen."), titled("Befund", "unauffällig")}},
        SplitCase{"markerPhrase",
                  "Vorab ein Satz. Neuer Abschnitt Befund unauffällig",
                  {},
                  {untitled("Vorab ein Satz."), titled("Befund", "unauffällig")}},
        SplitCase{"headingAsInTheTable", "anamnese, doppelpunkt Schmerzen", {}, {titled("Anamnese", "Schmerzen")}},
        SplitCase{"notAfterWordBlocksMidSentence",
                  "Wir prüfen den Befund Doppelpunkt alles gut",
                  {"den"},
                  {untitled("Wir prüfen den Befund Doppelpunkt alles gut")}},
        SplitCase{"midSentenceClosesTheSentence",
                  "Wir prüfen den Befund Doppelpunkt alles gut",
                  {"der"},
                  {untitled("Wir prüfen den."), titled("Befund", "alles gut")}},
        SplitCase{"noMidSentenceWithoutNotAfterWords",
                  "Wir prüfen den Befund Doppelpunkt alles gut",
                  {},
                  {untitled("Wir prüfen den Befund Doppelpunkt alles gut")}},
        SplitCase{"headingAfterHeadingStartOnly",
                  "Befund Doppelpunkt Anamnese Doppelpunkt",
                  {},
                  {titled("Befund", "Anamnese Doppelpunkt")}},
        SplitCase{"headingAfterHeadingMidSentence",
                  "Befund Doppelpunkt Anamnese Doppelpunkt",
                  {"der"},
                  {titled("Befund", ""), titled("Anamnese", "")}},
        SplitCase{"noHeadingKeepsTheTextUntrimmed", "  Alles gut.  ", {"der"}, {untitled("  Alles gut.  ")}},
        SplitCase{"headingWordWithoutColonIsText",
                  "Befund unauffällig. Anamnese leer",
                  {},
                  {untitled("Befund unauffällig. Anamnese leer")}},
        SplitCase{"lineBreakStartsASentence",
                  "Hallo;\nAnamnese: Husten,\nBefund: frei",
                  {},
                  {untitled("Hallo"), titled("Anamnese", "Husten"), titled("Befund", "frei")}}));

// Without heading words there is nothing to cut at, so even the typed "Befund:" and the outer
// spaces stay as they are.
TEST(SectionSplit, EmptyWordListKeepsOnePart) {
  EXPECT_EQ(SectionHeadings::split(" Befund: gut ", {}, {"der"}, "de"), std::vector<Part>{untitled(" Befund: gut ")});
}

TEST(SectionSplit, BlankHeadingWordsAreIgnored) {
  // A blank entry that took part in the search would match in front of the lone colon and start a
  // part with no name.
  EXPECT_EQ(SectionHeadings::split("Gut. : Welt", {"", "  "}, {"der"}, "de"),
            std::vector<Part>{untitled("Gut. : Welt")});
  EXPECT_EQ(SectionHeadings::split("Gut. Befund: Welt", {"", "Befund"}, {}, "de"),
            (std::vector<Part>{untitled("Gut."), titled("Befund", "Welt")}));
}

// The short word is listed first on purpose: length decides, not the order of the list. The double
// space in the text still matches, and the heading comes back with the single space of the list.
TEST(SectionSplit, LongerHeadingWordWins) {
  const std::vector<std::string> words = {"Befund", "Körperlicher Befund"};
  EXPECT_EQ(SectionHeadings::split("Körperlicher  Befund: unauffällig", words, {}, "de"),
            std::vector<Part>{titled("Körperlicher Befund", "unauffällig")});
}

TEST(SectionSplit, EnglishColonAndMarker) {
  const std::vector<std::string> words = {"Findings"};
  const std::vector<Part> expected = {titled("Findings", "normal")};
  EXPECT_EQ(SectionHeadings::split("Findings colon normal", words, {}, "en"), expected);
  // The marker phrase replaces the colon, and the heading regains its capital from the word list.
  EXPECT_EQ(SectionHeadings::split("next section findings normal", words, {}, "en"), expected);
  // The German marker means nothing in English.
  EXPECT_EQ(SectionHeadings::split("Abschnitt Findings normal", words, {}, "en"),
            std::vector<Part>{untitled("Abschnitt Findings normal")});
}

// Brackets and dots have a special meaning in regular expressions. Here they must stand for
// themselves: "A.B" may not match "AxB", and "(2)" has to be found with its brackets.
TEST(SectionSplit, HeadingWordsAreLiteral) {
  const std::vector<std::string> words = {"Follow-up (2)", "A.B"};
  EXPECT_EQ(SectionHeadings::split("follow-up (2): soon", words, {}, "en"),
            std::vector<Part>{titled("Follow-up (2)", "soon")});
  EXPECT_EQ(SectionHeadings::split("AxB: no", words, {}, "en"), std::vector<Part>{untitled("AxB: no")});
}

TEST(WordBefore, TakesTheLastWordBeforeSpaceAndCommas) {
  // The position counts bytes of UTF-8. The "ü" takes two, so 17 is where "Befund" begins; the
  // search goes back over the space and the comma and returns the word in lower case.
  EXPECT_EQ(SectionHeadings::wordBefore("Wir prüfen DEN, Befund", 17), "den");
  EXPECT_EQ(SectionHeadings::wordBefore("Über Befund", 5), "über");
  // The ellipsis takes three bytes and the space one, so 4 is again the start of "Befund".
  // Punctuation is no word, hence the empty result.
  EXPECT_EQ(SectionHeadings::wordBefore("… Befund", 4), "");
  EXPECT_EQ(SectionHeadings::wordBefore("", 0), "");
}

// The entries are chosen to collide: "Befund" and "befund" differ in case alone, the keys for
// English exist with and without a variant, and some words that need lowering have capitals.
SectionTable sampleTable() {
  return {{"medical", {"Befund", "Anamnese"}},
          {"legal", {"Sachverhalt", "befund"}},
          {"medical.en", {"Findings"}},
          {"medical.en-US", {"Physical Exam"}},
          {"notAfter", {"Den", "der"}},
          {"notAfter.en", {"the"}},
          {"notAfter.en-GB", {"The", "a"}}};
}

// The flag selects "en-GB" when true and "en-US" when false, with the more specific key first.
// German has no variants, so its key is the bare group name.
TEST(HeadingTable, KeysFollowLanguageAndVariant) {
  EXPECT_EQ(SectionHeadings::tableKeys("medical", "de", true), std::vector<std::string>{"medical"});
  EXPECT_EQ(SectionHeadings::tableKeys("medical", "en", true),
            (std::vector<std::string>{"medical.en-GB", "medical.en"}));
  EXPECT_EQ(SectionHeadings::tableKeys("medical", "en", false),
            (std::vector<std::string>{"medical.en-US", "medical.en"}));
}

TEST(HeadingTable, HeadingWordsInKeyOrderWithoutRepeats) {
  const auto table = sampleTable();
  // The words of "legal" come first although the call names "medical" first. "Befund" from the
  // medical list then repeats "befund" and is dropped, so the spelling met first remains.
  EXPECT_EQ(SectionHeadings::headingWords({"medical", "legal"}, table, "de", false),
            (std::vector<std::string>{"Sachverhalt", "befund", "Anamnese"}));
  // The first key found wins and the lists are not merged: with "medical.en-US" present,
  // "Findings" is left out. The British call below finds no key of its own and falls back to
  // "medical.en".
  EXPECT_EQ(SectionHeadings::headingWords({"medical"}, table, "en", false), std::vector<std::string>{"Physical Exam"});
  EXPECT_EQ(SectionHeadings::headingWords({"medical"}, table, "en", true), std::vector<std::string>{"Findings"});
  // English does not fall back to the German list; a group without an English key simply has no
  // words.
  EXPECT_TRUE(SectionHeadings::headingWords({"legal"}, table, "en", true).empty());
  EXPECT_TRUE(SectionHeadings::headingWords({"coding"}, table, "de", false).empty());
}

TEST(HeadingTable, NotAfterWordsTakeTheFirstKeyOnly) {
  const auto table = sampleTable();
  // The words are lowered on the way out, "Den" to "den", which matches what wordBefore returns.
  EXPECT_EQ(SectionHeadings::notAfterWords(table, "de", false), (std::set<std::string>{"den", "der"}));
  EXPECT_EQ(SectionHeadings::notAfterWords(table, "en", true), (std::set<std::string>{"the", "a"}));
  EXPECT_EQ(SectionHeadings::notAfterWords(table, "en", false), (std::set<std::string>{"the"}));
  EXPECT_TRUE(SectionHeadings::notAfterWords({{"notAfter", {"der"}}}, "en", false).empty());
}

// Each test gets a new fixture and with it a folder of its own, so files written by one test are
// not seen by another.
class LoadTableTest : public ::testing::Test {
 protected:
  talvenor::testing::TempDir dir;
  void write(const std::string& relative, const std::string& content) {
    // Creates the folder the file goes into first, since "prompts" does not exist in a new
    // directory. For a file at the top level the folder is already there, which is no error.
    std::filesystem::create_directories((dir.path() / relative).parent_path());
    talvenor::testing::writeFile(dir.path() / relative, content);
  }
};

// One wrong element drops the whole entry: "bad" disappears together with its valid "x". An empty
// array is kept, because it holds nothing that is not a string.
TEST_F(LoadTableTest, KeepsArraysOfStringsOnly) {
  write("prompts/sections.json",
        R"({"medical": ["Befund", "Anamnese"], "bad": ["x", 1], "n": 3, "empty": [], "o": {"a": ["b"]}})");
  EXPECT_EQ(SectionHeadings::loadTable(dir.path()),
            (SectionTable{{"medical", {"Befund", "Anamnese"}}, {"empty", {}}}));
}

TEST_F(LoadTableTest, PrefersThePromptsFolderThenTheTopLevel) {
  write("sections.json", R"({"top": ["A"]})");
  EXPECT_EQ(SectionHeadings::loadTable(dir.path()), (SectionTable{{"top", {"A"}}}));
  // The top-level file is still in place at this point, so the result shows that the file in
  // "prompts" replaces it and is not merged with it. It also shows that the second call reads from
  // disk again.
  write("prompts/sections.json", R"({"prompts": ["B"]})");
  EXPECT_EQ(SectionHeadings::loadTable(dir.path()), (SectionTable{{"prompts", {"B"}}}));
}

// Covers a missing file, valid JSON whose top level is not an object, and text that is not valid
// JSON. All three give an empty table.
TEST_F(LoadTableTest, MissingOrMalformedGivesAnEmptyTable) {
  EXPECT_TRUE(SectionHeadings::loadTable(dir.path()).empty());
  write("prompts/sections.json", R"(["Befund"])");
  EXPECT_TRUE(SectionHeadings::loadTable(dir.path()).empty());
  write("prompts/sections.json", R"({"medical": ["Befund")");
  EXPECT_TRUE(SectionHeadings::loadTable(dir.path()).empty());
}

// The program's own table: every group has German and English words for both
// variants, and a doctor's letter splits with it.
TEST(ProgramSectionTable, CoversLetterBriefAndMail) {
  const auto table = SectionHeadings::loadTable();
  for (const char* group : {"medical", "legal", "email"}) {
    EXPECT_FALSE(SectionHeadings::headingWords({group}, table, "de", false).empty()) << group;
    EXPECT_FALSE(SectionHeadings::headingWords({group}, table, "en", false).empty()) << group;
    EXPECT_FALSE(SectionHeadings::headingWords({group}, table, "en", true).empty()) << group;
  }
  // Taken from the real table, so the split below depends on "den" being in it.
  const auto notAfterDe = SectionHeadings::notAfterWords(table, "de", false);
  const auto notAfterEn = SectionHeadings::notAfterWords(table, "en", true);
  EXPECT_TRUE(notAfterDe.count("den"));
  EXPECT_TRUE(notAfterEn.count("the"));

  const auto words = SectionHeadings::headingWords({"medical"}, table, "de", false);
  // "Diagnosen", "Anamnese" and "Procedere" each open the text or a sentence and therefore cut.
  // "Befund" follows "den" inside a sentence, so it stays in the text of "Anamnese" along with its
  // spoken colon.
  const auto parts = SectionHeadings::split(
      "Diagnosen Doppelpunkt Pneumonie. Anamnese: seit drei Tagen Husten. Wir sahen den Befund Doppelpunkt "
      "wie erwartet. Procedere Doppelpunkt Antibiose",
      words, notAfterDe, "de");
  EXPECT_EQ(parts, (std::vector<Part>{titled("Diagnosen", "Pneumonie."),
                                      titled("Anamnese", "seit drei Tagen Husten. Wir sahen den Befund Doppelpunkt "
                                                         "wie erwartet."),
                                      titled("Procedere", "Antibiose")}));
}

}  // namespace
