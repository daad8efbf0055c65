// The dictionary and snippet transfer files: the JSON envelope and CSV on
// export; envelopes, bare arrays and CSV in UTF-8 or Windows-1252 on import,
// with the three import errors, the formula guard of CSV cells, and what a
// truncated, oversized or newer file gives.
#include <gtest/gtest.h>

#include <fstream>

#include "core/base/localization.h"
#include "corrections/transfer_files.h"
#include "records/calendar.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

namespace TF = TransferFormats;
using namespace std::string_literals;
using Kind = TF::ImportError::Kind;
using Aliases = std::vector<std::string>;
using Term = std::pair<std::string, Aliases>;
using SnippetText = std::pair<std::string, std::string>;

const std::filesystem::path kFixtures = TALVENOR_TRANSFER_FIXTURES;

std::string fixture(const std::string& name) { return testing::readFile(kFixtures / name); }

std::vector<Term> termsOf(const std::vector<DictionaryEntry>& entries) {
  std::vector<Term> out;
  for (const auto& e : entries) out.emplace_back(e.term, e.aliases);
  return out;
}

std::vector<SnippetText> textsOf(const std::vector<Snippet>& snippets) {
  std::vector<SnippetText> out;
  for (const auto& s : snippets) out.emplace_back(s.trigger, s.expansion);
  return out;
}

// The error kind an import throws, or none when it succeeds.
template <class F>
std::optional<Kind> failure(F&& import) {
  try {
    import();
  } catch (const TF::ImportError& e) {
    return e.kind();
  }
  return std::nullopt;
}

std::optional<Kind> dictionaryFailure(std::string_view bytes) {
  return failure([&] { TF::importDictionary(bytes); });
}
std::optional<Kind> snippetFailure(std::string_view bytes) {
  return failure([&] { TF::importSnippets(bytes); });
}

class TransferFiles : public ::testing::Test {
 protected:
  void SetUp() override { setInterfaceLanguage(AppLanguage::en); }
  void TearDown() override { setInterfaceLanguage(AppLanguage::en); }
};

TEST_F(TransferFiles, FormatsAndErrorTextsInBothLanguages) {
  EXPECT_EQ(TF::toString(TF::FileFormat::json), "json");
  EXPECT_EQ(TF::fileFormatFromString("csv"), TF::FileFormat::csv);
  EXPECT_EQ(TF::fileFormatFromString("xlsx"), std::nullopt);
  struct Case {
    Kind kind;
    const char* english;
    const char* german;
  } cases[] = {
      {Kind::unreadable, "The file could not be read. Use a JSON or CSV file exported from Talvenor.",
       "Die Datei konnte nicht gelesen werden. Verwende eine JSON- oder CSV-Datei, die aus Talvenor exportiert wurde."},
      {Kind::wrongKind,
       "This file contains a different kind of data (dictionary instead of snippets or the other way round).",
       "Diese Datei enthält eine andere Art von Daten (Wörterbuch statt Textbausteine oder umgekehrt)."},
      {Kind::empty, "The file contains no entries.", "Die Datei enthält keine Einträge."},
      {Kind::tooLarge, "The file is too large to import.", "Die Datei ist zu groß für den Import."},
  };
  for (const auto& c : cases) {
    TF::ImportError error(c.kind);
    setInterfaceLanguage(AppLanguage::en);
    EXPECT_EQ(error.localizedDescription(), c.english);
    EXPECT_STREQ(error.what(), c.english);
    setInterfaceLanguage(AppLanguage::de);
    EXPECT_EQ(error.localizedDescription(), c.german);
    EXPECT_STREQ(error.what(), c.english) << "the log keeps English";
  }
  setInterfaceLanguage(AppLanguage::de);
  EXPECT_EQ(TF::importFailedTitle(), "Import fehlgeschlagen");
  EXPECT_EQ(TF::title(TF::FileFormat::json), "JSON");
  EXPECT_EQ(TF::suggestedDictionaryFileName(), "Talvenor-Wörterbuch");
  setInterfaceLanguage(AppLanguage::en);
  EXPECT_EQ(TF::importFailedTitle(), "Import failed");
  EXPECT_EQ(TF::title(TF::FileFormat::csv), "CSV (Excel, Numbers)");
  EXPECT_EQ(TF::suggestedSnippetsFileName(), "Talvenor Snippets");
}

