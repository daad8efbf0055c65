#include "text/regex.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace talvenor::text {
namespace {

constexpr auto kCI = RegexOption::caseInsensitive;

TEST(Regex, LookBehindAndUnicodeClassesBoundWords) {
  const Regex ab("(?<![\\p{L}\\p{N}])ab(?![\\p{L}\\p{N}])", kCI);
  ASSERT_TRUE(ab.valid()) << ab.error();
  EXPECT_FALSE(ab.search("abends"));
  EXPECT_FALSE(ab.search("Grab"));
  EXPECT_FALSE(ab.search("2ab"));
  EXPECT_FALSE(ab.search("äab"));
  EXPECT_EQ(ab.countMatches("Ab- ab\nAB."), 3u);
}

TEST(Regex, OptionsChangeMatching) {
  struct Case {
    std::string pattern;
    RegexOption options;
    std::string text;
    bool found;
  };
  const std::vector<Case> cases = {
      {"a.b", RegexOption::none, "a\nb", false},
      {"a.b", RegexOption::dotAll, "a\nb", true},
      {"^x", RegexOption::none, "a\nx", false},
      {"^x", RegexOption::multiline, "a\nx", true},
      {"grüße", RegexOption::none, "GRÜSSE", false},
      {"grüße", kCI, "GRÜßE", true},
      {"straße", kCI, "STRASSE", true},  // full case folding
      {"(?i)abc", RegexOption::none, "ABC", true},
      {"\\p{Ll}", RegexOption::none, "ABCä", true},
      {"\\p{Lu}", RegexOption::none, "abcä", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Regex(c.pattern, c.options).search(c.text), c.found) << c.pattern << " in " << c.text;
  }
}

TEST(Regex, PositionsAreByteOffsetsOfTheUtf8Input) {
  const std::string text = "Größe 😀😀 ok";
  const auto m = Regex("ß(e)").firstMatch(text);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->start(), 4u);  // "G" "r" "ö"(2 bytes)
  EXPECT_EQ(m->str(), "ße");
  EXPECT_EQ((*m)[1], "e");
  EXPECT_EQ(m->start(1), 6u);

  const auto emoji = Regex("😀+").firstMatch(text);
  ASSERT_TRUE(emoji);
  EXPECT_EQ(emoji->str(), "😀😀");
  EXPECT_EQ(text.substr(emoji->end()), " ok");

  const auto after = Regex("\\p{L}+").firstMatch(text, emoji->end());
  ASSERT_TRUE(after);
  EXPECT_EQ(after->str(), "ok");
}

TEST(Regex, FirstMatchFromAPositionStillLooksBehind) {
  const Regex bAfterA("(?<=a)b");
  EXPECT_TRUE(bAfterA.firstMatch("ab", 1));
  EXPECT_FALSE(bAfterA.firstMatch("cb", 1));
  EXPECT_FALSE(bAfterA.firstMatch("ab", 3));
}

TEST(Regex, GroupsThatTookNoPartAreEmpty) {
  const auto m = Regex("(a)|(b)").firstMatch("b");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->groupCount(), 2u);
  EXPECT_FALSE(m->matched(1));
  EXPECT_TRUE(m->matched(2));
  EXPECT_EQ((*m)[1], "");
  EXPECT_EQ(m->start(1), Match::npos);
  EXPECT_EQ(m->groups(), (std::vector<std::string>{"b", "", "b"}));
}

TEST(Regex, LiteralReplacementKeepsDollarAndBackslash) {
  const Regex x("(x)");
  EXPECT_EQ(x.replaceAllLiteral("axbx", "$1\\0"), "a$1\\0b$1\\0");
  EXPECT_EQ(x.replaceAllLiteral("none", "$1"), "none");
}

TEST(Regex, TemplateReplacementExpandsGroups) {
  const Regex mail("(\\w+)@(\\w+)");
  EXPECT_EQ(mail.replaceAll("a@b, c@d", "$2 at $1"), "b at a, d at c");
  EXPECT_EQ(mail.replaceAll("a@b", "\\$1"), "$1");
  EXPECT_EQ(mail.replaceAll("a@b", "$12"), "a2");  // only group 1 exists
  EXPECT_EQ(Regex("[ \t]+([.,!?;:])").replaceAll("gut . ja ,", "$1"), "gut. ja,");
}

