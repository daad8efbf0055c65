/*
 * Checks how German number words become numbers, from the small parsers up to the complete rule
 * pass. The first tests cover single words, their building blocks and the text form, where a
 * missing value stands for words that are no number. Ordinals and dates follow, with the limit to
 * days that exist in a month. The last two tests call applyGermanRules to show which rule names
 * switch on which rewriting and that parallel calls agree with a single one.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pipeline/german/german_rules.h"

namespace {

using namespace talvenor;

// The expected value is optional because zero is a real result: "null" must give 0, while
// "nullhundert" must give no value. A plain int could not tell the two apart.
struct WordCase {
  const char* word;
  std::optional<int> value;
};

class NumberWordTest : public ::testing::TestWithParam<WordCase> {};

TEST_P(NumberWordTest, ReadsTheValue) {
  // The word is added to the message because WordCase has no PrintTo, so googletest would
  // otherwise show the row as bytes.
  EXPECT_EQ(SpokenDigits::numberWord(GetParam().word), GetParam().value) << GetParam().word;
}

// A word is read as a product and a sum: "zweihundertdreiundvierzig" is 2 * 100 + 3 + 40 = 243,
// and the largest row is 999 * 1000 + 999 = 999999. The factor before "hundert" is a single unit,
// so "neunzehnhundertachtzig" is refused, and zero is no factor either. A word has to be used up
// completely, which rules out the open end in "hundertund". Capitals are refused here; numberText
// accepts them.
INSTANTIATE_TEST_SUITE_P(
    Words, NumberWordTest,
    ::testing::Values(WordCase{"null", 0}, WordCase{"ein", 1}, WordCase{"eins", 1}, WordCase{"eine", 1},
                      WordCase{"neun", 9}, WordCase{"zehn", 10}, WordCase{"elf", 11}, WordCase{"neunzehn", 19},
                      WordCase{"dreissig", 30}, WordCase{"dreißig", 30}, WordCase{"einundzwanzig", 21},
                      WordCase{"eineundzwanzig", 21}, WordCase{"einunddreissig", 31},
                      WordCase{"neunundneunzig", 99}, WordCase{"nullundzwanzig", std::nullopt},
                      WordCase{"hundert", 100}, WordCase{"einhundert", 100}, WordCase{"hundertundeins", 101},
                      WordCase{"einhundertundeins", 101}, WordCase{"zweihundertdreiundvierzig", 243},
                      WordCase{"nullhundert", std::nullopt}, WordCase{"tausend", 1000},
                      WordCase{"tausendundeins", 1001}, WordCase{"zweitausendvierundzwanzig", 2024},
                      WordCase{"hunderttausend", 100000}, WordCase{"zweihunderttausend", 200000},
                      WordCase{"neunhundertneunundneunzigtausendneunhundertneunundneunzig", 999999},
                      WordCase{"neunzehnhundertachtzig", std::nullopt}, WordCase{"nulltausend", std::nullopt},
                      WordCase{"eine million", std::nullopt}, WordCase{"", std::nullopt},
                      WordCase{"hundertund", std::nullopt}, WordCase{"Zwei", std::nullopt},
                      WordCase{"viele", std::nullopt}));

// Each level refuses what belongs to the next one: "zehn" is no unit, "hundert" is not below a
// hundred, and "tausend" lies beyond the hundreds, which end at 999.
TEST(NumberWordParts, UnitsTeensAndHundredsKeepTheirRanges) {
  EXPECT_EQ(SpokenDigits::unitValue("zwei"), 2);
  EXPECT_EQ(SpokenDigits::unitValue("zehn"), std::nullopt);
  EXPECT_EQ(SpokenDigits::belowHundred("zwölf"), 12);
  EXPECT_EQ(SpokenDigits::belowHundred("hundert"), std::nullopt);
  EXPECT_EQ(SpokenDigits::hundreds("neunhundertneunundneunzig"), 999);
  EXPECT_EQ(SpokenDigits::hundreds("tausend"), std::nullopt);
}

// The result is text and not a number, so that a decimal comma, the sign "½" and the exact digits
// survive.
struct TextCase {
  const char* spoken;
  std::optional<std::string> written;
};

class NumberTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(NumberTextTest, WritesDigits) {
  EXPECT_EQ(SpokenDigits::numberText(GetParam().spoken), GetParam().written) << GetParam().spoken;
}

// Spaces around the text are cut and capitals accepted. After "Komma" the digits may come as one
// word or one by one, so "vierzehn" and "eins vier" both give "3,14"; "zwei zwanzig" is neither
// and spoils the whole number. If the part before the comma is unreadable, as in "viel komma
// fünf", nothing is returned. A point as decimal mark and a minus sign are not accepted.
INSTANTIATE_TEST_SUITE_P(
    Texts, NumberTextTest,
    ::testing::Values(TextCase{" 42 ", "42"}, TextCase{"2024", "2024"}, TextCase{"12,5", "12,5"},
                      TextCase{"Dreiundzwanzig", "23"}, TextCase{"zwölf Komma fünf", "12,5"},
                      TextCase{"zwölf komma fünf", "12,5"}, TextCase{"drei komma vierzehn", "3,14"},
                      TextCase{"drei komma eins vier", "3,14"}, TextCase{"null komma eins zwei fünf", "0,125"},
                      TextCase{"drei Komma 14", "3,14"}, TextCase{"drei komma zwei zwanzig", std::nullopt},
                      TextCase{"viel komma fünf", std::nullopt}, TextCase{"½", "½"}, TextCase{"abc", std::nullopt},
                      TextCase{"12.5", std::nullopt}, TextCase{"-5", std::nullopt}, TextCase{"", std::nullopt},
                      TextCase{"   ", std::nullopt}));

// Spoken in parts, a number reads as the word its parts join to; parts that
// join to no number word, or do not join, give nothing.
INSTANTIATE_TEST_SUITE_P(
    InParts, NumberTextTest,
    ::testing::Values(TextCase{"fünf hundert", "500"}, TextCase{"Zwei Tausend", "2000"},
                      TextCase{"zwei tausend fünf hundert", "2500"}, TextCase{"hundert und eins", "101"},
                      TextCase{"drei und zwanzig", "23"}, TextCase{"zweihundert fünfzig", "250"},
                      TextCase{"hundert tausend", "100000"}, TextCase{"zwei hundert komma fünf", "200,5"},
                      TextCase{"fünf zehn", std::nullopt}, TextCase{"zwei drei", std::nullopt},
                      TextCase{"drei und vier", std::nullopt}, TextCase{"und zwanzig", std::nullopt},
                      TextCase{"neunzehn hundert", std::nullopt}, TextCase{"zwei hundert drei hundert", std::nullopt}));

// Millions with the rest of the amount read whole; a bare count of
// millions or an unreadable part gives nothing, never a part of the number.
INSTANTIATE_TEST_SUITE_P(
    Millions, NumberTextTest,
    ::testing::Values(TextCase{"eine Million zweihunderttausend", "1200000"},
                      TextCase{"zwei Millionen fünf hundert tausend", "2500000"},
                      TextCase{"einer Million und dreißigtausend", "1030000"},
                      TextCase{"neunhundertneunundneunzig Millionen neunhundertneunundneunzigtausendneunhundertneunundneunzig",
                               "999999999"},
                      TextCase{"zwei Millionen", std::nullopt}, TextCase{"tausend Millionen eins", std::nullopt},
                      TextCase{"anderthalb Millionen zehntausend", std::nullopt},
                      TextCase{"Millionen zehntausend", std::nullopt}));

// Digit words are placed side by side and not added up: "Eins  Vier" gives "14", not 5. In "zwei
// zwanzig" the second word has two digits, so the sequence is refused.
TEST(FractionDigits, ReadsDigitRunsSingleWordsAndDigitSequences) {
  EXPECT_EQ(SpokenDigits::fractionDigits("14"), "14");
  EXPECT_EQ(SpokenDigits::fractionDigits("fünfundzwanzig"), "25");
  EXPECT_EQ(SpokenDigits::fractionDigits("Eins  Vier"), "14");
  EXPECT_EQ(SpokenDigits::fractionDigits("zwei zwanzig"), std::nullopt);
  EXPECT_EQ(SpokenDigits::fractionDigits("viele"), std::nullopt);
}

struct DayCase {
  const char* word;
  std::optional<int> day;
};

class DayOrdinalTest : public ::testing::TestWithParam<DayCase> {};

TEST_P(DayOrdinalTest, ReadsDaysOfTheMonthOnly) {
  EXPECT_EQ(SpokenDigits::dayOrdinal(GetParam().word), GetParam().day) << GetParam().word;
}

// The range ends at 31: "einunddreißigsten" is read and "zweiunddreißigsten" is not. Endings and
// case vary freely, as in "erste", "achter" and "DRITTEN", and both "siebten" and "siebenten" give
// 7. Words that merely look like ordinals, such as "letzten" or "nächsten", give no day.
INSTANTIATE_TEST_SUITE_P(
    Days, DayOrdinalTest,
    ::testing::Values(DayCase{"Ersten", 1}, DayCase{"erste", 1}, DayCase{"zweiten", 2}, DayCase{"DRITTEN", 3},
                      DayCase{"sechsten", 6}, DayCase{"siebten", 7}, DayCase{"siebenten", 7},
                      DayCase{"achter", 8}, DayCase{"elften", 11}, DayCase{"zwanzigsten", 20},
                      DayCase{"einunddreißigsten", 31}, DayCase{"zweiunddreißigsten", std::nullopt},
                      DayCase{"nullten", std::nullopt}, DayCase{"letzten", std::nullopt},
                      DayCase{"nächsten", std::nullopt}, DayCase{"Mitte", std::nullopt},
                      DayCase{"hundertsten", std::nullopt}));

struct RewriteCase {
  const char* input;
  const char* output;
};

class GermanDatesTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(GermanDatesTest, WritesSpokenDays) {
  EXPECT_EQ(SpokenDigits::germanDates(GetParam().input), GetParam().output);
  // Sends the expected text through the pass, not the first result. EXPECT_EQ does not stop the
  // test, so this check also runs when the one above has failed.
  EXPECT_EQ(SpokenDigits::germanDates(GetParam().output), GetParam().output) << "not a fixed point";
}

// What follows decides: a month, a small word, punctuation or the end of the text makes the
// ordinal a day, but a noun does not, so "am dritten Termin" stays. In a range the first day
// converts without a month of its own. "am dritten." ends in one full stop, which serves as both
// the ordinal's and the sentence's. "Bis Zum" is written small in the result, while the month
// keeps its capitals.
INSTANTIATE_TEST_SUITE_P(
    Dates, GermanDatesTest,
    ::testing::Values(
        RewriteCase{"am fünften Mai", "am 5. Mai"},
        RewriteCase{"den zweiten Jänner", "den 2. Jänner"},
        RewriteCase{"vom ersten bis dritten Januar", "vom 1. bis 3. Januar"},
        RewriteCase{"ersten bis zum dritten März", "1. bis zum 3. März"},
        RewriteCase{"Vom Ersten Bis Zum Dritten MÄRZ", "Vom 1. bis zum 3. MÄRZ"},
        RewriteCase{"am einunddreißigsten Dezember und am zwanzigsten Juli",
                    "am 31. Dezember und am 20. Juli"},
        RewriteCase{"im Mai", "im Mai"},
        RewriteCase{"am letzten Mai", "am letzten Mai"},
        RewriteCase{"am dritten, danach", "am 3., danach"},
        RewriteCase{"am dritten ist", "am 3. ist"},
        RewriteCase{"Seit dem zweiten hat er Fieber", "Seit dem 2. hat er Fieber"},
        RewriteCase{"bis zum Zehnten;", "bis zum 10.;"},
        RewriteCase{"ab dem ersten", "ab dem 1."},
        RewriteCase{"am Montag", "am Montag"},
        RewriteCase{"am dritten Termin", "am dritten Termin"},
        RewriteCase{"AM DRITTEN,", "AM DRITTEN,"},
        RewriteCase{"Wir kamen am dritten.", "Wir kamen am 3."},
        RewriteCase{"dreiundzwanzig Patienten", "dreiundzwanzig Patienten"},
        RewriteCase{"", ""}));

// The sentence holds one date, one dose and one legal citation, so each result shows which groups
// have run. Dates are rewritten under "medical" as well as "legal", the dose and the citation
// under their own name alone. An empty list or "coding" returns the text unchanged.
TEST(GermanRulesOrder, RunOnlyWithTheMedicalOrLegalRule) {
  const std::string text = "Am fünften Mai fünfhundert Milligramm und Paragraph drei BGB.";
  EXPECT_EQ(SpokenDigits::applyGermanRules(text, {}), text);
  EXPECT_EQ(SpokenDigits::applyGermanRules(text, {"coding"}), text);
  EXPECT_EQ(SpokenDigits::applyGermanRules(text, {"medical"}),
            "Am 5. Mai 500 mg und Paragraph drei BGB.");
  EXPECT_EQ(SpokenDigits::applyGermanRules(text, {"legal"}),
            "Am 5. Mai fünfhundert Milligramm und § 3 BGB.");
  EXPECT_EQ(SpokenDigits::applyGermanRules(text, {"legal", "medical"}), "Am 5. Mai 500 mg und § 3 BGB.");
}

TEST(GermanRulesConcurrency, PassesGiveTheSameResultOnManyThreads) {
  const std::string text =
      "Am fünften Mai Ibuprofen 400 Milligramm eins null eins, GCS fünfzehn, Paragraph 823 Absatz 1 BGB, "
      "tausendfünfhundert Euro.";
  // Worked out on this thread before the others start, as the value they are all compared with.
  const std::string expected = SpokenDigits::applyGermanRules(text, {"medical", "legal"});
  std::vector<std::thread> threads;
  // Sized before any thread starts: the elements no longer move, and each thread writes to its
  // own, so no lock is needed.
  std::vector<std::string> results(8);
  for (std::size_t i = 0; i < results.size(); ++i) {
    // The index is captured by value because the loop goes on changing it while the thread runs;
    // the rest is captured by reference and outlives the threads thanks to the join below.
    threads.emplace_back([&, i] {
      for (int n = 0; n < 20; ++n) results[i] = SpokenDigits::applyGermanRules(text, {"medical", "legal"});
    });
  }
  // Joining has to come before the results are read, and a std::thread destroyed while still
  // joinable would end the program.
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, expected);
  // Ties the reference value to a literal text. Without it, the threads could agree with each
  // other on a wrong result.
  EXPECT_EQ(expected, "Am 5. Mai Ibuprofen 400 mg 1-0-1, GCS 15, § 823 Abs. 1 BGB, 1.500 Euro.");
}

}  // namespace