TEST_F(TransferFiles, JsonExportLayout) {
  const TimePoint at = *parseISO8601("2025-03-01T09:30:00Z") + std::chrono::milliseconds(700);
  std::vector<DictionaryEntry> entries{{Uuid::random(), "Kubernetes", {"cube", "a dies"}},
                                       {Uuid::random(), "https://example.org/a", {}}};
  EXPECT_EQ(TF::exportDictionary(entries, TF::FileFormat::json, at),
            "{\n"
            "  \"exportedAt\" : \"2025-03-01T09:30:00Z\",\n"
            "  \"format\" : \"talvenor.dictionary\",\n"
            "  \"items\" : [\n"
            "    {\n"
            "      \"aliases\" : [\n"
            "        \"cube\",\n"
            "        \"a dies\"\n"
            "      ],\n"
            "      \"term\" : \"Kubernetes\"\n"
            "    },\n"
            "    {\n"
            "      \"aliases\" : [],\n"
            "      \"term\" : \"https://example.org/a\"\n"
            "    }\n"
            "  ],\n"
            "  \"version\" : 1\n"
            "}");
  std::vector<Snippet> snippets{{Uuid::random(), "sig", "Grüße\n/A"}};
  EXPECT_EQ(TF::exportSnippets(snippets, TF::FileFormat::json, at),
            "{\n  \"exportedAt\" : \"2025-03-01T09:30:00Z\",\n  \"format\" : \"talvenor.snippets\",\n"
            "  \"items\" : [\n    {\n      \"expansion\" : \"Grüße\\n/A\",\n      \"trigger\" : \"sig\"\n    }\n"
            "  ],\n  \"version\" : 1\n}");
}

TEST_F(TransferFiles, CsvExportRowsHeaderAndFormulaGuard) {
  std::vector<DictionaryEntry> entries{{Uuid::random(), "Kubernetes", {"cube", "a dies", "koo ber"}},
                                       {Uuid::random(), "Helm", {}},
                                       {Uuid::random(), "=HYPERLINK(\"x\")", {"-a", "b"}},
                                       {Uuid::random(), "Müller; Söhne", {"@home"}}};
  EXPECT_EQ(TF::exportDictionary(entries, TF::FileFormat::csv),
            "Term;Misheard as\r\n"
            "Kubernetes;cube, a dies, koo ber\r\n"
            "Helm;\r\n"
            "\"'=HYPERLINK(\"\"x\"\")\";'-a, b\r\n"
            "\"Müller; Söhne\";'@home\r\n");
  setInterfaceLanguage(AppLanguage::de);
  std::vector<Snippet> snippets{{Uuid::random(), "+49", "Vorwahl\nBerlin"}};
  EXPECT_EQ(TF::exportSnippets(snippets, TF::FileFormat::csv), "Auslöser;Text\r\n'+49;\"Vorwahl\nBerlin\"\r\n");
  EXPECT_EQ(TF::exportDictionary({}, TF::FileFormat::csv), "Begriff;Falsch gehört\r\n");
}

TEST_F(TransferFiles, FormulaGuardRoundTripsEveryText) {
  struct Case {
    std::string text, guarded;
  } cases[] = {
      {"=SUM(A1)", "'=SUM(A1)"}, {"+49 30", "'+49 30"},   {"-5 mg", "'-5 mg"},   {"@home", "'@home"},
      {"'=x", "''=x"},           {"''-x", "'''-x"},       {"'plain", "'plain"},  {"a=b", "a=b"},
      {" =x", " =x"},            {"", ""},                {"'", "'"},            {"Ibuprofen", "Ibuprofen"},
      // A spreadsheet drops a leading tab or carriage return and reads on.
      {"\t=1+1", "'\t=1+1"},     {"\r=cmd|' /C calc'!A0", "'\r=cmd|' /C calc'!A0"},
      {"'\tx", "''\tx"},         {"a\tb", "a\tb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(TF::guardedCell(c.text), c.guarded);
    EXPECT_EQ(TF::unguardedCell(TF::guardedCell(c.text)), c.text);
  }
}

TEST_F(TransferFiles, CsvRoundTripKeepsTextsAndGivesNewIds) {
  for (auto language : {AppLanguage::en, AppLanguage::de}) {
    setInterfaceLanguage(language);
    std::vector<DictionaryEntry> entries{
        {Uuid::random(), "Kubernetes", {"cube", "a dies", "koo ber"}},
        {Uuid::random(), "=1+1", {"-eins plus eins", "@eins"}},
        {Uuid::random(), "'=quoted", {"'+x"}},
        {Uuid::random(), "Dr. \"Doc\" Brown", {}},
        {Uuid::random(), "Zeile eins\nZeile zwei; mit Trenner", {"zwei zeilen"}},
        {Uuid::random(), "Term", {"header word below the header"}},
    };
    auto read = TF::importDictionary(TF::exportDictionary(entries, TF::FileFormat::csv));
    EXPECT_EQ(termsOf(read), termsOf(entries));
    for (size_t i = 0; i < read.size() && i < entries.size(); ++i) EXPECT_NE(read[i].id, entries[i].id);

    std::vector<Snippet> snippets{{Uuid::random(), "=total", "=SUM(A1:A3)"},
                                  {Uuid::random(), "dose", "-5 mg\r\nmorgens, mittags; abends"},
                                  {Uuid::random(), "mail", "@Anna: \"Hallo\""},
                                  {Uuid::random(), "indent", "   drei Leerzeichen"},
                                  {Uuid::random(), "tab", "\t=HYPERLINK(\"http://x\")"},
                                  {Uuid::random(), "return", "\r=1+1"}};
    EXPECT_EQ(textsOf(TF::importSnippets(TF::exportSnippets(snippets, TF::FileFormat::csv))), textsOf(snippets));
  }
}

TEST_F(TransferFiles, AliasesHoldingSeparatorsSurviveTheCsv) {
  // Names and doses with commas or bars, and quotes, come back as one alias each.
  std::vector<DictionaryEntry> entries{
      {Uuid::random(), "Smith, John", {"Smith, J.", "Smyth"}},
      {Uuid::random(), "Amoxicillin/Clavulansäure", {"amoxi | clav", "875/125 mg, 2x täglich", "amoxiclav"}},
      {Uuid::random(), "Quote", {"\"quoted\"", "say \"x\", then y", " padded "}},
      {Uuid::random(), "=SUM", {"=sum, total"}},
  };
  const std::string csv = TF::exportDictionary(entries, TF::FileFormat::csv);
  auto read = TF::importDictionary(csv);
  ASSERT_EQ(read.size(), entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].term);
    EXPECT_EQ(read[i].term, entries[i].term);
    // The padded alias loses its blanks, as every parsed alias does.
    Aliases expected = entries[i].aliases;
    for (auto& a : expected)
      if (a == " padded ") a = "padded";
    EXPECT_EQ(read[i].aliases, expected);
  }
  // Plain aliases are written as before; only the ones that need it are quoted.
  EXPECT_EQ(TF::joinAliases({"cube", "a dies"}), "cube, a dies");
  EXPECT_EQ(TF::joinAliases({"a, b", "c|d", "\"e\""}), "\"a, b\", \"c|d\", \"\"\"e\"\"\"");
  EXPECT_EQ(TF::parseAliases("\"a, b\" , c, \"un|closed"), (Aliases{"a, b", "c", "\"un", "closed"}));
}