TEST(Regex, TransformSeesOnlyTheInputsMatches) {
  const Regex digit("\\d");
  // Declined matches stay; replacements are not searched again.
  const std::string out = digit.replace("1234", [](const Match& m) -> std::optional<std::string> {
    if (m.str() == "1" || m.str() == "3") return std::nullopt;
    return std::string("<") + std::string(m.str()) + "5>";
  });
  EXPECT_EQ(out, "1<25>3<45>");
  EXPECT_EQ(digit.replace("12", [](const Match&) { return std::optional<std::string>(); }), "12");
}

TEST(Regex, EmptyMatchesAdvance) {
  EXPECT_EQ(Regex("x*").countMatches("ab"), 3u);
  EXPECT_EQ(Regex("x*").replaceAllLiteral("ab", "-"), "-a-b-");
}

TEST(Regex, InvalidPatternNeverMatchesAndChangesNothing) {
  const Regex bad("(unclosed");
  EXPECT_FALSE(bad.valid());
  EXPECT_FALSE(bad.error().empty());
  EXPECT_FALSE(bad.search("unclosed"));
  EXPECT_EQ(bad.replaceAllLiteral("(unclosed", "x"), "(unclosed");
  EXPECT_TRUE(bad.allMatches("x").empty());
  EXPECT_FALSE(Regex().valid());
  EXPECT_FALSE(Regex("(?<=a+)b").valid());  // unbounded look-behind
}

TEST(Regex, IllFormedUtf8IsCopiedThroughUntouched) {
  const std::string text = "a\xFF" "b";
  EXPECT_EQ(Regex("b").replaceAllLiteral(text, "c"), "a\xFF" "c");
  EXPECT_EQ(Regex("q").replaceAllLiteral(text, "c"), text);
}

TEST(Regex, FullMatchCoversTheWholeText) {
  const Regex digits("\\d+");
  EXPECT_TRUE(digits.fullMatch("123"));
  EXPECT_FALSE(digits.fullMatch("123a"));
  EXPECT_FALSE(digits.fullMatch(""));
}

TEST(Regex, EscapedPatternMatchesItselfLiterally) {
  std::string allPunct;
  for (char c = 0x21; c < 0x7F; ++c) {
    if (!std::isalnum(static_cast<unsigned char>(c))) allPunct.push_back(c);
  }
  const std::vector<std::string> samples = {allPunct, "C++ (v2.0) kostet $5", "a|b", "\\d", "Grüße! 😀", "x{2}"};
  for (const auto& s : samples) {
    const Regex literal(escapedPattern(s));
    ASSERT_TRUE(literal.valid()) << s << ": " << literal.error();
    EXPECT_TRUE(literal.fullMatch(s)) << s;
  }
  EXPECT_FALSE(Regex(escapedPattern("a.c")).search("abc"));
}

TEST(Regex, CacheCompilesOncePerPatternAndOptions) {
  const auto a = cachedRegex("t(e)st", kCI);
  const auto b = cachedRegex("t(e)st", kCI);
  const auto c = cachedRegex("t(e)st");
  EXPECT_EQ(a.get(), b.get());
  EXPECT_NE(a.get(), c.get());
  EXPECT_TRUE(a->search("TEST"));
  EXPECT_FALSE(c->search("TEST"));
  EXPECT_FALSE(cachedRegex("(")->valid());
}

TEST(Regex, OneRegexServesSeveralThreads) {
  const Regex word("(?<![\\p{L}])(\\p{L}+)(?![\\p{L}])", kCI);
  std::vector<std::thread> threads;
  std::vector<std::size_t> counts(4);
  for (std::size_t t = 0; t < counts.size(); ++t) {
    threads.emplace_back([&, t] {
      std::string text;
      for (std::size_t i = 0; i <= t; ++i) text += "Größe und Weite ";
      for (int round = 0; round < 200; ++round) counts[t] = word.allMatches(text).size();
    });
  }
  for (auto& th : threads) th.join();
  for (std::size_t t = 0; t < counts.size(); ++t) EXPECT_EQ(counts[t], 3 * (t + 1));
}

}  // namespace
}  // namespace talvenor::text
