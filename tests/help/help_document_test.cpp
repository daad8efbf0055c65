#include "help/help_document.h"

#include <gtest/gtest.h>

namespace talvenor {
namespace {

using namespace help_blocks;

const PlaceholderValues kValues{{"taste", "fn"}, {"code", "`x`"}, {"loop", "{{taste}}"}};

StyledText plain(std::string text) { return unstyled(std::move(text)); }
HelpBlock para(std::string text) { return Paragraph{plain(std::move(text))}; }
HelpBlock bullets(std::vector<std::string> items) {
  Bullets b;
  for (auto& i : items) b.items.push_back(plain(i));
  return b;
}
HelpBlock numbered(std::vector<std::string> items) {
  Numbered n;
  for (auto& i : items) n.items.push_back(plain(i));
  return n;
}

struct ParseCase {
  const char* name;
  std::string text;
  std::string title;
  std::vector<HelpBlock> blocks;
  std::string platform = "linux";
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, GivesTheBlocks) {
  const auto& c = GetParam();
  const HelpDocument doc = HelpDocument::parse(c.text, c.platform, kValues);
  EXPECT_EQ(doc.title, c.title);
  EXPECT_EQ(doc.blocks, c.blocks) << c.text;
}

INSTANTIATE_TEST_SUITE_P(
    Dialect, ParseTable,
    ::testing::Values(
        ParseCase{"empty", "", "", {}},
        ParseCase{"onlyEmptyLines", "\n\n  \n\t\n", "", {}},
        ParseCase{"placeholderWithAndWithoutSpaces", "Hold {{taste}} or {{ taste }}.", "", {para("Hold fn or fn.")}},
        ParseCase{"unknownAndEmptyPlaceholderStay", "{{nope}} and {{}} and {{ }}", "", {para("{{nope}} and {{}} and {{ }}")}},
        ParseCase{"valueNotFilledAgain", "{{loop}}", "", {para("{{taste}}")}},
        ParseCase{"valueTakesPartInMarkdown", "Press {{code}}", "",
                  {Paragraph{StyledText{{"Press ", 0, {}}, {"x", StyledRun::code, {}}}}}},
        ParseCase{"firstLevelOneIsTitle", "# Title\n# Second\ntext", "Title",
                  {Heading{1, "Second"}, para("text")}},
        ParseCase{"lateLevelOneStillTitle", "one\n\ntwo\n# Late", "Late", {para("one"), para("two")}},
        ParseCase{"notHeadings", "#Word\n\n#### four\n\n#", "", {para("#Word"), para("#### four"), para("#")}},
        ParseCase{"twoSpacesKeepOne", "##  Word", "", {Heading{2, " Word"}}},
        ParseCase{"levelThree", "### Three `x`", "", {Heading{3, "Three `x`"}}},
        ParseCase{"numbersNotKept", "3. a\n7. b", "", {numbered({"a", "b"})}},
        ParseCase{"notNumbered", "3.x\n\n. y", "", {para("3.x"), para(". y")}},
        ParseCase{"arabicIndicDigitsNumber", "\u0663. a", "", {numbered({"a"})}},
        ParseCase{"bulletThenNumbered", "- a\n1. b", "", {bullets({"a"}), numbered({"b"})}},
        ParseCase{"bulletsSplitByEmptyLine", "- a\n\n- b", "", {bullets({"a"}), bullets({"b"})}},
        ParseCase{"indentedBulletSameList", "- a\n    - b", "", {bullets({"a", "b"})}},
        ParseCase{"paragraphLinesJoined", "one\ntwo", "", {para("one two")}},
        ParseCase{"loneQuoteMarkIsText", "> ", "", {para(">")}},
        ParseCase{"tipLinesJoined", "> one\n> two", "", {Tip{plain("one two")}}},
        ParseCase{"tableWithSeparator", "| A | B |\n|---|:-:|\n| 1 | 2 |", "", {Table{{"A", "B"}, {{"1", "2"}}}}},
        ParseCase{"tableWithoutSeparator", "| A |\n| b |\n| c |", "", {Table{{"A"}, {{"b"}, {"c"}}}}},
        ParseCase{"singleRowTable", "| A | B |", "", {Table{{"A", "B"}, {}}}},
        ParseCase{"emptyCellBetweenBars", "| a || b |", "", {Table{{"a", "", "b"}, {}}}},
        ParseCase{"example", "```example\nignored\nsaid: hello  \nwritten:  Hello.\n```", "",
                  {Example{"hello", "Hello."}}},
        ParseCase{"exampleIndentedSaidContinues", "```example\n  said: no\nsaid: a\n  said: b\nwritten: c\nd\n```", "",
                  {Example{"a\n  said: b", "c\nd"}}},
        ParseCase{"tryIgnoresBody", "```try\nanything **here**\n```", "", {TryIt{}}},
        ParseCase{"codeFenceLiteral", "```cpp\nint *a* = 1;\n  # not heading\n```", "",
                  {para("int *a* = 1;\n  # not heading")}},
        ParseCase{"unclosedFenceTakesRest", "```\na\n\n- b", "", {para("a\n\n- b")}},
        ParseCase{"ownPlatformKept", "a\n```linux\nb\n```\nc\n```windows\nd\n```\ne", "",
                  {para("a"), para("b"), para("c"), para("e")}},
        ParseCase{"otherPlatformDroppedWhenAsked", "```linux\nb\n```\n```windows\nd\n```", "", {para("d")},
                  "windows"},
        ParseCase{"unclosedSectionRunsToEnd", "```windows\nhidden\n\nstill hidden", "", {}},
        ParseCase{"exampleInsideSectionCutShort",
                  "```linux\n```example\nsaid: a\n```\nwritten: b\n```\nafter", "",
                  {Example{"a\n", "b"}, para("after")}},
        ParseCase{"image", "![A key](images/key.png)", "", {Image{"key.png", "A key"}}},
        ParseCase{"imageEmptyAlt", "![](images/k.png)", "", {Image{"k.png", ""}}},
        // A picture left in running text shows its alternative text, never a link.
        ParseCase{"imageOtherFolderIsText", "![a](pics/k.png)", "", {para("a")}},
        ParseCase{"imageSubFolderIsText", "![a](images/x/k.png)", "", {para("a")}},
        ParseCase{"imageWithTextIsText", "See ![a](images/k.png)", "", {para("See a")}},
        ParseCase{"imageDotNamesRefused", "![a](images/..)\n\n![b](images/.)", "", {para("a"), para("b")}},
        ParseCase{"bangWithoutPictureStays", "Done! [x] !", "", {para("Done! [x] !")}},
        ParseCase{"unbalancedMarkdownStaysText", "a **b and `c", "", {para("a **b and `c")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FillPlaceholders, EmptyValuesLeaveTextAndUnicodeKeysFill) {
  EXPECT_EQ(HelpDocument::fillPlaceholders("{{taste}}", {}), "{{taste}}");
  EXPECT_EQ(HelpDocument::fillPlaceholders("{{einfügen}} {{ key_2-x\n}}", {{"einfügen", "Ctrl+V"}, {"key_2-x", "!"}}),
            "Ctrl+V !");
  EXPECT_EQ(HelpDocument::fillPlaceholders("{{{taste}}}", {{"taste", "fn"}}), "{fn}");
  EXPECT_EQ(HelpDocument::fillPlaceholders("{{a}}{{b}}", {{"a", "}}"}, {"b", "B"}}), "}}B");
}

TEST(InlineMarkdown, KeepsEveryAttributeAndLeavesBlockSyntax) {
  const StyledText text =
      HelpDocument::inlineMarkdown("# *em* **strong** ***both*** `co*de*` ~~gone~~ [site](https://talvenor.example) \\*x\\*");
  const StyledText expected{
      {"# ", 0, {}},
      {"em", StyledRun::emphasis, {}},
      {" ", 0, {}},
      {"strong", StyledRun::strong, {}},
      {" ", 0, {}},
      {"both", StyledRun::emphasis | StyledRun::strong, {}},
      {" ", 0, {}},
      {"co*de*", StyledRun::code, {}},
      {" ", 0, {}},
      {"gone", StyledRun::strikethrough, {}},
      {" ", 0, {}},
      {"site", 0, "https://talvenor.example"},
      {" *x*", 0, {}},
  };
  EXPECT_EQ(text, expected);
}

TEST(InlineMarkdown, IntrawordUnderscoreAndSpacedStarsStayLiteral) {
  EXPECT_EQ(HelpDocument::inlineMarkdown("snake_case_name and 2 * 3 * 4"),
            plain("snake_case_name and 2 * 3 * 4"));
  EXPECT_EQ(HelpDocument::inlineMarkdown("**bold with `code`**"),
            (StyledText{{"bold with ", StyledRun::strong, {}}, {"code", StyledRun::strong | StyledRun::code, {}}}));
  EXPECT_EQ(HelpDocument::inlineMarkdown("[a **b**](mailto:x@y.z)"),
            (StyledText{{"a ", 0, "mailto:x@y.z"}, {"b", StyledRun::strong, "mailto:x@y.z"}}));
  EXPECT_EQ(HelpDocument::inlineMarkdown("[no target]() and [x] (y)"), plain("[no target]() and [x] (y)"));
}

// Markers that never close stay literal; a marker of the same kind that
// does close, before or after them, still styles its text. (The reader
// remembers where a search found no end: these are the cases that memory
// must not get wrong.)
TEST(InlineMarkdown, UnclosedMarkersStayLiteralAndLeaveLaterOnesWorking) {
  const struct {
    const char* label;
    const char* text;
    StyledText expected;
  } cases[] = {
      {"an unclosed star before a closed pair", "a *b* *c", {{"a ", 0, {}}, {"b", StyledRun::emphasis, {}}, {" *c", 0, {}}}},
      {"a star that cannot close, then one that can", "*x *a* *y", {{"x *a", StyledRun::emphasis, {}}, {" *y", 0, {}}}},
      {"an unclosed double star, then single ones", "**x *a* **y",
       {{"**x ", 0, {}}, {"a", StyledRun::emphasis, {}}, {" **y", 0, {}}}},
      {"an unclosed code span, then a closed one", "`x ``y`` z", {{"`x ", 0, {}}, {"y", StyledRun::code, {}}, {" z", 0, {}}}},
      {"nested brackets, the outer unclosed", "[ [a](https://x.example)",
       {{"[ ", 0, {}}, {"a", 0, "https://x.example"}}},
      {"an escaped bracket inside", "[a \\] b](https://x.example)", {{"a ] b", 0, "https://x.example"}}},
      {"a bracket inside a code span", "[a `]` b](https://x.example)",
       {{"a ", 0, "https://x.example"}, {"]", StyledRun::code, "https://x.example"}, {" b", 0, "https://x.example"}}},
      {"a target with a blank, then a link", "[a](b [c](https://x.example)",
       {{"[a](b ", 0, {}}, {"c", 0, "https://x.example"}}},
      {"an unclosed target", "[a](b [c](d", plain("[a](b [c](d")},
      {"an unclosed angle bracket", "<a <https://x.example>",
       {{"<a ", 0, {}}, {"https://x.example", 0, "https://x.example"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(HelpDocument::inlineMarkdown(c.text), c.expected) << c.label;
}

TEST(InlineMarkdown, ParagraphsAndTipsAreStyled) {
  const auto doc = HelpDocument::parse("Say **period**.\n\n> Hold `Ctrl`\n\n- *one*", "linux", {});
  ASSERT_EQ(doc.blocks.size(), 3u);
  EXPECT_EQ(doc.blocks[0], HelpBlock(Paragraph{{{"Say ", 0, {}}, {"period", StyledRun::strong, {}}, {".", 0, {}}}}));
  EXPECT_EQ(doc.blocks[1], HelpBlock(Tip{{{"Hold ", 0, {}}, {"Ctrl", StyledRun::code, {}}}}));
  EXPECT_EQ(doc.blocks[2], HelpBlock(Bullets{{{{"one", StyledRun::emphasis, {}}}}}));
}

TEST(ImageNames, DotsAndFoldersAreRefused) {
  for (const char* bad : {"", ".", "..", "a/b", "a\\b"}) EXPECT_FALSE(isUsableImageName(bad)) << bad;
  for (const char* good : {"key.png", "..png", ".hidden", "a..b"}) EXPECT_TRUE(isUsableImageName(good)) << good;
}

TEST(GuideTrim, TrimsTabsAndSpaceSeparatorsButNotLineBreaks) {
  EXPECT_EQ(trimmedGuideLine("\t\u00A0\u2003x y\u3000 "), "x y");
  EXPECT_EQ(trimmedGuideLine("x\r"), "x\r");
}

}  // namespace
}  // namespace talvenor
