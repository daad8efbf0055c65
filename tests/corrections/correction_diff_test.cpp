// The word diff between an inserted text and what the user made of it.
#include "corrections/correction_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corrections/finding_printer.h"

namespace talvenor {
namespace {

using Finding = CorrectionObserver::Finding;
using Strings = std::vector<std::string>;

TEST(CorrectionTokens, SplitAtWhiteSpaceAndTrimPunctuationAndSymbols) {
  struct Case {
    const char* text;
    Strings tokens;
  } cases[] = {
      {"Yes, (big) house — ok!", {"Yes", "big", "house", "ok"}},
      {"don't e-mail me", {"don't", "e-mail", "me"}},
      {"«Zitat» »hier«", {"Zitat", "hier"}},
      {"50% of $100 costs 5 mg/kg", {"50", "of", "100", "costs", "5", "mg/kg"}},
      {"§ 823 BGB", {"823", "BGB"}},
      {"line\nbreak\ttab\u00A0nbsp", {"line", "break", "tab", "nbsp"}},
      {"😀 👍🏽 ok", {"ok"}},
      {"  \n\t ", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(correctionTokens(c.text), c.tokens) << c.text;
}

TEST(AlignWords, LongestCommonSubsequenceWithGapsBetweenMatches) {
  WordAlignment a = alignWords({"we", "met", "at", "the", "sea", "shore"}, {"we", "met", "at", "the", "seashore"});
  EXPECT_EQ(a.gaps, (std::vector<WordGap>{{4, 6, 4, 5}}));
  EXPECT_EQ(a.matches, (std::vector<WordMatch>{{0, 0}, {1, 1}, {2, 2}, {3, 3}}));

  // A tie moves on in the first list: "x" is dropped from it, not "y" added.
  a = alignWords({"x", "y"}, {"y", "x"});
  EXPECT_EQ(a.gaps, (std::vector<WordGap>{{0, 1, 0, 0}, {2, 2, 1, 2}}));
  EXPECT_EQ(a.matches, (std::vector<WordMatch>{{1, 0}}));

  a = alignWords({}, {"p", "q"});
  EXPECT_EQ(a.gaps, (std::vector<WordGap>{{0, 0, 0, 2}}));
  EXPECT_TRUE(a.matches.empty());
  a = alignWords({}, {});
  EXPECT_TRUE(a.gaps.empty());
  EXPECT_TRUE(a.matches.empty());
}

TEST(AlignWords, GivesUpBeyondAMillionCells) {
  Strings thousand(1000, "w"), thousandAndOne(1001, "w");
  EXPECT_EQ(alignWords(thousand, thousand).matches.size(), 1000u) << "exactly 1,000,000 cells are aligned";
  const WordAlignment none = alignWords(thousandAndOne, thousand);
  EXPECT_TRUE(none.gaps.empty());
  EXPECT_TRUE(none.matches.empty());
}

TEST(TextSimilarity, EditDistanceOverLowerCasedCharactersWithoutWhiteSpace) {
  EXPECT_DOUBLE_EQ(textSimilarity("sea shore", "Seashore"), 1.0);
  EXPECT_DOUBLE_EQ(textSimilarity("cat", "dog"), 0.0);
  EXPECT_DOUBLE_EQ(textSimilarity("", " \t"), 1.0);
  EXPECT_DOUBLE_EQ(textSimilarity("ab", ""), 0.0);
  EXPECT_DOUBLE_EQ(textSimilarity("kitten", "sitting"), 1.0 - 3.0 / 7.0);
  EXPECT_DOUBLE_EQ(textSimilarity("meta prolol", "metoprolol"), 0.9);
  // Characters, not bytes or code points; canonically equal ones are equal.
  EXPECT_DOUBLE_EQ(textSimilarity("cafe\u0301", "café"), 1.0);
  EXPECT_DOUBLE_EQ(textSimilarity("👍🏽x", "x"), 0.5);
}

Strings numbered(std::size_t n) {
  Strings words;
  for (std::size_t i = 0; i < n; ++i) words.push_back("w" + std::to_string(i));
  return words;
}

std::string joined(const Strings& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : " ") + w;
  return out;
}

TEST(DiffInsertedText, FindingsOfTypicalCorrections) {
  Strings longInserted = numbered(1001);
  Strings longEdited = numbered(1000);
  longEdited[500] = "w500x";

  struct Case {
    std::string inserted, edited;
    Finding finding;
  } cases[] = {
      {"we met at the sea shore", "we met at the seashore", {2, {{"sea shore", "seashore"}}}},
      {"send the pdf file", "send the PDF file", {1, {{"pdf", "PDF"}}}},
      {"read the ebook now", "read the eBook now", {1, {{"ebook", "eBook"}}}},
      {"good morning", "Good morning", {0, {}}},
      {"good morning", "good morning.", {0, {}}},
      {"a b c d", "w x y z", {4, {}}},
      {"meet in new york city today", "meet in NYC today", {3, {}}},
      {"the cat sat", "the dog sat", {1, {}}},
      {"one two three four", "one two three four five", {1, {}}},
      // Exactly half changed still gives the pair.
      {"sea shore is great", "seashore is great", {2, {{"sea shore", "seashore"}}}},
      {"one two three four", "", {4, {}}},
      // Too long to align: the count alone, though one pair would qualify.
      {joined(longInserted), joined(longEdited), {2, {}}},
      // Drug names and doses: a misheard name becomes a pair, a changed
      // figure never does.
      {"take 50 mg of meta prolol daily", "take 50 mg of metoprolol daily", {2, {{"meta prolol", "metoprolol"}}}},
      {"take 50 mg daily", "take 25 mg daily", {1, {}}},
      {"Patient nimmt Ibu Profen ein", "Patient nimmt Ibuprofen ein", {2, {{"Ibu Profen", "Ibuprofen"}}}},
      {"Dosis 2,5 mg", "Dosis 25 mg", {2, {}}},
      // A changed figure is counted but never becomes a dictionary pair,
      // though it looks like a small fix; the same figure in a new spelling does.
      {"take 2.5 mg of ramipril every morning", "take 25 mg of ramipril every morning", {2, {}}},
      {"Blutdruck 140 zu 90 mmHg, Ramipril 1,25 mg", "Blutdruck 140 zu 90 mmHg, Ramipril 12,5 mg", {2, {}}},
      {"she takes vitamin b 12 daily", "she takes vitamin B12 daily", {2, {{"b 12", "B12"}}}},
      // A statute: the section sign is no word, the capitals are a case fix.
      {"nach paragraph 823 bgb", "nach § 823 BGB", {2, {{"bgb", "BGB"}}}},
      // Pairs come first, then case fixes, each in text order.
      {"the pdf about sea shore birds", "the PDF about seashore birds",
       {3, {{"sea shore", "seashore"}, {"pdf", "PDF"}}}},
      {"café au lait", "cafe\u0301 au lait", {0, {}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(diffInsertedText(c.inserted, c.edited), c.finding)
        << c.inserted.substr(0, 40) << " -> " << c.edited.substr(0, 40);
}

}  // namespace
}  // namespace talvenor
