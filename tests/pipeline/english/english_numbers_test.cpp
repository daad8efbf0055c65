#include "pipeline/english/english_numbers.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "text/regex.h"

namespace talvenor {
namespace {

struct ValueCase {
  const char* words;
  std::optional<std::int64_t> value;
};

TEST(EnglishNumberValue, ReadsDigitGroupsAndScales) {
  const ValueCase cases[] = {
      {"a hundred", 100},
      {"a", std::nullopt},
      {"oh five", std::nullopt},
      {"five oh", std::nullopt},
      {"one two three four five six seven", std::nullopt},  // 7 digits
      {"one two three four five six", 123456},
      {"nine hundred ninety nine thousand nine hundred ninety nine", 999999},
      {"ninety nine hundred thousand", std::nullopt},
      {"one million", std::nullopt},
      {"twenty-five", 25},
      {"one and two", 12},
      {"nineteen eighty four", 1984},
      {"twenty twenty", 2020},
      {"twenty oh one", 2001},
      {"two oh five", 205},
      {"one two three", 123},
      {"ten oh five", 1005},
      {"twenty zero", 200},
      {"Twenty One", 21},
      {"zero", 0},
      {"hundred", 100},
      {"one hundred and five", 105},
      {"twelve hundred", 1200},
      {"nineteen hundred eighty four", 1984},
      {"two thousand twenty five", 2025},
      {"two hundred fifty thousand", 250000},
      {"a thousand", 1000},
      {"hundred oh five", std::nullopt},  // "oh" is no word of the scaled reading
      {"and", std::nullopt},
      {"", std::nullopt},
      {"5", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(englishNumberValue(c.words), c.value) << c.words;
  }
}

TEST(EnglishNumberValue, LongRunsOfScaleWordsDoNotOverflow) {
  std::string words = "ninety";
  for (int i = 0; i < 40; ++i) words += " hundred";
  EXPECT_EQ(englishNumberValue(words), std::nullopt);
  EXPECT_EQ(englishScaledValue({"nine", "hundred", "thousand", "nine", "hundred", "thousand"}), std::nullopt);
}

TEST(EnglishNumberDigits, WritesDigitForms) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"1,250", "1,250"},
      {"2.5", "2.5"},
      {" \t 42 ", "42"},
      {"two point five", "2.5"},
      {"three point one four", "3.14"},
      {"two point oh five", "2.05"},
      {"2 point 5", "2.5"},
      {"twenty one point 75", "21.75"},
      {"point five", std::nullopt},
      {"seven point twenty", std::nullopt},
      {"", std::nullopt},
      {"five hundred", "500"},
      {"nineteen eighty four", "1984"},
      {"12,34", std::nullopt},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(englishNumberDigits(input), expected) << input;
  }
}

TEST(EnglishDayOfMonth, ReadsOrdinals) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"5th", 5},           {"31st", 31},          {"32nd", std::nullopt}, {"1th", 1},
      {"twentieth", 20},    {"twenty-first", 21},  {"Twenty First", 21},   {"thirty first", 31},
      {"thirty second", std::nullopt}, {"forty first", std::nullopt}, {"first", 1},
      {"in", std::nullopt}, {"", std::nullopt},    {"0th", std::nullopt},  {"twenty", std::nullopt},
      {"one two first", std::nullopt},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(englishDayOfMonth(input), expected) << input;
  }
}

TEST(EnglishNumberPattern, HasOneGroupAndTakesWholeNumbers) {
  const text::Regex number("(?<![\\p{L}])" + englishNumberPattern(), text::RegexOption::caseInsensitive);
  ASSERT_TRUE(number.valid()) << number.error();
  EXPECT_EQ(number.groupCount(), 1u);
  const std::pair<const char*, const char*> cases[] = {
      {"take seventeen now", "seventeen"},
      {"about 1,250.5 units", "1,250.5"},
      {"a hundred and five", "a hundred and five"},
      {"twenty-one", "twenty-one"},
      {"two point oh five", "two point oh five"},
      {"2 point 5", "2"},  // the decimal word part belongs to spoken numbers only
  };
  for (const auto& [input, expected] : cases) {
    const auto m = number.firstMatch(input);
    ASSERT_TRUE(m) << input;
    EXPECT_EQ((*m)[1], expected) << input;
  }
}

TEST(EnglishVariant, RegionDefault) {
  for (const char* region : {"GB", "gb", "IE", "AU", "NZ", "ZA", "IN"}) {
    EXPECT_EQ(defaultEnglishVariant(region), EnglishVariant::uk) << region;
  }
  for (const char* region : {"US", "CA", "", "DE"}) {
    EXPECT_EQ(defaultEnglishVariant(region), EnglishVariant::us) << region;
  }
}

struct DateCase {
  const char* input;
  const char* us;
  const char* uk;
};

