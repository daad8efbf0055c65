#include "pipeline/english/number_facts.h"
#include "pipeline/english/number_readers.h"

#include <gtest/gtest.h>

namespace talvenor::SpokenDigits {
namespace {

using Strings = std::vector<std::string>;

struct RunCase {
  const char* text;
  std::vector<std::string> digits;  // the runs found, in order
};

TEST(DigitRuns, FindsSpokenSequences) {
  const RunCase cases[] = {
      {"null sieben eins eins", {"0711"}},
      {"null sieben eins eins zwo drei", {"071123"}},
      {"double oh seven", {"007"}},
      {"zwei Tabletten", {}},
      {"zwei drei", {}},
      {"zwölf dreizehn", {"1213"}},
      {"oh seven double five", {"0755"}},
      {"one one one", {}},
      {"one two three", {"123"}},
      {"0711 / 23 45", {"07112345"}},
      {"0711. 23", {}},
      {"einundzwanzig zweiundzwanzig", {"2122"}},
      {"ein zwei drei", {}},
      {"zwei ein drei", {"213"}},
      {"null sieben eins eins, zweiunddreißig vierzehn", {"07113214"}},
      {"Ruf an unter null sieben eins eins. Danke, zwei drei vier", {"0711", "234"}},
      {"twenty one forty five", {"2145"}},
      {"triple nine", {}},  // one piece only
      {"triple nine four", {"9994"}},
      {"drei sieb", {}},  // two digits are no run
      {"drei vier sieb", {"347"}},
      {"nullsiebenelf zwei", {"07112"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> found;
    for (const auto& run : digitRuns(c.text)) found.push_back(run.digits);
    EXPECT_EQ(found, c.digits) << c.text;
  }
}

TEST(DigitRuns, RangeCoversFirstToLastToken) {
  const std::string text = "Tel.: oh seven double five, bitte";
  const auto runs = digitRuns(text);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(text.substr(runs[0].begin, runs[0].end - runs[0].begin), "oh seven double five");
}

TEST(DigitRuns, GluedAndTruncatedWords) {
  const std::pair<const char*, std::optional<std::string>> glued[] = {
      {"nullsiebenelf", "0711"}, {"zweidreisieb", "237"}, {"sieben", std::nullopt}, {"ein", std::nullopt},
      {"zweiein", "21"},         {"ohfive", std::nullopt}, {"", std::nullopt},      {"tablette", std::nullopt},
      {"fünfundzwanzigzwölf", "2512"},
  };
  for (const auto& [word, expected] : glued) EXPECT_EQ(gluedDigits(word), expected) << word;

  const std::pair<const char*, std::optional<std::string>> truncated[] = {
      {"sech", "6"}, {"sieb", "7"}, {"siebe", "7"}, {"sie", std::nullopt}, {"sieben", std::nullopt},
      {"sechs", std::nullopt}, {"sechzig", std::nullopt},
  };
  for (const auto& [word, expected] : truncated) EXPECT_EQ(truncatedDigit(word), expected) << word;

  EXPECT_EQ(runPiece("sieb", true), "7");
  EXPECT_EQ(runPiece("sieb", false), std::nullopt);
  EXPECT_EQ(runPiece("ein", true), "1");
  EXPECT_EQ(runPiece("eine", true), std::nullopt);
  EXPECT_EQ(runPiece("dreiundzwanzig", false), "23");
  EXPECT_EQ(runPiece("hundert", false), std::nullopt);
  EXPECT_EQ(runPiece("0711", false), "0711");
  EXPECT_EQ(runPiece("nineteen", false), "19");
}

TEST(FindDigitSpan, JoinsAdjacentDigitTokens) {
  const auto span = findDigitSpan("0711", "Tel. 07 11", {});
  ASSERT_TRUE(span);
  EXPECT_EQ(span->positions, (std::vector<int>{0, 1}));
  EXPECT_EQ(std::string("Tel. 07 11").substr(span->begin, span->end - span->begin), "07 11");

  EXPECT_TRUE(findDigitSpan("0711", "07-11", {}));
  EXPECT_FALSE(findDigitSpan("0711", "07.11", {}));
  EXPECT_FALSE(findDigitSpan("0711", "0711 2", {0}));  // a span already used
  EXPECT_FALSE(findDigitSpan("0711", "", {}));
  EXPECT_FALSE(findDigitSpan("0711", "07", {}));  // runs out of tokens

  const auto second = findDigitSpan("12", "12 and 12", {0});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->positions, (std::vector<int>{1}));
  EXPECT_EQ(second->begin, 7u);

  const auto later = findDigitSpan("345", "3 9 345", {});  // the first start fails, a later one fits
  ASSERT_TRUE(later);
  EXPECT_EQ(later->positions, (std::vector<int>{2}));
}

TEST(NumberDetails, ReadsNumbersOrdinalsAndMonths) {
  const std::tuple<const char*, const char*, Strings> cases[] = {
      {"ein Termin am Montag", "de", {}},
      {"eins", "de", {"1"}},
      {"am dritten Mai", "de", {"3", "Mai"}},
      {"am dritten mai", "de", {"3"}},
      {"007 und 7", "de", {"7", "7"}},
      {"3,5 mg", "de", {"3", "5"}},
      {"drei komma fünf", "de", {"3", "5"}},
      {"1.000 Euro", "de", {"1", "0"}},
      {"um 14:30 Uhr", "de", {"14", "30"}},
      {"50 % und 20 Euro", "de", {"50", "20"}},
      {"Vitamin B12", "de", {}},
      {"im Jänner", "de", {"Jänner"}},
      {"on the fifth of May", "en", {"5", "Mai"}},
      {"twenty one tablets", "en", {"21"}},
      {"twenty one and thirty", "en", {"2130"}},
      {"five and six", "en", {"56"}},
      {"the 5th in March", "en", {"5", "März"}},
      {"½ and ² and ٣", "en", {"-1", "-1", "-1"}},
      {"99999999999999999999", "de", {"-1"}},
      {"", "en", {}},
  };
  for (const auto& [text, language, expected] : cases) {
    Strings found;
    for (const auto& d : details(text, language)) found.push_back(d.text);
    EXPECT_EQ(found, expected) << text;
  }
}

TEST(NumberDetails, GroupsEnglishNumberWords) {
  EXPECT_EQ(groupEnglishNumberWords({"Twenty", "one", "and", "thirty", "days"}),
            (Strings{"twenty one and thirty", "days"}));
  EXPECT_EQ(groupEnglishNumberWords({"five", "and"}), (Strings{"five", "and"}));
  EXPECT_EQ(groupEnglishNumberWords({"and", "Five", "and", "and", "Bob"}), (Strings{"and", "five", "and", "and", "Bob"}));
}

TEST(NumberDetails, CorrectedFlagLooksSixWordsAhead) {
  const auto found = details("drei, nein, vier Tabletten", "de");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0], (Detail{"3", true}));
  EXPECT_EQ(found[1], (Detail{"4", false}));