TEST_F(TransferFiles, FixtureFilesImport) {
  EXPECT_EQ(termsOf(TF::importDictionary(fixture("dictionary.csv"))),
            (std::vector<Term>{{"Kubernetes", {"cube", "a dies", "koo ber"}},
                               {"Müller; Söhne", {"muller und soehne"}},
                               {"Dr. \"Doc\" Brown", {"doc brown"}},
                               {"=SUM(A1)", {"-summe a eins"}},
                               {"@home", {"at home"}},
                               {"Ibuprofen 400 mg", {}},
                               {"Zeile eins\nZeile zwei", {"zwei zeilen"}}}));
  EXPECT_EQ(termsOf(TF::importDictionary(fixture("dictionary-cp1252.csv"))),
            (std::vector<Term>{{"Größenänderung", {"groessen aenderung"}},
                               {"Ärztekammer", {"aerzte kammer", "ärzte kammer"}},
                               {"Euro-Zeichen €", {"euro zeichen"}}}));
  EXPECT_EQ(termsOf(TF::importDictionary(fixture("dictionary.json"))),
            (std::vector<Term>{{"Kubernetes", {"cube", "a dies"}},
                               {"  PostgreSQL ", {}},
                               {"https://example.org/api", {"a p i"}}}));
  EXPECT_EQ(TF::importDictionary("\xEF\xBB\xBF" + fixture("dictionary.json")).size(), 3u)
      << "a byte-order mark before JSON";
  EXPECT_EQ(termsOf(TF::importDictionary(fixture("dictionary-array.json"))),
            (std::vector<Term>{{"Ibuprofen", {"eye bu pro fen"}}, {"Metoprolol", {}}}));
  EXPECT_EQ(textsOf(TF::importSnippets(fixture("snippets.tsv"))),
            (std::vector<SnippetText>{{"mfg", "Mit freundlichen Grüßen\nAnna \"AJ\" Jonas"},
                                      {"dosis", "-5 mg täglich, nicht mehr als 2 Tabletten"},
                                      {"einrückung", "   zwei Leerzeichen davor"},
                                      {"+49", "+49 30 1234567"}}));
  EXPECT_EQ(textsOf(TF::importSnippets(fixture("snippets.json"))),
            (std::vector<SnippetText>{{"sig", "Best regards,\nAnna"}, {"", ""}}))
      << "snippets from JSON are not filtered";

  EXPECT_EQ(dictionaryFailure(fixture("snippets.json")), Kind::wrongKind);
  EXPECT_EQ(snippetFailure(fixture("dictionary.json")), Kind::wrongKind);
  EXPECT_EQ(snippetFailure(fixture("dictionary-array.json")), Kind::unreadable)
      << "only envelopes are recognised as the other kind";
}

