#include "text/text.h"

#include <gtest/gtest.h>
#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace talvenor::text {
namespace {

std::vector<std::string> strings(const std::vector<std::string_view>& views) {
  return {views.begin(), views.end()};
}

TEST(Characters, CountsGraphemeClustersNotBytesOrCodePoints) {
  struct Case {
    std::string text;
    std::size_t count;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"abc", 3},
      {"Größe", 5},
      {"😀", 1},
      {"e\u0301", 1},          // decomposed é
      {"👍🏽", 1},              // emoji with skin tone
      {"🇩🇪", 1},              // flag: two regional indicators
      {"a\r\nb", 3},           // CR LF is one character
      {"👨‍👩‍👧", 1},  // joined family
  };
  for (const auto& c : cases) EXPECT_EQ(graphemeCount(c.text), c.count) << c.text;
}

TEST(Characters, GraphemesAreByteViewsOfTheInput) {
  const std::string text = "Größe😀e\u0301";
  EXPECT_EQ(strings(graphemes(text)),
            (std::vector<std::string>{"G", "r", "ö", "ß", "e", "😀", "e\u0301"}));
}

// Reference split: ICU's character break iterator on the whole text.
std::vector<std::string> icuGraphemes(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::BreakIterator> bi(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
  const icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  bi->setText(u);
  std::vector<std::string> out;
  for (int32_t a = bi->first(), b = bi->next(); b != icu::BreakIterator::DONE; a = b, b = bi->next()) {
    std::string piece;
    u.tempSubStringBetween(a, b).toUTF8String(piece);
    out.push_back(piece);
  }
  return out;
}

TEST(Characters, SplitAgreesWithIcuOnMixedScripts) {
  const std::vector<std::string> alphabet = {
      "a", "Z", " ", "\r", "\n", "\t", "\x01", "ä", "e", "\u0301", "\u0308", "\u0903" /* spacing mark */,
      "क", "\u093F", "ß", "😀", "\U0001F3FD" /* skin tone */, "\u200D" /* ZWJ */, "🇩", "🇪", "한", "\u1100",
      "\u1161", "\u11A8", "\u0600" /* prepend */, "1", "٣", "\u00A0", "\u2028", "-", "日"};
  std::mt19937 rng(11);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int length = 1 + static_cast<int>(rng() % 8);
    // Half of the texts avoid the special clusters to exercise the plain scan.
    const bool simpleOnly = round % 2 == 0;
    for (int i = 0; i < length; ++i) {
      const std::string& piece = alphabet[rng() % (simpleOnly ? 17 : alphabet.size())];
      text += piece;
    }
    EXPECT_EQ(strings(graphemes(text)), icuGraphemes(text)) << "round " << round;
  }
}

TEST(Characters, LetterAndNumberFollowTheFirstCodePoint) {
  EXPECT_TRUE(isLetterCharacter("é"));
  EXPECT_TRUE(isLetterCharacter("e\u0301"));
  EXPECT_TRUE(isLetterCharacter("日"));
  EXPECT_FALSE(isLetterCharacter("-"));
  EXPECT_FALSE(isLetterCharacter("😀"));
  EXPECT_TRUE(isNumberCharacter("7"));
  EXPECT_TRUE(isNumberCharacter("²"));
  EXPECT_TRUE(isNumberCharacter("⅚"));
  EXPECT_TRUE(isNumberCharacter("٣"));
  EXPECT_FALSE(isNumberCharacter("x"));
  EXPECT_TRUE(isWhitespaceCharacter("\r\n"));
  EXPECT_TRUE(isWhitespaceCharacter("\u00A0"));
  EXPECT_FALSE(isWhitespaceCharacter("\u200B"));  // zero-width space is no White_Space
}

TEST(Characters, UppercaseByPropertyOrByCaseMappings) {
  struct Case {
    const char* character;
    bool upper;
  } cases[] = {
      {"A", true},          {"Ä", true},   {"a", false},        {"ß", false},
      {"\u24B6", true},     // circled A: Other_Uppercase, no Lu
      {"E\u0301", true},    // upper-casing keeps it, lower-casing changes it
      {"e\u0301", false},   {"1", false},  {"\u01C5", false},  // title-case Dž is neither
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isUppercaseCharacter(c.character), c.upper) << c.character;
}

TEST(CodePoints, PunctuationAndSymbolsByGeneralCategory) {
  for (char32_t cp : {U',', U'(', U'\u2014', U'\u00BF', U'$', U'+', U'\u00A9', U'\U0001F600', U'^'})
    EXPECT_TRUE(isPunctuationOrSymbol(cp)) << static_cast<unsigned>(cp);
  for (char32_t cp : {U'a', U'7', U' ', U'\u0301', U'\u200D', U'\u00DF'})
    EXPECT_FALSE(isPunctuationOrSymbol(cp)) << static_cast<unsigned>(cp);
}