  EXPECT_TRUE(details("five a b c d e sorry", "en")[0].corrected);
  EXPECT_FALSE(details("five a b c d e f sorry", "en")[0].corrected);
  EXPECT_FALSE(details("five nein", "en")[0].corrected);  // German word, English reading
  EXPECT_TRUE(details("Mai, Quatsch", "de")[0].corrected);
}

struct FactCase {
  const char* reference;
  const char* rewrite;
  const char* language;
  Strings added;
  Strings leftOut;
};

TEST(NumberFacts, ComparesRewriteWithReference) {
  const FactCase cases[] = {
      {"Nehmen Sie drei Tabletten", "Nehmen Sie 3 Tabletten.", "de", {}, {}},
      {"Nehmen Sie drei Tabletten", "Nehmen Sie 4 Tabletten.", "de", {"4"}, {"3"}},
      {"drei, nein, vier Tabletten", "4 Tabletten", "de", {}, {}},
      {"drei, nein, vier Tabletten", "3 Tabletten", "de", {}, {"4"}},
      {"twenty one tablets", "21 tablets", "en", {}, {}},
      {"on the fifth of May", "on May 5", "en", {}, {}},
      {"on the fifth of May", "on 6 May", "en", {"6"}, {"5"}},
      {"zwei und zwei Tabletten", "2 Tabletten", "de", {}, {"2"}},
      {"null sieben eins eins zwei drei", "0711 23", "de", {}, {}},
      {"null sieben eins eins zwei drei", "0711 24", "de", {"24", "711"}, {"0", "1", "2", "3", "7"}},
      {"oh seven double five", "0755", "en", {}, {}},
      {"call oh seven double five or oh seven double five", "call 0755", "en", {}, {"5", "7"}},
      {"am 12. Mai und am dritten", "am 3. und 12. Mai", "de", {}, {}},
      {"Termin", "Termin am 12. Mai, 3 Uhr", "de", {"12", "3", "Mai"}, {}},
      {"five milligrams, sorry, six milligrams", "6 mg", "en", {}, {}},
      {"three, scratch that, four tablets", "4 tablets", "en", {}, {}},
      {"fünf Milligramm, korrigiere, sechs Milligramm", "6 mg", "de", {}, {}},
      {"", "", "en", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(addedDetails(c.rewrite, c.reference, c.language), c.added) << c.reference << " | " << c.rewrite;
    EXPECT_EQ(leftOutDetails(c.rewrite, c.reference, c.language), c.leftOut) << c.reference << " | " << c.rewrite;
    const auto both = detailChanges(c.rewrite, c.reference, c.language);
    EXPECT_EQ(both.added, c.added);
    EXPECT_EQ(both.leftOut, c.leftOut);
  }
}

TEST(NumberFacts, SubtractCountsNeverGoesBelowZero) {
  DetailCounts target{{"3", 1}, {"5", 2}};
  subtractCounts({{"3", 2}, {"5", 1}, {"7", 1}}, target);
  EXPECT_EQ(target, (DetailCounts{{"3", 0}, {"5", 1}, {"7", 0}}));
}

}  // namespace
}  // namespace talvenor::SpokenDigits

namespace talvenor::number_readers {
namespace {

// The readers are the German rules' and the checks' own; what is left to go
// wrong here is the lookup and the choice of set.
TEST(NumberReaders, LookUpTheSharedTables) {
  EXPECT_EQ(germanNumberWord("zweihunderttausend"), 200000);
  EXPECT_EQ(germanNumberWord("neunzehnhundertachtzig"), std::nullopt);
  EXPECT_EQ(germanDayOrdinal("Ersten"), 1);
  EXPECT_EQ(germanMonthNames().back(), "Jänner");
  EXPECT_EQ(digitWord("zwo"), "2");
  EXPECT_EQ(digitWord("oh"), "0");
  EXPECT_EQ(digitWord("Zwo"), std::nullopt);
  EXPECT_EQ(digitWord("zehn"), std::nullopt);
  EXPECT_EQ(multiplier("triple"), 3);
  EXPECT_EQ(multiplier("quadruple"), std::nullopt);
  EXPECT_TRUE(correctionWords(true).count("scratch"));
  EXPECT_FALSE(correctionWords(true).count("nein"));
  EXPECT_TRUE(correctionWords(false).count("korrigiere"));
}

}  // namespace
}  // namespace talvenor::number_readers