TEST_F(TransferFiles, BareArraysGetNewIdsEachTime) {
  const std::string bytes = fixture("dictionary-array.json");
  auto first = TF::importDictionary(bytes);
  auto second = TF::importDictionary(bytes);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_NE(first[0].id.string(), "0B5D3A0E-4C1B-4F7A-9E55-2E7A3C1D9F10");
  EXPECT_NE(first[0].id, second[0].id);
  EXPECT_NE(first[1].id, second[1].id);

  const std::string snippets = R"([{"id":"0B5D3A0E-4C1B-4F7A-9E55-2E7A3C1D9F10","trigger":"a","expansion":"b"}])";
  auto s = TF::importSnippets(snippets);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_NE(s[0].id.string(), "0B5D3A0E-4C1B-4F7A-9E55-2E7A3C1D9F10");
  EXPECT_EQ(dictionaryFailure(snippets), Kind::unreadable);
}

TEST_F(TransferFiles, CsvHeaderRowsAndSkippedRows) {
  struct Case {
    const char* label;
    std::string csv;
    std::vector<Term> terms;
  } cases[] = {
      {"German header", "Begriff;Falsch gehört\nAPI;a p i | ape i\n", {{"API", {"a p i", "ape i"}}}},
      {"header word with blanks and capitals", "  WORD \tx\nDocker\tdocker\n", {{"Docker", {"docker"}}}},
      {"a first row of data stays", "Kubernetes;koo ber\nHelm;\n", {{"Kubernetes", {"koo ber"}}, {"Helm", {}}}},
      {"a header word later is data", "Wort,Alias\nterm,alias\n", {{"term", {"alias"}}}},
      {"empty and blank terms skipped, single cells kept", ";x\n \u00A0\t;y\nSolo\n",
       {{"Solo", {}}}},
      {"only the first two cells count", "T,a,b,c\n", {{"T", {"a"}}}},
      {"comma separated, quoted aliases", "Term,Misheard as\nKubernetes,\"cube, koo ber\"\n",
       {{"Kubernetes", {"cube", "koo ber"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(termsOf(TF::importDictionary(c.csv)), c.terms);
  }
  EXPECT_EQ(TF::parseAliases(",a,,b|  |c|"), (Aliases{"a", "b", "c"}));
  EXPECT_EQ(TF::parseAliases(" x | x ,\ty\n"), (Aliases{"x", "x", "y\n"})) << "duplicates and line breaks stay";
  EXPECT_EQ(termsOf(TF::importDictionary("Term;Misheard as\nT;\",a,,b|  |c|\"\n")), (std::vector<Term>{{"T", {"a", "b", "c"}}}));
  EXPECT_EQ(textsOf(TF::importSnippets("Kürzel;Text\nabbreviation;kept\nonly\nempty;\n;no trigger\n x ;  y\n")),
            (std::vector<SnippetText>{{"abbreviation", "kept"}, {"x", "  y"}}));
}

TEST_F(TransferFiles, ImportErrors) {
  const std::string envelope = fixture("dictionary.json");
  struct Case {
    const char* label;
    std::string bytes;
    std::optional<Kind> dictionary;
    std::optional<Kind> snippets;
  } cases[] = {
      {"empty file", "", Kind::empty, Kind::empty},
      {"only a header (a row of data to the snippets import)", "Term;Misheard as\r\n", Kind::empty, std::nullopt},
      {"only a snippets header", "Trigger;Text\r\n", std::nullopt, Kind::empty},
      {"envelope without items",
       R"({"format":"talvenor.dictionary","version":1,"exportedAt":"2025-03-01T09:30:00Z","items":[]})", Kind::empty,
       Kind::wrongKind},
      {"envelope whose only term is blank",
       R"({"format":"talvenor.dictionary","version":1,"exportedAt":"2025-03-01T09:30:00Z","items":[{"term":" \t","aliases":[]}]})",
       Kind::empty, Kind::wrongKind},
      {"dictionary items under the snippets tag",
       R"({"format":"talvenor.snippets","version":1,"exportedAt":"2025-03-01T09:30:00Z","items":[{"term":"a","aliases":[]}]})",
       Kind::wrongKind, Kind::wrongKind},
      {"items without aliases",
       R"({"format":"talvenor.dictionary","version":1,"exportedAt":"2025-03-01T09:30:00Z","items":[{"term":"a"}]})",
       Kind::unreadable, Kind::unreadable},
      {"fractional seconds",
       R"({"format":"talvenor.dictionary","version":1,"exportedAt":"2025-03-01T09:30:00.5Z","items":[{"term":"a","aliases":[]}]})",
       Kind::unreadable, Kind::unreadable},
      {"another program's JSON", R"({"name":"settings","values":[1,2,3]})", Kind::unreadable, Kind::unreadable},
      {"an array of numbers", "[1, 2, 3]", Kind::unreadable, Kind::unreadable},
      {"neither UTF-8 nor Windows-1252", std::string("Term;x\xFF\x81\n", 9), Kind::unreadable, Kind::unreadable},
      {"binary data", [] {
         std::string bytes;
         for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
         return bytes;
       }(), Kind::unreadable, Kind::unreadable},
      {"a newer dictionary version",
       R"({"format":"talvenor.dictionary","version":2,"exportedAt":"2025-03-01T09:30:00Z","items":[{"term":"a","aliases":[]}]})",
       std::nullopt, Kind::wrongKind},
      {"a newer snippets version with an unknown key",
       R"({"format":"talvenor.snippets","version":2,"exportedAt":"2025-03-01T09:30:00Z","items":[{"trigger":"a","expansion":"b","spoken":"c"}],"source":"x"})",
       Kind::wrongKind, std::nullopt},
      {"a newer version whose items changed shape",
       R"({"format":"talvenor.snippets","version":3,"exportedAt":"2026-01-01T00:00:00Z","items":[{"spoken":"a"}]})",
       Kind::unreadable, Kind::unreadable},
      {"too large", std::string(TF::kMaximumFileBytes + 1, 'a'), Kind::tooLarge, Kind::tooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(dictionaryFailure(c.bytes), c.dictionary);
    EXPECT_EQ(snippetFailure(c.bytes), c.snippets);
  }
  // An older, newer or odd version number is read like version 1.
  for (int version : {0, 2, 7}) {
    SCOPED_TRACE(version);
    const std::string v = std::to_string(version);
    auto terms = TF::importDictionary(R"({"format":"talvenor.dictionary","version":)" + v +
                                      R"(,"exportedAt":"2025-03-01T09:30:00Z","items":[{"term":"a","aliases":["b"]}]})");
    ASSERT_EQ(terms.size(), 1u);
    EXPECT_EQ(terms[0].term, "a");
    EXPECT_EQ(terms[0].aliases, std::vector<std::string>{"b"});
    auto snippets = TF::importSnippets(R"({"format":"talvenor.snippets","version":)" + v +
                                       R"(,"exportedAt":"2025-03-01T09:30:00Z","items":[{"trigger":"mfg","expansion":"Gruß"}]})");
    ASSERT_EQ(snippets.size(), 1u);
    EXPECT_EQ(snippets[0].expansion, "Gruß");
  }
}

TEST_F(TransferFiles, TruncatedJsonIsUnreadableNotCsv) {
  // Cut anywhere, an exported file must not turn into entries made of its
  // JSON punctuation.
  for (const std::string& name : {std::string("dictionary.json"), std::string("snippets.json")}) {
    const std::string bytes = fixture(name);
    const std::string withBom = "\xEF\xBB\xBF" + bytes;
    for (size_t cut = 1; cut + 2 < bytes.size(); ++cut) {
      SCOPED_TRACE(name + " cut at " + std::to_string(cut));
      EXPECT_EQ(dictionaryFailure(bytes.substr(0, cut)), Kind::unreadable);
      EXPECT_EQ(snippetFailure(bytes.substr(0, cut)), Kind::unreadable);
      EXPECT_EQ(dictionaryFailure(withBom.substr(0, cut + 3)), Kind::unreadable);
    }
  }
  // A CSV whose first cell merely begins with a brace stays a CSV.
  EXPECT_EQ(textsOf(TF::importSnippets("{sig};Best regards\n")),
            (std::vector<SnippetText>{{"{sig}", "Best regards"}}));
  EXPECT_EQ(termsOf(TF::importDictionary("[sic];sick\n")), (std::vector<Term>{{"[sic]", {"sick"}}}));
}

std::string utf16(std::u16string_view text, bool little) {
  std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    out += little ? low : high;
    out += little ? high : low;
  }
  return out;
}

// The encodings a file may come in: what is text is read as the text it is;
// what is not is refused, naming the line where that is known, and never
// becomes entries.
TEST_F(TransferFiles, EncodingsAreReadOrRefusedNeverGuessed) {
  const std::string exported = fixture("dictionary.json");
  std::string oneFault = exported;
  oneFault.erase(oneFault.find(','), 1);  // one comma missing
  struct Case {
    const char* label;
    std::string bytes;
    std::optional<Kind> failure;
    std::vector<Term> terms;          // when read
    std::optional<std::int64_t> line;  // when refused with badText
  } cases[] = {
      {"UTF-8", "Begriff;Falsch gehört\nGrüße;grüsse\n", std::nullopt, {{"Grüße", {"grüsse"}}}, std::nullopt},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBFGrüße;grüsse\n", std::nullopt, {{"Grüße", {"grüsse"}}},
       std::nullopt},
      {"Windows-1252", "Gr\xFC\xDF" "e;gr\xFCsse\n", std::nullopt, {{"Grüße", {"grüsse"}}}, std::nullopt},
      {"UTF-16 little-endian with a byte-order mark", utf16(u"Term\tMisheard as\r\nGrüße\tgrüsse\r\n", true),
       std::nullopt, {{"Grüße", {"grüsse"}}}, std::nullopt},
      {"UTF-16 big-endian with a byte-order mark", utf16(u"Grüße;grüsse\n", false), std::nullopt,
       {{"Grüße", {"grüsse"}}}, std::nullopt},
      {"UTF-16 JSON export", utf16(u"[{\"id\":\"0F8FAD5B-D9CB-469F-A165-70867728950E\",\"term\":\"Grüße\",\"aliases\":[]}]", true),
       std::nullopt, {{"Grüße", {}}}, std::nullopt},
      {"UTF-16 without a byte-order mark", "G\0r\0\xFC\0\xDF\0e\0;\0x\0\n\0"s, Kind::badText, {}, 1},
      {"UTF-16 with an unpaired surrogate", utf16(u"Gr\xD800" u"e;x\n", true), Kind::unreadable, {}, std::nullopt},
      {"UTF-16 cut in the middle of a unit", utf16(u"Grüße;x\n", true) + "x", Kind::unreadable, {}, std::nullopt},
      {"UTF-8 with one stray byte in line 3", "Grüße;a\nMüller;b\nStra\xDF" "e;c\n", Kind::badText, {}, 3},
      {"a NUL byte in line 2", "Grüße;a\nAmoxi\0cillin;b\n"s, Kind::badText, {}, 2},
      {"an escape character", "Blutdruck;a\n\x1B[31mrot;b\n", Kind::badText, {}, 2},
      {"a C1 control in UTF-8", "Stra\xC2\x85" "e;x\n", Kind::badText, {}, 1},
      {"an export with one syntax error", oneFault, Kind::unreadable, {}, std::nullopt},
      {"an object that breaks off inside", "{\"format\": \"talvenor.dictionary\" \"items\": []}", Kind::unreadable, {},
       std::nullopt},
      {"a control character escaped in JSON",
       R"({"format":"talvenor.dictionary","version":1,"exportedAt":"2025-03-01T09:30:00Z","items":[{"term":"a\u0007b","aliases":[]}]})",
       Kind::unreadable, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    try {
      const auto entries = TF::importDictionary(c.bytes);
      EXPECT_FALSE(c.failure) << "read as " << ::testing::PrintToString(termsOf(entries));
      EXPECT_EQ(termsOf(entries), c.terms);
    } catch (const TF::ImportError& e) {
      EXPECT_EQ(e.kind(), c.failure) << e.what();
      EXPECT_EQ(e.line(), c.line);
    }
  }
}

TEST_F(TransferFiles, SnippetsKeepTheLineBreaksOfTheirTextButNoOtherControls) {
  EXPECT_EQ(textsOf(TF::importSnippets(utf16(u"mfg;\"Mit freundlichen Grüßen\r\nDr. A. Jonas\"\r\n", true))),
            (std::vector<SnippetText>{{"mfg", "Mit freundlichen Grüßen\r\nDr. A. Jonas"}}));
  EXPECT_EQ(snippetFailure(
                R"({"format":"talvenor.snippets","version":1,"exportedAt":"2025-03-01T09:30:00Z","items":[{"trigger":"x","expansion":"a\u0000b"}]})"),
            Kind::unreadable);
}

TEST_F(TransferFiles, TheLineOfABadByteIsSaidInBothLanguages) {
  try {
    TF::importDictionary("Grüße;a\nStra\xDF" "e;b\n");
    FAIL() << "read";
  } catch (const TF::ImportError& e) {
    EXPECT_EQ(e.localizedDescription(),
              "Line 2 of the file is not readable text. Save the file as UTF-8 text and import it again.");
    setInterfaceLanguage(AppLanguage::de);
    EXPECT_EQ(e.localizedDescription(),
              "Zeile 2 der Datei ist kein lesbarer Text. Speichere die Datei als UTF-8-Text und importiere sie erneut.");
  }
}

// A list longer than an import takes is refused with a clear error, a CSV
// before its rows are made.
TEST_F(TransferFiles, AnImportHasABound) {
  const std::size_t n = TF::kMaximumEntries;
  auto csv = [](std::size_t rows) {
    std::string out = "Term;Misheard as\n";
    for (std::size_t i = 0; i < rows; ++i) out += "T" + std::to_string(i) + ";t\n";
    return out;
  };
  auto jsonArray = [](std::size_t items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items; ++i)
      out += std::string(i ? "," : "") + R"({"id":"0F8FAD5B-D9CB-469F-A165-70867728950E","term":"T","aliases":[]})";
    return out + "]";
  };
  struct Case {
    const char* label;
    std::string bytes;
    std::optional<Kind> failure;
  } cases[] = {
      {"as many rows as taken", csv(n), std::nullopt},
      {"one row more", csv(n + 1), Kind::tooManyEntries},
      {"a line of separators", std::string(3 * 1000 * 1000, ';'), Kind::tooManyEntries},
      {"one array item more", jsonArray(n + 1), Kind::tooManyEntries},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(dictionaryFailure(c.bytes), c.failure);
  }
  try {
    TF::importSnippets(csv(n + 1));
    FAIL() << "read";
  } catch (const TF::ImportError& e) {
    EXPECT_EQ(e.kind(), Kind::tooManyEntries);
    EXPECT_EQ(e.localizedDescription(), "The file holds more than 100000 entries. Import it in smaller parts.");
    setInterfaceLanguage(AppLanguage::de);
    EXPECT_EQ(e.localizedDescription(), "Die Datei enthält mehr als 100000 Einträge. Importiere sie in kleineren Teilen.");
  }
}

// A cell of 30 MB is no term: every clean-up prompt would carry it. Counted
// in characters, so that a term in another script is not cut shorter.
TEST_F(TransferFiles, ATermHasALengthBound) {
  const std::size_t n = TF::kMaximumTermCharacters;
  std::string greek;
  for (std::size_t i = 0; i < n; ++i) greek += "α";  // two bytes each
  struct Case {
    const char* label;
    std::string bytes;
    std::optional<Kind> failure;
  } cases[] = {
      {"a term at the bound", std::string(n, 'a') + ";x\n", std::nullopt},
      {"a term in two-byte letters at the bound", greek + ";x\n", std::nullopt},
      {"a term one character over", std::string(n + 1, 'a') + ";x\n", Kind::termTooLong},
      {"a misheard form over the bound", "Metoprolol;" + std::string(n + 1, 'm') + "\n", Kind::termTooLong},
      {"a cell of 30 MB", "Befund;" + std::string(30 * 1000 * 1000, 'b') + "\n", Kind::termTooLong},
      {"a JSON term over the bound",
       R"({"format":"talvenor.dictionary","version":1,"exportedAt":"2025-03-01T09:30:00Z","items":[{"term":")" +
           std::string(n + 1, 't') + R"(","aliases":[]}]})",
       Kind::termTooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(dictionaryFailure(c.bytes), c.failure);
  }
  EXPECT_EQ(snippetFailure(std::string(n + 1, 'k') + ";Mit freundlichen Grüßen\n"), Kind::termTooLong);
  EXPECT_EQ(snippetFailure("mfg;" + std::string(5000, 'g') + "\n"), std::nullopt) << "a text may be long";
  try {
    TF::importDictionary(std::string(n + 1, 'a') + ";x\n");
    FAIL() << "read";
  } catch (const TF::ImportError& e) {
    EXPECT_EQ(e.localizedDescription(),
              "The file holds a term longer than 500 characters. Shorten it and import the file again.");
    setInterfaceLanguage(AppLanguage::de);
    EXPECT_EQ(e.localizedDescription(),
              "Die Datei enthält einen Begriff mit mehr als 500 Zeichen. Kürze ihn und importiere die Datei noch einmal.");
  }
}

