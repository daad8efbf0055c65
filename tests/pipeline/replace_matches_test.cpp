#include "pipeline/replace_matches.h"

#include <gtest/gtest.h>

#include <map>

#include "text/text.h"

namespace talvenor {
namespace {

using Groups = std::vector<std::string>;

std::optional<std::string> keep(const Groups&) { return std::nullopt; }

TEST(ReplaceMatches, TransformDecidesMatchByMatch) {
  EXPECT_EQ(replaceMatches("q+", "abc", true, [](const Groups&) { return std::optional<std::string>("x"); }), "abc");
  EXPECT_EQ(replaceMatches("\\w+", "eins zwei", true, keep), "eins zwei");
  // Adjacent matches: the declined first one is copied in front of the second replacement.
  EXPECT_EQ(replaceMatches("\\d", "12", true,
                           [](const Groups& g) -> std::optional<std::string> {
                             if (g[0] == "1") return std::nullopt;
                             return std::string("zwei");
                           }),
            "1zwei");
  // A replacement that matches again is left alone.
  EXPECT_EQ(replaceMatches("a", "aa", true, [](const Groups&) { return std::optional<std::string>("aa"); }), "aaaa");
  EXPECT_EQ(replaceMatches("a", "", true, [](const Groups&) { return std::optional<std::string>("x"); }), "");
}

TEST(ReplaceMatches, CaseFlagAndInvalidPatterns) {
  const auto x = [](const Groups&) { return std::optional<std::string>("x"); };
  EXPECT_EQ(replaceMatches("abc", "ABC abc", false, x), "x x");
  EXPECT_EQ(replaceMatches("abc", "ABC abc", true, x), "ABC x");
  EXPECT_EQ(replaceMatches("(abc", "abc", false, x), "abc");
}

TEST(ReplaceMatches, GroupsHaveOneSlotPerCaptureAndEmptyForMissing) {
  Groups seen;
  replaceMatches("(a)|(b)(c)?", "b", true, [&](const Groups& g) {
    seen = g;
    return std::nullopt;
  });
  EXPECT_EQ(seen, (Groups{"b", "", "b", ""}));
}

TEST(ReplaceMatches, AcceptsACallersCompiledRegex) {
  static const text::Regex kUmlaut("(ä|ö|ü)");
  EXPECT_EQ(replaceMatches(kUmlaut, "Größe über",
                           [](const Groups& g) { return std::optional<std::string>(text::uppercased(g[1])); }),
            "GrÖße Über");
}

// A small spoken-number reader for the tests of the fixed rules.
std::optional<std::string> testNumber(std::string_view spoken) {
  static const std::map<std::string, std::string, std::less<>> words = {
      {"one twenty", "120"}, {"eighty", "80"}, {"fifty", "50"}, {"fünfzig", "50"}};
  if (!spoken.empty() && spoken.find_first_not_of("0123456789") == std::string_view::npos) return std::string(spoken);
  if (auto it = words.find(spoken); it != words.end()) return it->second;
  return std::nullopt;
}

TEST(SpokenDigits, BloodPressureWritesDigitsAndOneUnit) {
  const std::string pattern =
      "(BP|blood pressure)(?:\\s+(?:was|of))?\\s+([a-z0-9 ]+?)\\s*(?:over|/)\\s*([a-z0-9]+)(?:\\s*mmHg)?";
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"BP was one twenty over eighty", "BP 120/80 mmHg"},
      {"blood pressure of 120/80 mmHg", "blood pressure 120/80 mmHg"},
      {"Blood Pressure 120 over eighty today", "Blood Pressure 120/80 mmHg today"},
      {"BP was one twenty over banana", "BP was one twenty over banana"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SpokenDigits::replaceBloodPressure(pattern, c.in, false, testNumber), c.out) << c.in;
  }
  // Fewer than three groups: nothing can be read.
  EXPECT_EQ(SpokenDigits::replaceBloodPressure("(BP) (\\d+)", "BP 120", false, testNumber), "BP 120");
}

TEST(SpokenDigits, PercentTakesTheCallersSuffix) {
  EXPECT_EQ(SpokenDigits::replacePercent("([a-z]+) percent", "fifty percent", false, testNumber, "%"), "50%");
  EXPECT_EQ(SpokenDigits::replacePercent("(\\p{L}+) Prozent", "fünfzig Prozent", false, testNumber, " %"), "50 %");
  EXPECT_EQ(SpokenDigits::replacePercent("([a-z]+) percent", "many percent", false, testNumber, "%"), "many percent");
}

}  // namespace
}  // namespace talvenor
