#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "pipeline/german/german_rules.h"

namespace {

using namespace talvenor;

struct RewriteCase {
  const char* input;
  const char* output;
};

void PrintTo(const RewriteCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }

class GermanLegalTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(GermanLegalTest, WritesTheLegalForm) {
  EXPECT_EQ(SpokenDigits::germanLegal(GetParam().input), GetParam().output);
}

// What the pass writes is read back unchanged by a second run.
TEST_P(GermanLegalTest, ItsOutputIsAFixedPoint) {
  const std::string once = SpokenDigits::germanLegal(GetParam().input);
  EXPECT_EQ(SpokenDigits::germanLegal(once), once);
}

INSTANTIATE_TEST_SUITE_P(
    Sections, GermanLegalTest,
    ::testing::Values(
        RewriteCase{"Paragraph achthundertdreiundzwanzig Absatz eins BGB", "§ 823 Abs. 1 BGB"},
        RewriteCase{"§ 823 Abs. 1 BGB", "§ 823 Abs. 1 BGB"},
        RewriteCase{"Paragraphen fünf folgende", "§§ 5 ff."},
        RewriteCase{"Paragraph fünf folgender", "§ 5 f."},
        RewriteCase{"§§ 5 ff. ZPO", "§§ 5 ff. ZPO"},
        RewriteCase{"Paragraf 280 Absatz 1 Satz 2 b g b", "§ 280 Abs. 1 S. 2 BGB"},
        RewriteCase{"Paragraph drei Nummer zwei Strafgesetzbuch", "§ 3 Nr. 2 StGB"},
        RewriteCase{"Paragraph 242 StBG", "§ 242 StGB"},
        RewriteCase{"Paragraph fünf Absatz zwei.", "Paragraph fünf Absatz zwei."},
        RewriteCase{"Paragraph fünf Absatz 2a", "Paragraph fünf Absatz 2a"},
        RewriteCase{"Paragraphen 823 und 826 BGB", "§§ 823 und § 826 BGB"},
        RewriteCase{"Paragraph 1 des Bürgerlichen Gesetzbuchs", "§ 1 des Bürgerlichen Gesetzbuchs"},
        RewriteCase{"Paragraph 1 Bürgerlichen Gesetzbuchs", "§ 1 BGB"},
        RewriteCase{"Paragraph 1 bürgerliches gesetzbuch", "§ 1 bürgerliches gesetzbuch"},
        RewriteCase{"Paragraph viele", "Paragraph viele"}));

INSTANTIATE_TEST_SUITE_P(
    BareSections, GermanLegalTest,
    ::testing::Values(RewriteCase{"823 BGB", "§ 823 BGB"}, RewriteCase{"242 StBG", "§ 242 StGB"},
                      RewriteCase{"nach 20a GmbHG", "nach § 20a GmbHG"}, RewriteCase{"3 GG", "3 GG"},
                      RewriteCase{"5 WEG", "5 WEG"}, RewriteCase{"5 DSGVO", "5 DSGVO"},
                      RewriteCase{"Art. 3 GG", "Art. 3 GG"}, RewriteCase{"Abs. 2 BGB", "Abs. 2 BGB"},
                      RewriteCase{"1.823 BGB", "1.823 BGB"}));

INSTANTIATE_TEST_SUITE_P(
    Articles, GermanLegalTest,
    ::testing::Values(RewriteCase{"Artikel drei Grundgesetz", "Art. 3 GG"},
                      RewriteCase{"Artikel drei Absatz eins Grundgesetz", "Art. 3 Abs. 1 GG"},
                      RewriteCase{"Art. 5 Abs. 3 GG", "Art. 5 Abs. 3 GG"},
                      RewriteCase{"Artikel sechs DSGVO", "Art. 6 DSGVO"}));

INSTANTIATE_TEST_SUITE_P(
    MarginAndFileNumbers, GermanLegalTest,
    ::testing::Values(
        RewriteCase{"Randnummer zwölf", "Rn. 12"}, RewriteCase{"Rand Nummer 12", "Rn. 12"},
        RewriteCase{"Aktenzeichen drei o hundertdreiundzwanzig Strich vierundzwanzig", "Az. 3 O 123/24"},
        RewriteCase{"Aktenzeichen eins b v r zweitausendeinhundert zweiundzwanzig", "Az. 1 BvR 2100/22"},
        RewriteCase{"Aktenzeichen 3 O 12324", "Az. 3 O 123/24"},
        RewriteCase{"Aktenzeichen 1 BvR 210022", "Az. 1 BvR 2100/22"},
        RewriteCase{"Aktenzeichen 3 O 123/24", "Az. 3 O 123/24"},
        RewriteCase{"Aktenzeichen drei o hundert Strich vier", "Aktenzeichen drei o hundert Strich vier"}));

INSTANTIATE_TEST_SUITE_P(
    AmountsAndPercentages, GermanLegalTest,
    ::testing::Values(RewriteCase{"tausendfünfhundert Euro", "1.500 Euro"},
                      RewriteCase{"1.500 Euro", "1.500 Euro"}, RewriteCase{"1500 Euro", "1.500 Euro"},
                      RewriteCase{"zweitausend Euro", "2.000 Euro"}, RewriteCase{"150 EUR", "150 EUR"},
                      RewriteCase{"1500,50 Euro", "1500,50 Euro"}, RewriteCase{"1000000 €", "1.000.000 €"},
                      RewriteCase{"zwölf komma fünf Euro", "12,5 Euro"}, RewriteCase{"fünfzig Cent", "50 Cent"},
                      RewriteCase{"zwei Millionen Euro", "zwei Millionen Euro"},
                      RewriteCase{"5 Euro-Scheine", "5 Euro-Scheine"}, RewriteCase{"fünf Prozent", "5 %"},
                      RewriteCase{"5%", "5 %"}, RewriteCase{"zwölf komma fünf Prozent", "12,5 %"},
                      RewriteCase{"viele Prozent", "viele Prozent"}, RewriteCase{"", ""}));

// A running number followed by "/" or "Strich" after spaces is never cut
// into a number and a year.
INSTANTIATE_TEST_SUITE_P(
    FileNumbersWithAFourDigitYear, GermanLegalTest,
    ::testing::Values(RewriteCase{"Aktenzeichen 7 U 200 / 2023", "Aktenzeichen 7 U 200 / 2023"},
                      RewriteCase{"Aktenzeichen 12 O 4711 / 2022", "Aktenzeichen 12 O 4711 / 2022"},
                      RewriteCase{"Aktenzeichen 2 BvR 1234 Schrägstrich 2019", "Aktenzeichen 2 BvR 1234 Schrägstrich 2019"},
                      RewriteCase{"Aktenzeichen 3 O 12324 Strich 2023", "Aktenzeichen 3 O 12324 Strich 2023"},
                      RewriteCase{"Aktenzeichen 7 U 200 / 23", "Az. 7 U 200/23"},
                      RewriteCase{"Aktenzeichen 5 C 4711 Strich 22", "Az. 5 C 4711/22"},
                      RewriteCase{"Aktenzeichen 3 O 12324.", "Az. 3 O 123/24."},
                      RewriteCase{"Aktenzeichen 3 O 12324, Kammer", "Az. 3 O 123/24, Kammer"}));

// A section sign only where a citation is.
INSTANTIATE_TEST_SUITE_P(
    SectionSignsOnlyForCitations, GermanLegalTest,
    ::testing::Values(RewriteCase{"Paragraph 1a BGB", "§ 1a BGB"}, RewriteCase{"Paragraf 20a GmbHG", "§ 20a GmbHG"},
                      RewriteCase{"Paragraph 823a", "§ 823a"},
                      RewriteCase{"Artikel 16a Grundgesetz", "Art. 16a GG"},
                      RewriteCase{"die 3 ZPO-Verfahren", "die 3 ZPO-Verfahren"},
                      RewriteCase{"über 100 BGB-Paragraphen", "über 100 BGB-Paragraphen"},
                      RewriteCase{"Seite 3 BGB", "Seite 3 BGB"}, RewriteCase{"Seite 12 StGB", "Seite 12 StGB"},
                      RewriteCase{"Rn. 5 ZPO", "Rn. 5 ZPO"}, RewriteCase{"Band 2 HGB", "Band 2 HGB"},
                      RewriteCase{"Buch 2 BGB", "Buch 2 BGB"}, RewriteCase{"Fußnote 7 BGB", "Fußnote 7 BGB"},
                      RewriteCase{"Paragraph fünf Absatz 2a BGB", "Paragraph fünf Absatz 2a BGB"},
                      RewriteCase{"gemäß 242 BGB.", "gemäß § 242 BGB."}, RewriteCase{"1a BGB", "§ 1a BGB"},
                      RewriteCase{"nach 823 BGB, 826 BGB", "nach § 823 BGB, § 826 BGB"}));

// A number spoken in parts converts whole, as the joined word does.
INSTANTIATE_TEST_SUITE_P(
    NumbersSpokenInParts, GermanLegalTest,
    ::testing::Values(RewriteCase{"Paragraph zwei hundert BGB", "§ 200 BGB"},
                      RewriteCase{"fünf tausend Euro", "5.000 Euro"},
                      RewriteCase{"zwei tausend fünf hundert Euro", "2.500 Euro"},
                      RewriteCase{"fünf hundert und zwanzig Euro", "520 Euro"},
                      RewriteCase{"hundert und fünf Euro", "105 Euro"},
                      RewriteCase{"drei und zwanzig Prozent", "23 %"},
                      RewriteCase{"Artikel hundert vierzig Grundgesetz", "Art. 140 GG"},
                      RewriteCase{"Paragraph acht hundert drei und zwanzig Absatz eins BGB", "§ 823 Abs. 1 BGB"},
                      RewriteCase{"Aktenzeichen drei o hundert dreiundzwanzig Strich vierundzwanzig", "Az. 3 O 123/24"},
                      RewriteCase{"Paragraph drei und vier BGB", "§ 3 und vier BGB"},
                      RewriteCase{"fünf zehn Euro", "fünf 10 Euro"},
                      RewriteCase{"Honorar zwei tausend Euro", "Honorar 2.000 Euro"},
                      RewriteCase{"Summe hundert Euro", "Summe 100 Euro"},
                      RewriteCase{"zwei Euro und zwanzig Cent", "2 Euro und 20 Cent"},
                      RewriteCase{"zwei hundert drei hundert Euro", "zwei hundert drei hundert Euro"}));

// A percentage spoken from its decimal comma has the unspoken leading zero.
INSTANTIATE_TEST_SUITE_P(
    LeadingDecimalComma, GermanLegalTest,
    ::testing::Values(RewriteCase{"komma fünf Prozent", "0,5 %"},
                      RewriteCase{"Zinsen von komma fünf Prozent", "Zinsen von 0,5 %"},
                      RewriteCase{"null komma fünf Prozent", "0,5 %"}));

// Two numbers across "und" stay two where the clause makes them a range or
// a list, or where a citation may name two sections or articles.
INSTANTIATE_TEST_SUITE_P(
    RangesAndListsAcrossUnd, GermanLegalTest,
    ::testing::Values(
        RewriteCase{"Die Quote liegt zwischen fünf und zwanzig Prozent.", "Die Quote liegt zwischen fünf und 20 %."},
        RewriteCase{"Zinsen von drei oder vier und zwanzig Prozent", "Zinsen von drei oder vier und 20 %"},
        RewriteCase{"zwischen zwei und dreißig Euro", "zwischen zwei und 30 Euro"},
        RewriteCase{"Artikel eins und zwanzig Grundgesetz", "Artikel eins und zwanzig Grundgesetz"},
        RewriteCase{"Paragraphen drei und zwanzig BGB", "Paragraphen drei und zwanzig BGB"},
        RewriteCase{"zwischen Paragraph fünf und zwanzig", "zwischen Paragraph fünf und zwanzig"},
        // Nothing makes a range: one number.
        RewriteCase{"Der Zins beträgt fünf und zwanzig Prozent.", "Der Zins beträgt 25 %."},
        RewriteCase{"Miete vier und achtzig Euro", "Miete 84 Euro"},
        RewriteCase{"Paragraph drei und zwanzig BGB", "§ 23 BGB"},
        RewriteCase{"Artikel zwanzig Grundgesetz", "Art. 20 GG"}));

// Millions convert with the rest of the amount, or the whole stays as spoken.
INSTANTIATE_TEST_SUITE_P(
    Millions, GermanLegalTest,
    ::testing::Values(
        RewriteCase{"Der Kaufpreis beträgt eine Million zweihunderttausend Euro.", "Der Kaufpreis beträgt 1.200.000 Euro."},
        RewriteCase{"zwei Millionen fünfhunderttausend Euro", "2.500.000 Euro"},
        RewriteCase{"drei Millionen und fünfzigtausend Euro", "3.050.000 Euro"},
        RewriteCase{"eine Million zwei hundert tausend Euro", "1.200.000 Euro"},
        RewriteCase{"Schaden von einer Million fünfhunderttausend Euro", "Schaden von 1.500.000 Euro"},
        RewriteCase{"anderthalb Millionen fünfhunderttausend Euro", "anderthalb Millionen fünfhunderttausend Euro"},
        RewriteCase{"1,5 Millionen zweihunderttausend Euro", "1,5 Millionen zweihunderttausend Euro"},
        RewriteCase{"zwei Komma fünf Millionen Euro", "zwei Komma fünf Millionen Euro"},
        RewriteCase{"zwei Millionen Prozent", "zwei Millionen Prozent"},
        RewriteCase{"zweihunderttausend Euro", "200.000 Euro"}));

// A word that only begins like a number word is no number.
INSTANTIATE_TEST_SUITE_P(
    WordsThatBeginLikeNumbers, GermanLegalTest,
    ::testing::Values(RewriteCase{"Achtung fünf Prozent Aufschlag", "Achtung 5 % Aufschlag"},
                      RewriteCase{"Der Elfmeter kostete fünfzig Euro", "Der Elfmeter kostete 50 Euro"},
                      RewriteCase{"Dreiecksvertrag zwanzig Euro", "Dreiecksvertrag 20 Euro"},
                      RewriteCase{"Einmalzahlung Euro", "Einmalzahlung Euro"},
                      RewriteCase{"Zehntel Prozent", "Zehntel Prozent"}));

TEST(SubReferences, ReadsPairsOrDeclinesTheWhole) {
  EXPECT_EQ(SpokenDigits::subReferences(" Absatz eins Satz zwei"), " Abs. 1 S. 2");
  EXPECT_EQ(SpokenDigits::subReferences(" Nr. 3"), " Nr. 3");
  EXPECT_EQ(SpokenDigits::subReferences(""), "");
  EXPECT_EQ(SpokenDigits::subReferences(" Absatz"), "");
  EXPECT_EQ(SpokenDigits::subReferences(" Absatz zwei."), std::nullopt);
  EXPECT_EQ(SpokenDigits::subReferences(" Kapitel zwei"), std::nullopt);
}

TEST(LawAbbreviation, NamesSpellingsAndCorrections) {
  EXPECT_EQ(SpokenDigits::lawAbbreviation(""), "");
  EXPECT_EQ(SpokenDigits::lawAbbreviation("Bürgerlichen Gesetzbuchs"), " BGB");
  EXPECT_EQ(SpokenDigits::lawAbbreviation("b g b"), " BGB");
  EXPECT_EQ(SpokenDigits::lawAbbreviation("stgb"), " StGB");
  EXPECT_EQ(SpokenDigits::lawAbbreviation("G E W S T G"), " GewStG");
  EXPECT_EQ(SpokenDigits::lawAbbreviation("StBG"), " StGB");
  EXPECT_EQ(SpokenDigits::lawAbbreviation("bürgerliches gesetzbuch"), " bürgerliches gesetzbuch");
}

TEST(GroupThousands, GroupsWholeNumbersOnly) {
  EXPECT_EQ(SpokenDigits::groupThousands("1500"), "1.500");
  EXPECT_EQ(SpokenDigits::groupThousands("1000000"), "1.000.000");
  EXPECT_EQ(SpokenDigits::groupThousands("150"), "150");
  EXPECT_EQ(SpokenDigits::groupThousands("1500,50"), "1500,50");
  EXPECT_EQ(SpokenDigits::groupThousands("99999999999999999999999"), "99999999999999999999999");
  EXPECT_EQ(SpokenDigits::groupThousands("½½½½"), "½½½½");
}

TEST(LawTables, HoldEveryRowInOrder) {
  ASSERT_EQ(SpokenDigits::lawNames().size(), 20u);
  EXPECT_EQ(SpokenDigits::lawNames().back(),
            (std::pair<std::string, std::string>{"Verwaltungsgerichtsordnung", "VwGO"}));
  ASSERT_EQ(SpokenDigits::lawAbbreviations().size(), 30u);
  EXPECT_EQ(SpokenDigits::lawAbbreviations()[10], "GewStG");
  EXPECT_EQ(SpokenDigits::lawAbbreviations().back(), "GrEStG");
  ASSERT_EQ(SpokenDigits::lawCorrections().size(), 1u);
}

}  // namespace