// The highest resident memory since the mark was last reset, in bytes.
std::size_t peakResident() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}
// Makes the peak the current resident size (Linux's clear_refs "5").
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// A cell of 30 MB is refused when its bound is reached, without the whole
// file being taken apart first (that took half a minute and 900 MB). A
// snippet's text has a bound of its own, far above any letter.
TEST_F(TransferFiles, AnOverlongCellIsRefusedAtItsBound) {
  const std::string huge(30 * 1000 * 1000, 'b');
  const std::size_t text = TF::kMaximumTextCharacters;
  struct Case {
    const char* label;
    bool snippets;
    std::string bytes;
    std::optional<Kind> failure;
  } cases[] = {
      {"a term", false, huge + ";x\n", Kind::termTooLong},
      {"misheard forms", false, "Befund;" + huge + "\n", Kind::termTooLong},
      {"a quoted term over many lines", false, "\"" + std::string(600, '\n') + huge + "\";x\n", Kind::termTooLong},
      {"a column that is not read", false, "Befund;b;" + huge + "\n", Kind::textTooLong},
      {"a trigger", true, huge + ";Text\n", Kind::termTooLong},
      {"a snippet's text", true, "mfg;" + huge + "\n", Kind::textTooLong},
      {"a snippet's text at its bound", true, "mfg;" + std::string(text, 'g') + "\n", std::nullopt},
      {"a snippet's text one over", true, "mfg;" + std::string(text + 1, 'g') + "\n", Kind::textTooLong},
      {"a snippet's text in JSON", true,
       R"({"format":"talvenor.snippets","version":1,"exportedAt":"2025-03-01T09:30:00Z","items":[{"trigger":"mfg","expansion":")" +
           huge + R"("}]})",
       Kind::textTooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::size_t before = peakResident();
    resetPeakResident();
    const std::size_t base = std::min(before, peakResident());
    EXPECT_EQ(c.snippets ? snippetFailure(c.bytes) : dictionaryFailure(c.bytes), c.failure);
    // The file itself is in memory already; reading it takes a part of that again, not thirty times it.
    if (peakResident() > base) EXPECT_LT(peakResident() - base, std::size_t{200} << 20);
  }
  try {
    TF::importSnippets("mfg;" + std::string(text + 1, 'g') + "\n");
    FAIL() << "read";
  } catch (const TF::ImportError& e) {
    EXPECT_EQ(e.localizedDescription(),
              "The file holds a text longer than 20000 characters. Shorten it and import the file again.");
    setInterfaceLanguage(AppLanguage::de);
    EXPECT_EQ(e.localizedDescription(), "Die Datei enthält einen Text mit mehr als 20000 Zeichen. Kürzen Sie ihn und "
                                        "importieren Sie die Datei noch einmal.");
  }
}

