#include "pipeline/insertion_text.h"

#include <gtest/gtest.h>

#include "core/base/localization.h"

namespace talvenor {
namespace {

using Block = FormattedText::Block;

DictationResult resultWith(std::vector<Block> blocks, std::string finalText = "final text") {
  DictationResult r;
  r.finalText = std::move(finalText);
  r.document = FormattedText{std::move(blocks)};
  return r;
}

TEST(FormattedText, PlainFormPutsParagraphsUnderTheirHeadings) {
  struct Case {
    std::string name;
    std::vector<Block> blocks;
    bool upper;
    std::string plain;
  };
  const std::vector<Case> cases = {
      {"example", {Block::heading("Befund"), Block::paragraph("Alles gut."), Block::heading("Plan")}, true,
       "BEFUND:\nAlles gut.\n\nPLAN:"},
      {"headings keep case", {Block::heading("Befund"), Block::paragraph("a")}, false, "Befund:\na"},
      {"empty paragraph dropped, heading still joins",
       {Block::heading("H"), Block::paragraph(""), Block::paragraph("p")}, false, "H:\np"},
      {"second paragraph stands apart",
       {Block::heading("H"), Block::paragraph("p1"), Block::paragraph("p2")}, false, "H:\np1\n\np2"},
      {"paragraph before any heading", {Block::paragraph("intro"), Block::heading("H")}, false, "intro\n\nH:"},
      {"empty heading", {Block::heading("")}, false, ":"},
      {"blank paragraph kept", {Block::heading("H"), Block::paragraph(" ")}, false, "H:\n "},
      {"full upper-casing", {Block::heading("Größe")}, true, "GRÖSSE:"},
      {"no blocks", {}, true, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FormattedText{c.blocks}.plainText(c.upper), c.plain) << c.name;
}

TEST(InsertionText, WithoutHeadingsTheFinalTextIsInsertedPlain) {
  for (const OutputFormat format : EnumCases<OutputFormat>::all) {
    DictationResult plainResult;
    plainResult.finalText = "Hallo.";
    const auto none = InsertionText::make(plainResult, format, false, std::nullopt);
    EXPECT_EQ(none, (InsertionText{"Hallo.", std::nullopt, std::nullopt}));
    const auto paragraphsOnly =
        InsertionText::make(resultWith({Block::paragraph("p")}, "Hallo."), format, false, std::nullopt);
    EXPECT_EQ(paragraphsOnly, (InsertionText{"Hallo.", std::nullopt, std::nullopt}));
  }
}

TEST(InsertionText, RichFormsForOrdinaryApplications) {
  const auto result = resultWith({Block::heading("Befund"), Block::paragraph("a < b & c")});
  const auto rich = InsertionText::make(result, OutputFormat::rich, false, std::string("org.gnome.TextEditor"));
  EXPECT_EQ(rich.plain, "Befund:\na < b & c");
  EXPECT_EQ(rich.html, "<meta charset=\"utf-8\"><p><b>Befund</b></p><p>a &lt; b &amp; c</p>");
  EXPECT_EQ(rich.rtf, "{\\rtf1\\ansi\\ansicpg1252\\uc1 {\\b Befund}\\par a < b & c\\par }");

  EXPECT_EQ(InsertionText::make(result, OutputFormat::plainUppercase, false, std::nullopt),
            (InsertionText{"BEFUND:\na < b & c", std::nullopt, std::nullopt}));
  EXPECT_EQ(InsertionText::make(result, OutputFormat::plain, false, std::nullopt),
            (InsertionText{"Befund:\na < b & c", std::nullopt, std::nullopt}));
  EXPECT_EQ(InsertionText::make(result, OutputFormat::rich, true, std::nullopt),
            (InsertionText{"Befund:\na < b & c", std::nullopt, std::nullopt}));
  // An absent bundle identifier gets the ordinary HTML.
  EXPECT_EQ(InsertionText::make(result, OutputFormat::rich, false, std::nullopt).html, rich.html);
}

TEST(InsertionText, WordGetsItsOwnHtmlDocument) {
  const auto result = resultWith({Block::heading("H"), Block::paragraph("eins\n\nzwei")});
  const auto word = InsertionText::make(result, OutputFormat::rich, false, std::string("com.microsoft.Word"));
  ASSERT_TRUE(word.html);
  const std::string& html = *word.html;
  const std::string body = "<p class=MsoNormal><b>H</b></p><p class=MsoNormal>eins</p><p class=MsoNormal>zwei</p>";
  ASSERT_EQ(html.size(), 175 + 47 + 283 + 41 + body.size() + 32);
  EXPECT_EQ(html.substr(0, 175),
            "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
            "xmlns:w=\"urn:schemas-microsoft-com:office:word\"><head><meta http-equiv=Content-Type "
            "content=\"text/html; charset=utf-8\">");
  EXPECT_EQ(html.substr(175, 47), "<meta name=ProgId content=Word.Document><style>");
  EXPECT_EQ(html.substr(222, 283),
            "p.MsoNormal{mso-style-parent:\"\";margin:0cm;margin-bottom:8.0pt;font-family:\"Aptos\",sans-serif;"
            "mso-ascii-font-family:Aptos;mso-ascii-theme-font:minor-latin;mso-fareast-theme-font:minor-latin;"
            "mso-hansi-font-family:Aptos;mso-hansi-theme-font:minor-latin;mso-bidi-theme-font:minor-bidi;}");
  EXPECT_EQ(html.substr(505, 41), "</style></head><body><!--StartFragment-->");
  EXPECT_EQ(html.substr(546, body.size()), body);
  EXPECT_EQ(html.substr(546 + body.size()), "<!--EndFragment--></body></html>");
  EXPECT_EQ(word.rtf, InsertionText::rtfData(result.document->blocks));
}

TEST(InsertionText, ParagraphsSplitIntoChunksAtBlankLines) {
  using Chunks = std::vector<std::vector<std::string>>;
  EXPECT_EQ(InsertionText::paragraphChunks("eins\nzwei\n\n\n \n\ndrei"), (Chunks{{"eins", "zwei"}, {"drei"}}));
  EXPECT_EQ(InsertionText::paragraphChunks("a\n\n\nb"), (Chunks{{"a"}, {"", "b"}}));  // leading empty line stays
  EXPECT_EQ(InsertionText::paragraphChunks(" \t"), Chunks{});
  EXPECT_EQ(InsertionText::paragraphChunks("  x "), (Chunks{{"  x "}}));  // lines are not trimmed

  const std::vector<Block> blocks = {Block::paragraph("eins\nzwei\n\n\n \n\ndrei")};
  EXPECT_EQ(InsertionText::htmlBody(blocks, "<p>"), "<p>eins<br>zwei</p><p>drei</p>");
  EXPECT_EQ(InsertionText::rtfData(blocks), "{\\rtf1\\ansi\\ansicpg1252\\uc1 eins\\line zwei\\par drei\\par }");
}

TEST(InsertionText, BlankParagraphsVanishButHeadingsNever) {
  const std::vector<Block> blocks = {Block::heading(""), Block::paragraph(" ")};
  EXPECT_EQ(FormattedText{blocks}.plainText(false), ":\n ");
  EXPECT_EQ(InsertionText::htmlBody(blocks, "<p>"), "<p><b></b></p>");
  EXPECT_EQ(InsertionText::rtfData(blocks), "{\\rtf1\\ansi\\ansicpg1252\\uc1 {\\b }\\par }");
}

TEST(InsertionText, NonAsciiTextInHtmlAndRtf) {
  const auto result = resultWith({Block::heading("Größe"), Block::paragraph("😀 \"ok\" € {x}\tend\\")});
  const auto rich = InsertionText::make(result, OutputFormat::rich, false, std::nullopt);
  EXPECT_EQ(rich.html, "<meta charset=\"utf-8\"><p><b>Größe</b></p><p>😀 \"ok\" € {x}\tend\\</p>");
  EXPECT_EQ(rich.rtf,
            "{\\rtf1\\ansi\\ansicpg1252\\uc1 {\\b Gr\\u246?\\u223?e}\\par "
            "\\u-10179?\\u-8704? \"ok\" \\u8364? \\{x\\}\\tab end\\\\\\par }");
}

TEST(InsertionText, RtfEscapeWorksOnUtf16Units) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {"Größe", "Gr\\u246?\\u223?e"},
      {"€", "\\u8364?"},
      {"😀", "\\u-10179?\\u-8704?"},
      {"a\tb", "a\\tab b"},
      {"{\\}", "\\{\\\\\\}"},
      {"line\nbreak", "line\\u10?break"},
      {"~ !", "~ !"},
      {"\x7F", "\\u127?"},
      {"\uFFFF", "\\u-1?"},
  };
  for (const auto& c : cases) EXPECT_EQ(InsertionText::rtfEscape(c.in), c.out) << c.in;
}

TEST(SentenceEnd, LooksPastClosingQuotesAndBrackets) {
  struct Case {
    std::string text;
    bool ends;
  };
  const std::vector<Case> cases = {
      {"Fertig.", true},         {"Fertig.“", true},      {"(siehe oben.)", true},  {"Fertig. ", false},
      {"Fertig", false},         {"…", true},             {"“”", false},            {"", false},
      {"Wirklich?", true},       {"Los!", true},          {"Er sagte: „Ja.“", true}, {"[Ende.]", true},
      {"»Gut.«", true},          {"'ok.'", true},         {"Ende:", false},         {"Text.)x", false},
      {"Ende.\u2019\u00BB", true}, {"\"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(endsSentence(c.text), c.ends) << "'" << c.text << "'";
  EXPECT_EQ(sentenceClosers().size(), 10u);
}

TEST(OutputFormat, LabelsInBothLanguages) {
  setInterfaceLanguage(AppLanguage::en);
  EXPECT_EQ(label(OutputFormat::rich), "Formatted");
  EXPECT_EQ(label(OutputFormat::plain), "Plain text");
  EXPECT_EQ(label(OutputFormat::plainUppercase), "Plain text, headings in capitals");
  setInterfaceLanguage(AppLanguage::de);
  EXPECT_EQ(label(OutputFormat::rich), "Formatiert");
  EXPECT_EQ(label(OutputFormat::plainUppercase), "Reiner Text, Überschriften in Großbuchstaben");
  setInterfaceLanguage(AppLanguage::en);
}

}  // namespace
}  // namespace talvenor
