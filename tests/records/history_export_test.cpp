// The history export in its three forms, the CSV writer and reader, and the
// road from the save dialog to the file.
#include <gtest/gtest.h>

#include <clocale>

#include "core/base/localization.h"
#include "records/fixtures.h"
#include "records/history_export.h"
#include "support/temp_home.h"
#include "text/text.h"

namespace talvenor {
namespace {

using testing::historyItem;
using testing::utc;
using Rows = std::vector<std::vector<std::string>>;

TEST(CsvJoin, QuotesOnlyWhatNeedsQuotes) {
  struct Case {
    const char* label;
    std::string cell;
    std::string written;
  } cases[] = {
      {"separator", "a;b", "\"a;b\""},
      {"one double quote", "\"", "\"\"\"\""},
      {"quotes inside", "sagte \"ja\"", "\"sagte \"\"ja\"\"\""},
      {"line feed", "eins\nzwei", "\"eins\nzwei\""},
      {"carriage return", "eins\rzwei", "\"eins\rzwei\""},
      {"CR LF", "eins\r\nzwei", "\"eins\r\nzwei\""},
      {"comma", "a,b", "a,b"},
      {"tab", "a\tb", "a\tb"},
      {"only spaces", "   ", "   "},
      {"spaces kept", " x ", " x "},
      {"empty", "", ""},
      {"formula-looking", "=SUM(A1:A9)", "=SUM(A1:A9)"},
      {"dose", "-5 mg", "-5 mg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(HistoryExport::csvJoin({{c.cell, "z"}}, ';'), c.written + ";z\r\n");
  }
  EXPECT_EQ(HistoryExport::csvJoin({{"a", "", "b"}, {"c"}}, ';'), "a;;b\r\nc\r\n");
  EXPECT_EQ(HistoryExport::csvJoin({}, ';'), "\r\n");
  EXPECT_EQ(HistoryExport::csvJoin({{"a,b", "c"}}, ','), "\"a,b\",c\r\n");
}

TEST(ParseCsv, ReadsWhatTheRulesSay) {
  struct Case {
    const char* label;
    std::string text;
    Rows rows;
  } cases[] = {
      {"header with two commas and one semicolon", "a,b;c,d\n1,2;3,4", {{"a", "b;c", "d"}, {"1", "2;3", "4"}}},
      {"one tab and one semicolon: the earlier wins", "a\tb;c\n", {{"a\tb", "c"}}},
      {"no candidate gives semicolons", "abc\nx;y", {{"abc"}, {"x", "y"}}},
      {"the header alone decides", "Term;Aliases\r\nHerz, Lunge;a,b,c,d\r\n", {{"Term", "Aliases"}, {"Herz, Lunge", "a,b,c,d"}}},
      {"empty lines and a lone pair of quotes give no row", "a;b\n\n\"\"\n\r\nc;d", {{"a", "b"}, {"c", "d"}}},
      {"two separators give three empty cells", "a;b\n;;\n", {{"a", "b"}, {"", "", ""}}},
      {"no final line break", "a;b\nc;d", {{"a", "b"}, {"c", "d"}}},
      {"final CR LF gives no extra row", "a;b\r\n", {{"a", "b"}}},
      {"quote in the middle is a character", "a;b\"c;d", {{"a", "b\"c", "d"}}},
      {"quoted part then more", "x;\"ab\"cd;e", {{"x", "abcd", "e"}}},
      {"quoted separator and line breaks", "h;i\n\"a;b\r\nc\";\"d\"\"e\"", {{"h", "i"}, {"a;b\r\nc", "d\"e"}}},
      {"byte-order mark dropped", "\xEF\xBB\xBFTerm;Alias\n", {{"Term", "Alias"}}},
      {"unclosed quote takes the rest", "a;\"b\nc;d", {{"a", "b\nc;d"}}},
      {"quote as the last character", "a;\"b\"", {{"a", "b"}}},
      {"lone CR ends a row", "a;b\rc;d", {{"a", "b"}, {"c", "d"}}},
      {"formula-looking cell stays as it is", "=1+1;@x;+4", {{"=1+1", "@x", "+4"}}},
      {"empty text", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(HistoryExport::parseCSV(c.text), c.rows);
  }
}

// Characters as a reader sees them: a separator or quote that carries a
// mark, or follows a prepended sign, is text.
TEST(ParseCsv, AMarkedSeparatorOrQuoteIsText) {
  struct Case {
    const char* label;
    std::string text;
    Rows rows;
  } cases[] = {
      {"separator with an accent", "a;\u0301b;c\n", {{"a;\u0301b", "c"}}},
      {"quote with a diaeresis", "\"\u0308a;b\n", {{"\"\u0308a", "b"}}},
      {"separator after a prepended sign", "x;y\u0600;z\n", {{"x", "y\u0600;z"}}},
      {"separator with a joiner", "a;\u200Db;c\n", {{"a;\u200Db", "c"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(HistoryExport::parseCSV(c.text), c.rows);
  }
}

// A cell is read no further than its column allows, counted in characters.
TEST(ParseCsv, ACellStopsAtItsColumnsLimit) {
  const HistoryExport::CsvCellLimits limits{{2}, 3};
  struct Case {
    const char* label;
    std::string text;
    std::optional<std::size_t> column;  // the cell found too long
  } cases[] = {
      {"both at their limits", "ab;cde\n", std::nullopt},
      {"two-byte letters count once", "\u00E4\u00F6;\u00FC\u00DF\u00E9\n", std::nullopt},
      {"first column over", "abc;d\n", 0},
      {"second column over", "a;bcde\n", 1},
      {"a later column takes the other limit", "a;b;cdef\n", 2},
      {"quoted, over many lines", "\"a\nb\nc\";d\n", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      HistoryExport::parseCSV(c.text, limits);
      EXPECT_FALSE(c.column);
    } catch (const HistoryExport::CsvCellTooLong& e) {
      EXPECT_EQ(std::optional<std::size_t>(e.column), c.column);
    }
  }
}

TEST(ParseCsv, ReadsBackWhatTheWriterWrote) {
  Rows rows = {{"Date", "App", "Text"},
               {"2026-03-05T15:07:09+01:00", "Mail, Kalender", "Er sagte: \"Ja; gut\",\nund ging."},
               {"", "=HYPERLINK(\"x\")", "  spaces  "},
               {"Ärztin", "Dosis 2,5 mg; 3×/Tag", "\r\n"}};
  EXPECT_EQ(HistoryExport::parseCSV(HistoryExport::csvJoin(rows, ';')), rows);
}

class ExportTest : public ::testing::Test {
 protected:
  void SetUp() override { setInterfaceLanguage(AppLanguage::en); }
  Calendar berlin{"Europe/Berlin"};
};

TEST_F(ExportTest, TextIsTheFinalTextsOldestFirst) {
  auto ten = historyItem(utc(2026, 3, 5, 10), "ten");
  auto nine = historyItem(utc(2026, 3, 5, 9), "nine");
  auto eleven = historyItem(utc(2026, 3, 5, 11), "eleven\nzwei Zeilen");
  auto alsoNine = historyItem(utc(2026, 3, 5, 9), "also nine");
  EXPECT_EQ(HistoryExport::plainText({ten, nine, eleven, alsoNine}),
            "nine\n\nalso nine\n\nten\n\neleven\nzwei Zeilen");
  EXPECT_EQ(HistoryExport::data({ten}, HistoryExport::Format::text), "ten");
  EXPECT_EQ(HistoryExport::data({}, HistoryExport::Format::text), "");
}

TEST_F(ExportTest, CsvHasTheHeaderAndOneRowPerItemInTheOrderGiven) {
  auto a = historyItem(utc(2026, 3, 5, 14, 7, 9), "Bitte 2,5 mg; nicht \"mehr\"", "Thunderbird");
  a.rawText = "bitte zwei komma fünf";
  a.audioSeconds = 3.26;
  auto b = historyItem(utc(2026, 7, 1, 8), "eins zwei drei vier fünf sechs\nsieben acht neun zehn elf zwölf", "Kate");
  b.audioSeconds = 0;
  // Whatever the user's region, the decimal mark is a full stop.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = old ? old : "C";
  bool comma = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  std::string csv = HistoryExport::data({a, b}, HistoryExport::Format::csv, berlin);
  std::setlocale(LC_NUMERIC, saved.c_str());
  if (!comma) std::cout << "[ note ] no German locale installed; decimal mark checked in C only\n";
  EXPECT_EQ(csv,
            "Date;App;Text;Original;Words;Audio (s)\r\n"
            "2026-03-05T15:07:09+01:00;Thunderbird;\"Bitte 2,5 mg; nicht \"\"mehr\"\"\";bitte zwei komma fünf;5;3.3\r\n"
            "2026-07-01T10:00:00+02:00;Kate;\"eins zwei drei vier fünf sechs\nsieben acht neun zehn elf zwölf\";"
            "\"raw eins zwei drei vier fünf sechs\nsieben acht neun zehn elf zwölf\";12;0.0\r\n");
}

TEST_F(ExportTest, CsvGuardsTextsASpreadsheetWouldRunAsFormulas) {
  struct Case {
    std::string text, written;
  } cases[] = {
      {"=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
      {"+49 30 1234", "'+49 30 1234"},
      {"-5 mg Metoprolol", "'-5 mg Metoprolol"},
      {"@SUM(1+1)", "'@SUM(1+1)"},
      {"\t=1+1", "'\t=1+1"},
      {"\r=1+1", "\"'\r=1+1\""},
      {"'=already quoted", "''=already quoted"},
      {"5 - 3 = 2", "5 - 3 = 2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto item = historyItem(utc(2026, 3, 5, 14, 7, 9), c.text, c.text);
    item.rawText = c.text;
    item.audioSeconds = 1;
    const std::string csv = HistoryExport::data({item}, HistoryExport::Format::csv, berlin);
    const std::string row = csv.substr(csv.find("\r\n") + 2);
    EXPECT_EQ(row, "2026-03-05T15:07:09+01:00;" + c.written + ";" + c.written + ";" + c.written + ";" +
                       std::to_string(text::words(c.text).size()) + ";1.0\r\n");
    // Read back, the guard comes off again.
    const auto rows = HistoryExport::parseCSV(csv);
    ASSERT_EQ(rows.size(), 2u);
    ASSERT_EQ(rows[1].size(), 6u);
    for (size_t cell = 1; cell <= 3; ++cell) EXPECT_EQ(HistoryExport::unguardedCell(rows[1][cell]), c.text);
  }
}

TEST_F(ExportTest, JsonIsPrettySortedWithIsoDates) {
  auto a = historyItem(utc(2026, 3, 5, 14, 7, 9) + std::chrono::milliseconds(400), "a/b");
  a.languageCode = "de";
  std::string json = HistoryExport::data({a}, HistoryExport::Format::json, berlin);
  EXPECT_NE(json.find("\n  {\n    \"aiChangedWords\" : 0,\n    \"appName\" : \"Mail\",\n"), std::string::npos)
      << json;
  auto parsed = OrderedJson::parse(json);
  ASSERT_TRUE(parsed.is_array());
  ASSERT_EQ(parsed.size(), 1u);
  std::vector<std::string> keys;
  for (auto it = parsed[0].begin(); it != parsed[0].end(); ++it) keys.push_back(it.key());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(parsed[0]["date"], "2026-03-05T14:07:09Z");
  EXPECT_EQ(parsed[0]["modifiedAt"], "2026-03-05T14:07:09Z");
  EXPECT_EQ(parsed[0]["finalText"], "a/b");
  auto back = historyItemFromJson(parsed[0], DateForm::iso8601);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->id, a.id);
  EXPECT_EQ(HistoryExport::data({}, HistoryExport::Format::json), "[]");
}

TEST_F(ExportTest, FormatsHaveTheirLabelsAndRawValues) {
  struct Case {
    HistoryExport::Format format;
    const char* raw;
    const char* title;
    const char* extension;
  } cases[] = {
      {HistoryExport::Format::text, "text", "Text", "txt"},
      {HistoryExport::Format::csv, "csv", "CSV (Excel, Numbers)", "csv"},
      {HistoryExport::Format::json, "json", "JSON", "json"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HistoryExport::toString(c.format), c.raw);
    EXPECT_EQ(HistoryExport::formatFromString(c.raw), c.format);
    EXPECT_EQ(HistoryExport::title(c.format), c.title);
    EXPECT_EQ(HistoryExport::fileExtension(c.format), c.extension);
  }
  EXPECT_FALSE(HistoryExport::formatFromString("xml"));
}

TEST_F(ExportTest, TheProposedNameCarriesTheLocalDay) {
  EXPECT_EQ(HistoryExport::suggestedFileName(utc(2026, 3, 4, 23, 30), berlin), "Talvenor-History-2026-03-05");
  setInterfaceLanguage(AppLanguage::de);
  EXPECT_EQ(HistoryExport::suggestedFileName(utc(2026, 3, 4, 23, 30), berlin), "Talvenor-Verlauf-2026-03-05");
  setInterfaceLanguage(AppLanguage::en);
}

TEST_F(ExportTest, TheDialogRoadWritesCancelsOrShowsTheError) {
  testing::TempDir dir;
  std::vector<HistoryItem> items{historyItem(utc(2026, 3, 5, 9), "eins"), historyItem(utc(2026, 3, 5, 8), "zwei")};
  std::string proposed;
  std::vector<std::string> errors;
  std::optional<std::filesystem::path> answer;
  HistoryExport::SaveDialog dialog{
      [&](const std::string& name, HistoryExport::Format,
          std::function<void(std::optional<std::filesystem::path>)> chosen) {
        proposed = name;
        chosen(answer);
      },
      [&](const std::string& e) { errors.push_back(e); }};

  // The dialog here answers at once; `written` is what the road reports.
  std::optional<bool> written;
  auto exportAs = [&](HistoryExport::Format format) {
    written.reset();
    HistoryExport::exportItems(items, format, dialog, utc(2026, 3, 5, 12), berlin, [&](bool ok) { written = ok; });
    return written.value_or(false);
  };
  answer = dir / "export.txt";
  EXPECT_TRUE(exportAs(HistoryExport::Format::text));
  EXPECT_EQ(proposed, "Talvenor-History-2026-03-05");
  EXPECT_EQ(testing::readFile(dir / "export.txt"), "zwei\n\neins");

  answer = std::nullopt;
  EXPECT_FALSE(exportAs(HistoryExport::Format::csv));
  EXPECT_TRUE(errors.empty()) << "cancelling writes nothing and says nothing";

  std::filesystem::create_directories(dir / "taken" / "inside");
  answer = dir / "taken";
  EXPECT_FALSE(exportAs(HistoryExport::Format::json));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("cannot replace"), std::string::npos) << errors[0];
}

}  // namespace
}  // namespace talvenor