TEST(CodePoints, DecodesAndSurvivesIllFormedBytes) {
  const std::string text = "a\xFF\xC3\xA4😀";
  std::size_t pos = 0;
  EXPECT_EQ(nextCodePoint(text, pos), U'a');
  EXPECT_EQ(nextCodePoint(text, pos), U'\uFFFD');
  EXPECT_EQ(pos, 2u);
  EXPECT_EQ(nextCodePoint(text, pos), U'ä');
  EXPECT_EQ(nextCodePoint(text, pos), U'😀');
  EXPECT_EQ(pos, text.size());
  const std::string truncated = "\xF0\x9F";  // cut-off emoji
  pos = 0;
  EXPECT_EQ(nextCodePoint(truncated, pos), U'\uFFFD');
  EXPECT_LE(pos, truncated.size());

  std::string out;
  appendCodePoint(out, U'ß');
  appendCodePoint(out, U'😀');
  EXPECT_EQ(out, "ß😀");
}

TEST(Equality, CanonicalEquivalenceIgnoresCompositionButNotCase) {
  EXPECT_TRUE(canonicallyEqual("é", "e\u0301"));
  EXPECT_TRUE(canonicallyEqual("Größe", "Gro\u0308ße"));
  EXPECT_FALSE(canonicallyEqual("é", "E\u0301"));
  EXPECT_FALSE(canonicallyEqual("Kubernetes", "kubernetes"));
  EXPECT_TRUE(canonicallyEqual("", ""));
  EXPECT_EQ(nfc("e\u0301"), "é");
  EXPECT_EQ(nfd("é"), "e\u0301");
}

TEST(Case, MappingsAreFullAndLocaleIndependent) {
  struct Case {
    std::string in, lower, upper, upperFirst;
  };
  const std::vector<Case> cases = {
      {"Straße", "straße", "STRASSE", "Straße"},
      {"ÄRGER über", "ärger über", "ÄRGER ÜBER", "ÄRGER über"},
      {"ßa", "ßa", "SSA", "SSa"},
      {"e\u0301cole", "e\u0301cole", "E\u0301COLE", "E\u0301cole"},
      {"😀x", "😀x", "😀X", "😀x"},
      {"", "", "", ""},
      {"iI", "ii", "II", "II"},  // no Turkish rules
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lowercased(c.in), c.lower) << c.in;
    EXPECT_EQ(uppercased(c.in), c.upper) << c.in;
    EXPECT_EQ(uppercasedFirst(c.in), c.upperFirst) << c.in;
  }
}

TEST(Folding, CaseAndDiacriticFoldingGiveOneComparisonKey) {
  EXPECT_EQ(caseFolded("Straße"), caseFolded("STRASSE"));
  EXPECT_EQ(diacriticFolded("Größe"), "Große");
  EXPECT_EQ(diacriticFolded("café"), "cafe");
  EXPECT_EQ(diacriticFolded("cafe\u0301"), "cafe");
  EXPECT_EQ(diacriticFolded("Ærøskøbing"), "Ærøskøbing");  // letters of their own, no marks
  EXPECT_EQ(folded("GRÖSSE"), folded("größe"));
  EXPECT_EQ(folded("Müller"), "muller");
}