TEST(EnglishDates, WritesTheVariantOrder) {
  const DateCase cases[] = {
      {"the twenty-first of March", "March 21", "21 March"},
      {"on the twenty first of March 2024", "on March 21 2024", "on 21 March 2024"},
      {"March the 3rd", "March 3", "3 March"},
      {"5th of June", "June 5", "5 June"},
      {"The first of June", "June 1", "1 June"},
      {"due July thirtieth, then", "due July 30, then", "due 30 July, then"},
      {"the fifth of may", "the fifth of may", "the fifth of may"},
      {"the 45th of May", "the 45th of May", "the 45th of May"},
      {"in March", "in March", "in March"},
      {"12 March", "12 March", "12 March"},
      {"May I ask", "May I ask", "May I ask"},
      {"the second of May and the 4th of July", "May 2 and July 4", "2 May and 4 July"},
      {"", "", ""},
      // A worded ordinal that begins a noun phrase is no day.
      {"In May the second dose was given", "In May the second dose was given", "In May the second dose was given"},
      {"In March first doses ran out", "In March first doses ran out", "In March first doses ran out"},
      {"seen March the first, then", "seen March 1, then", "seen 1 March, then"},
      {"seen March the first. Then", "seen March 1. Then", "seen 1 March. Then"},
      {"seen March 3rd and", "seen March 3 and", "seen 3 March and"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(applyEnglishDates(c.input, EnglishVariant::us), c.us) << c.input;
    EXPECT_EQ(applyEnglishDates(c.input, EnglishVariant::uk), c.uk) << c.input;
  }
}

// A worded day followed by a lower-case word is the day, unless "the" (not
// after "on") or an "in" before the month makes the ordinal begin a noun phrase.
TEST(EnglishDates, WordedDayBeforeALowerCaseWord) {
  const DateCase cases[] = {
      {"We met on March fifth at noon", "We met on March 5 at noon", "We met on 5 March at noon"},
      {"The hearing is on March third and we agreed", "The hearing is on March 3 and we agreed",
       "The hearing is on 3 March and we agreed"},
      {"seen June twenty-first for review", "seen June 21 for review", "seen 21 June for review"},
      {"due by April thirtieth or earlier", "due by April 30 or earlier", "due by 30 April or earlier"},
      {"We meet on March the fifth at nine", "We meet on March 5 at nine", "We meet on 5 March at nine"},
      {"In May the second dose was given", "In May the second dose was given", "In May the second dose was given"},
      {"By July the third patient had left", "By July the third patient had left",
       "By July the third patient had left"},
      {"In March first doses ran out", "In March first doses ran out", "In March first doses ran out"},
      {"in October second opinions were sought", "in October second opinions were sought",
       "in October second opinions were sought"},
      {"Begin March the second. Then", "Begin March 2. Then", "Begin 2 March. Then"},
  };
  for (const auto& c : cases) {
    for (const auto& [variant, expected] : {std::pair{EnglishVariant::us, c.us}, std::pair{EnglishVariant::uk, c.uk}}) {
      const std::string once = applyEnglishDates(c.input, variant);
      EXPECT_EQ(once, expected) << c.input;
      EXPECT_EQ(applyEnglishDates(once, variant), once) << "not a fixed point: " << c.input;
    }
  }
}

TEST(EnglishNumbers, LastNumberStartsWhereNumberWordsStopFormingOneNumber) {
  struct Case {
    const char* spoken;
    std::optional<std::size_t> start;
  };
  const Case cases[] = {
      {"five hundred", 0},
      {"two hundred fifty", 0},
      {"twenty-five", 0},
      {"twelve hundred", 0},
      {"twenty five hundred", 0},
      {"a thousand and one", 0},
      {"two thousand five hundred and twelve", 0},
      {"one hundred and five", 0},
      {"nine hundred ninety nine thousand nine hundred ninety nine", 0},
      {"zero point five", 0},
      {"500", 0},
      {"1,250.5", 0},
      {"two five hundred", 4},
      {"one ten", 4},
      {"two five", 4},
      {"three two hundred fifty", 6},
      {"two twenty five point five", 4},
      {"one forty", 4},
      {"nineteen eighty four", 9},
      {"twenty twenty", 7},
      {"two oh five", 7},
      {"one and two", 8},
      {"five hundred two hundred", 13},
      {"oh", std::nullopt},
      {"point five", std::nullopt},
      {"some five", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(englishLastNumberStart(c.spoken), c.start) << c.spoken;
  }
}

TEST(EnglishDates, FormatDate) {
  EXPECT_EQ(formatEnglishDate(5, "March", EnglishVariant::us), "March 5");
  EXPECT_EQ(formatEnglishDate(5, "March", EnglishVariant::uk), "5 March");
}

TEST(SplitNumberWords, SplitsAtSpacesAndHyphensOnly) {
  EXPECT_EQ(splitNumberWords("twenty-one  and\tfive"), (std::vector<std::string>{"twenty", "one", "and\tfive"}));
  EXPECT_TRUE(splitNumberWords(" - ").empty());
}

}  // namespace
}  // namespace talvenor