TEST_F(TransferFiles, ReadingAPickedFile) {
  testing::TempDir dir;
  testing::writeFile(dir / "small.csv", "Helm;\n");
  EXPECT_EQ(TF::readImportFile(dir / "small.csv"), "Helm;\n");
  {
    // Larger than the limit without holding the bytes: the size decides first.
    std::ofstream big(dir / "big.csv", std::ios::binary);
    big.seekp(static_cast<std::streamoff>(TF::kMaximumFileBytes));
    big.put('x');
  }
  auto readFailure = [](const std::filesystem::path& p, std::size_t limit) {
    return failure([&] { TF::readImportFile(p, limit); });
  };
  EXPECT_EQ(readFailure(dir / "big.csv", TF::kMaximumFileBytes), Kind::tooLarge);
  EXPECT_EQ(readFailure(dir / "small.csv", 3), Kind::tooLarge);
  EXPECT_EQ(readFailure(dir / "missing.csv", TF::kMaximumFileBytes), Kind::unreadable);
  EXPECT_EQ(readFailure(dir.path(), TF::kMaximumFileBytes), Kind::unreadable);
  EXPECT_EQ(readFailure("/dev/zero", TF::kMaximumFileBytes), Kind::unreadable);
}

TEST_F(TransferFiles, ThePagesRoadsThroughTheFileDialogs) {
  testing::TempDir dir;
  testing::writeFile(dir / "snippets.json", fixture("snippets.json"));
  testing::writeFile(dir / "dictionary.csv", fixture("dictionary.csv"));
  std::optional<std::filesystem::path> answer;
  std::vector<std::string> offered;
  std::vector<std::pair<std::string, std::string>> alerts;
  FileDialogs dialogs;
  dialogs.chooseSavePath = [&](const std::string& name, const FileType& type, ChosenPath chosen) {
    offered.push_back(name + " as " + type.label + " ." + type.extensions.front());
    chosen(answer);
  };
  dialogs.chooseOpenPath = [&](const std::vector<FileType>& types, ChosenPath chosen) {
    for (const auto& t : types) offered.push_back(t.label);
    chosen(answer);
  };
  dialogs.showAlert = [&](const std::string& title, const std::string& message) { alerts.emplace_back(title, message); };
  // The dialogs here answer at once: what each road hands back.
  auto importDictionaryFile = [&](const FileDialogs& d) {
    std::optional<std::vector<DictionaryEntry>> got;
    TF::importDictionaryFile(d, [&](std::optional<std::vector<DictionaryEntry>> entries) { got = std::move(entries); });
    return got;
  };
  auto importSnippetsFile = [&](const FileDialogs& d) {
    std::optional<std::vector<Snippet>> got;
    TF::importSnippetsFile(d, [&](std::optional<std::vector<Snippet>> snippets) { got = std::move(snippets); });
    return got;
  };
  auto saveExport = [&](const std::string& contents, const std::string& name, TF::FileFormat format,
                        const FileDialogs& d) {
    bool written = false;
    TF::saveExport(contents, name, format, d, [&](bool ok) { written = ok; });
    return written;
  };

  answer = dir / "dictionary.csv";
  auto entries = importDictionaryFile(dialogs);
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->front().term, "Kubernetes");
  EXPECT_EQ(offered, (std::vector<std::string>{"JSON", "Comma-separated text"}));
  EXPECT_TRUE(alerts.empty());

  answer = dir / "snippets.json";
  EXPECT_FALSE(importDictionaryFile(dialogs));
  EXPECT_EQ(alerts, (std::vector<std::pair<std::string, std::string>>{
                        {"Import failed",
                         "This file contains a different kind of data (dictionary instead of snippets or the other "
                         "way round)."}}));
  EXPECT_TRUE(importSnippetsFile(dialogs));

  alerts.clear();
  answer.reset();
  EXPECT_FALSE(importSnippetsFile(dialogs)) << "cancelled";
  EXPECT_TRUE(alerts.empty());

  offered.clear();
  answer = dir / "export.csv";
  const std::string csv = TF::exportDictionary(*entries, TF::FileFormat::csv);
  EXPECT_TRUE(saveExport(csv, TF::suggestedDictionaryFileName(), TF::FileFormat::csv, dialogs));
  EXPECT_EQ(offered, std::vector<std::string>{"Talvenor Dictionary as Comma-separated text .csv"});
  EXPECT_EQ(testing::readFile(dir / "export.csv"), csv);
  answer = dir / "snippets.json" / "inside a file.json";
  EXPECT_FALSE(saveExport("{}", "x", TF::FileFormat::json, dialogs));
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].first, "The export could not be saved.");
}

}  // namespace
}  // namespace talvenor