TEST(Words, CutsAtWhiteSpaceWithSplitLimitAndEmptyPieces) {
  struct Case {
    std::string text;
    std::size_t maxSplits;
    bool omitEmpty;
    std::vector<std::string> pieces;
  };
  const std::vector<Case> cases = {
      {"a b c", kSplitEverywhere, true, {"a", "b", "c"}},
      {"a b c", 1, true, {"a", "b c"}},
      {"a b c", 0, true, {"a b c"}},
      {" a  b", 1, true, {"a", " b"}},  // the rest keeps its white space
      {"  a  b ", kSplitEverywhere, true, {"a", "b"}},
      {"  a  b ", kSplitEverywhere, false, {"", "", "a", "", "b", ""}},
      {"", kSplitEverywhere, true, {}},
      {"", kSplitEverywhere, false, {""}},
      {"   ", kSplitEverywhere, true, {}},
      {"a\nb\tc", kSplitEverywhere, true, {"a", "b", "c"}},
      {"a\r\nb", kSplitEverywhere, false, {"a", "b"}},  // CR LF is one cut
      {"Grüße an\u00A0alle\u3000👋", kSplitEverywhere, true, {"Grüße", "an", "alle", "👋"}},
      {"x\u200By", kSplitEverywhere, true, {"x\u200By"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strings(words(c.text, c.maxSplits, c.omitEmpty)), c.pieces)
        << "'" << c.text << "' max=" << c.maxSplits << " omit=" << c.omitEmpty;
  }
}

TEST(Words, LetterNumberRunsDropEverythingElse) {
  struct Case {
    std::string text;
    std::vector<std::string> runs;
  };
  const std::vector<Case> cases = {
      {"Mail-Adresse", {"Mail", "Adresse"}},
      {"3,5", {"3", "5"}},
      {"don't", {"don", "t"}},
      {"Café\u0301 x²", {"Café\u0301", "x²"}},
      {"😀 ok!", {"ok"}},
      {"...", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(strings(letterNumberRuns(c.text)), c.runs) << c.text;
}

TEST(Sentences, RangesCoverTheTextInOrder) {
  const std::string text = "Das ist gut. Wir gehen! Geht es? Ja";
  const auto ranges = sentenceRanges(text, "de");
  std::vector<std::string> parts;
  for (auto [b, e] : ranges) parts.push_back(text.substr(b, e - b));
  EXPECT_EQ(parts, (std::vector<std::string>{"Das ist gut. ", "Wir gehen! ", "Geht es? ", "Ja"}));
  EXPECT_TRUE(sentenceRanges("", "en").empty());
  const std::string umlaut = "Größe ändern. Über 😀 reden.";
  const auto r2 = sentenceRanges(umlaut, "de");
  ASSERT_EQ(r2.size(), 2u);
  EXPECT_EQ(umlaut.substr(r2[1].first), "Über 😀 reden.");
}

TEST(Trimming, RemovesUnicodeWhiteSpaceOrGivenCharacters) {
  EXPECT_EQ(trimmed(" \t\nabc\u00A0 \u3000"), "abc");
  EXPECT_EQ(trimmed("a b"), "a b");
  EXPECT_EQ(trimmed(" \n "), "");
  EXPECT_EQ(trimmed(""), "");
  EXPECT_EQ(trimmedOf("„Hallo“!", "„“!"), "Hallo");
  EXPECT_EQ(trimmedOf("--x-y--", "-"), "x-y");
  EXPECT_EQ(trimmedOf("ää", "ä"), "");
  const auto commaOrSpace = [](char32_t cp) { return cp == U',' || isWhitespace(cp); };
  EXPECT_EQ(trimmedWhere(" ,Straße; ,\u3000", commaOrSpace), "Straße;");
  EXPECT_EQ(trimmedWhere(", ,", commaOrSpace), "");
  // A stray continuation byte after a trimmed lead never widens the result.
  EXPECT_EQ(trimmedWhere(" \x80", commaOrSpace), "\x80");
}

TEST(CodePoints, StepBackToTheStartOfThePreviousCodePoint) {
  const std::string_view s = "aä😀";  // 1 + 2 + 4 bytes
  EXPECT_EQ(previousCodePointStart(s, 7), 3u);
  EXPECT_EQ(previousCodePointStart(s, 3), 1u);
  EXPECT_EQ(previousCodePointStart(s, 1), 0u);
  EXPECT_EQ(previousCodePointStart(s, 0), 0u);
  EXPECT_EQ(previousCodePointStart(s, 99), 3u);  // past the end: from the end
  // Stray continuation bytes: never more than three steps back.
  EXPECT_EQ(previousCodePointStart("a\x80\x80\x80\x80", 5), 1u);
}

TEST(LiteralReplacement, ReplacesExactBytesWithoutTemplates) {
  EXPECT_EQ(replacingAll("a.b.c", ".", "$1"), "a$1b$1c");
  EXPECT_EQ(replacingAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(replacingAll("abc", "", "x"), "abc");
  EXPECT_EQ(replacingAll("„x“", "„", "\\"), "\\x“");
}

TEST(FoldedTokens, FindsEveryWordAPhraseCouldMatchCaselessly) {
  const FoldedTokenSet set("Die STRASSE ist\ngesperrt, Cooper   netties! x²");
  EXPECT_TRUE(set.containsAll(FoldedTokenSet::tokenHashes("straße")));
  EXPECT_TRUE(set.containsAll(FoldedTokenSet::tokenHashes("Cooper Netties")));
  EXPECT_TRUE(set.containsAll(FoldedTokenSet::tokenHashes("X²")));
  EXPECT_TRUE(set.containsAll(FoldedTokenSet::tokenHashes("...")));  // no words: cannot rule out
  EXPECT_FALSE(set.containsAll(FoldedTokenSet::tokenHashes("Weg")));
  EXPECT_FALSE(set.containsAll(FoldedTokenSet::tokenHashes("gesperrt Weg")));
  EXPECT_FALSE(set.containsAll(FoldedTokenSet::tokenHashes("sperr")));  // words, not substrings

  // Runs are cut in the folded text: precomposed and decomposed forms that
  // fold alike give the same words.
  const FoldedTokenSet marks("J\u030C cafe\u0301 İstanbul");
  EXPECT_TRUE(marks.containsAll(FoldedTokenSet::tokenHashes("ǰ")));
  EXPECT_TRUE(marks.containsAll(FoldedTokenSet::tokenHashes("cafe")));
  EXPECT_TRUE(marks.containsAll(FoldedTokenSet::tokenHashes("i\u0307stanbul")));

  FoldedTokenSet grown;
  grown.add("eins");
  for (int i = 0; i < 500; ++i) grown.add("wort" + std::to_string(i));
  EXPECT_TRUE(grown.containsAll(FoldedTokenSet::tokenHashes("WORT499 eins")));
  EXPECT_EQ(grown.size(), 501u);
}

}  // namespace
}  // namespace talvenor::text
