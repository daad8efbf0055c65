#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pipeline/german/german_rules.h"

namespace {

using namespace talvenor;

struct RewriteCase {
  const char* input;
  const char* output;
};

void PrintTo(const RewriteCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }

class GermanMedicalTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(GermanMedicalTest, WritesTheMedicalForm) {
  EXPECT_EQ(SpokenDigits::germanMedical(GetParam().input), GetParam().output);
}

// Running the pass again over its own output changes nothing (the pipeline
// applies the rules to the transcript and again to the fallback text).
TEST_P(GermanMedicalTest, ItsOutputIsAFixedPoint) {
  const std::string once = SpokenDigits::germanMedical(GetParam().input);
  EXPECT_EQ(SpokenDigits::germanMedical(once), once);
}

INSTANTIATE_TEST_SUITE_P(
    Doses, GermanMedicalTest,
    ::testing::Values(RewriteCase{"500 Milligramm", "500 mg"}, RewriteCase{"fünfhundert Milligramm", "500 mg"},
                      RewriteCase{"fünf Milligram", "5 mg"}, RewriteCase{"ein Milligramm", "1 mg"},
                      RewriteCase{"zwei komma fünf Milligramm", "2,5 mg"},
                      RewriteCase{"fünf Milligramm pro Kilogramm", "5 mg/kg"},
                      RewriteCase{"fünf  Milligramm pro   Kilogramm", "5 mg/kg"},
                      RewriteCase{"zwanzig Mikrogramm", "20 µg"}, RewriteCase{"3 Gramm", "3 g"},
                      RewriteCase{"5 Liter", "5 l"}, RewriteCase{"5 Milliliter", "5 ml"},
                      RewriteCase{"10 internationale Einheiten", "10 I.E."},
                      RewriteCase{"vier Millimol", "4 mmol"},
                      RewriteCase{"120 Millimeter Quecksilbersäule", "120 mmHg"},
                      RewriteCase{"viele Milligramm", "viele Milligramm"}, RewriteCase{"5 mg", "5 mg"},
                      RewriteCase{"5mg", "5mg"}, RewriteCase{"5 Grammatik", "5 Grammatik"},
                      RewriteCase{"Größe500 Milligramm", "Größe500 Milligramm"},
                      RewriteCase{"ω500 Milligramm", "ω500 Milligramm"},
                      RewriteCase{"500 MILLIGRAMM", "500 mg"}));

INSTANTIATE_TEST_SUITE_P(
    Schedules, GermanMedicalTest,
    ::testing::Values(RewriteCase{"eins minus null minus eins", "1-0-1"}, RewriteCase{"½ – 0 – ½", "½-0-½"},
                      RewriteCase{"1 Strich 0 Strich 1 Strich 0", "1-0-1-0"},
                      RewriteCase{"zwei minus drei", "zwei minus drei"}, RewriteCase{"1,5-0-1", "1,5-0-1"},
                      RewriteCase{"eins null eins", "1-0-1"}, RewriteCase{"eins null eins null", "1-0-1-0"},
                      RewriteCase{"null null halb", "0-0-½"}, RewriteCase{"Ein null ein", "1-0-1"},
                      RewriteCase{"eins zwei drei", "eins zwei drei"}, RewriteCase{"1 0 1", "1 0 1"},
                      RewriteCase{"Ibuprofen 400 Milligramm eins null eins", "Ibuprofen 400 mg 1-0-1"},
                      RewriteCase{"mg 101", "mg 1-0-1"}, RewriteCase{"Tropfen 1010", "Tropfen 1-0-1-0"},
                      RewriteCase{"g 200", "g 2-0-0"}, RewriteCase{"mg 2000,5", "mg 2000,5"},
                      RewriteCase{"mg 104", "mg 104"}, RewriteCase{"mg 1010.5", "mg 1010.5"}));

// A dose is no dosage schedule: digits followed by a unit stay a number.
INSTANTIATE_TEST_SUITE_P(
    DosesBeforeAUnit, GermanMedicalTest,
    ::testing::Values(RewriteCase{"ASS Tabletten 100 mg täglich", "ASS Tabletten 100 mg täglich"},
                      RewriteCase{"ASS Tabletten 100 Milligramm täglich", "ASS Tabletten 100 mg täglich"},
                      RewriteCase{"Tbl. 100 µg", "Tbl. 100 µg"}, RewriteCase{"Tbl. 100 μg", "Tbl. 100 μg"},
                      RewriteCase{"Tabletten 200mg", "Tabletten 200mg"},
                      RewriteCase{"Tropfen 100 ml", "Tropfen 100 ml"},
                      RewriteCase{"Tabletten 100 Stück", "Tabletten 100 Stück"},
                      RewriteCase{"Tabletten 101 morgens", "Tabletten 1-0-1 morgens"},
                      RewriteCase{"Tabletten 101 mgl.", "Tabletten 1-0-1 mgl."}));

// Digits before a dose form or a pack word are a count, not a schedule.
INSTANTIATE_TEST_SUITE_P(
    PackSizesAfterADose, GermanMedicalTest,
    ::testing::Values(RewriteCase{"Ibuprofen 400 mg 100 Tabletten", "Ibuprofen 400 mg 100 Tabletten"},
                      RewriteCase{"Ibuprofen vierhundert Milligramm 100 Tabletten", "Ibuprofen 400 mg 100 Tabletten"},
                      RewriteCase{"Pantoprazol 20 mg 100 Filmtabletten", "Pantoprazol 20 mg 100 Filmtabletten"},
                      RewriteCase{"Omeprazol 20 mg 100 Kapseln", "Omeprazol 20 mg 100 Kapseln"},
                      RewriteCase{"Vitamin D 1000 I.E. 100 Kps.", "Vitamin D 1000 I.E. 100 Kps."},
                      RewriteCase{"Salbutamol 100 µg 200 Hübe", "Salbutamol 100 µg 200 Hübe"},
                      RewriteCase{"Novaminsulfon 500 mg 100 Tbl.", "Novaminsulfon 500 mg 100 Tbl."},
                      RewriteCase{"Metamizol 1 g 100 Ampullen", "Metamizol 1 g 100 Ampullen"},
                      RewriteCase{"Macrogol 13 g 100 Beutel", "Macrogol 13 g 100 Beutel"},
                      RewriteCase{"Paracetamol 500 mg 200 Stk.", "Paracetamol 500 mg 200 Stk."},
                      RewriteCase{"Dexpanthenol 5 ml 300 Augentropfen", "Dexpanthenol 5 ml 300 Augentropfen"},
                      RewriteCase{"Tabletten 101", "Tabletten 1-0-1"},
                      RewriteCase{"Ibuprofen 400 mg 101", "Ibuprofen 400 mg 1-0-1"},
                      RewriteCase{"Ibuprofen 400 mg 101 nach dem Essen", "Ibuprofen 400 mg 1-0-1 nach dem Essen"},
                      RewriteCase{"Tropfen 2020 bei Bedarf", "Tropfen 2-0-2-0 bei Bedarf"}));

// A number spoken in parts converts whole, as the joined word does; number
// words that do not join are two numbers (a count and a dose).
INSTANTIATE_TEST_SUITE_P(
    NumbersSpokenInParts, GermanMedicalTest,
    ::testing::Values(RewriteCase{"fünf hundert Milligramm", "500 mg"},
                      RewriteCase{"zwei tausend Milligramm", "2000 mg"},
                      RewriteCase{"Ibuprofen vier hundert Milligramm eins null eins", "Ibuprofen 400 mg 1-0-1"},
                      RewriteCase{"zwei hundert fünfzig Milligramm", "250 mg"},
                      RewriteCase{"zwei hundert komma fünf Milligramm", "200,5 mg"},
                      RewriteCase{"ein tausend Milligramm", "1000 mg"},
                      RewriteCase{"hundert und fünf Milligramm", "105 mg"},
                      RewriteCase{"drei und zwanzig Milligramm", "23 mg"},
                      RewriteCase{"Blutdruck hundert vierzig zu neunzig", "Blutdruck 140/90 mmHg"},
                      RewriteCase{"RR hundert fünf und achtzig zu hundert", "RR 185/100 mmHg"},
                      RewriteCase{"fünf zehn Milligramm Tabletten", "fünf 10 mg Tabletten"},
                      RewriteCase{"zwei zwanzig Milligramm Tabletten", "zwei 20 mg Tabletten"},
                      RewriteCase{"Aspirin und fünf Milligramm", "Aspirin und 5 mg"},
                      RewriteCase{"zwei hundert drei hundert Milligramm", "zwei hundert drei hundert Milligramm"},
                      RewriteCase{"Einnahme hundert Milligramm", "Einnahme 100 mg"}));

// A dose spoken from its decimal comma has the unspoken leading zero.
INSTANTIATE_TEST_SUITE_P(
    LeadingDecimalComma, GermanMedicalTest,
    ::testing::Values(RewriteCase{"komma fünf Milligramm", "0,5 mg"},
                      RewriteCase{"Lorazepam komma fünf Milligramm", "Lorazepam 0,5 mg"},
                      RewriteCase{"Tavor Komma fünf Milligramm zur Nacht", "Tavor 0,5 mg zur Nacht"},
                      RewriteCase{"gab komma zwei fünf Mikrogramm", "gab 0,25 µg"},
                      RewriteCase{"komma 5 Milligramm", "0,5 mg"},
                      RewriteCase{"null komma fünf Milligramm", "0,5 mg"},
                      RewriteCase{"ein komma fünf Milligramm", "1,5 mg"},
                      RewriteCase{"zwölfe komma fünf Milligramm", "zwölfe komma fünf Milligramm"},
                      RewriteCase{"das Komma fünf Milligramm", "das Komma fünf Milligramm"}));

INSTANTIATE_TEST_SUITE_P(
    BloodPressure, GermanMedicalTest,
    ::testing::Values(RewriteCase{"Blutdruck hundertzwanzig zu achtzig", "Blutdruck 120/80 mmHg"},
                      RewriteCase{"RR von 130/85 mmHg", "RR 130/85 mmHg"},
                      RewriteCase{"rr bei 140 : 90", "rr 140/90 mmHg"},
                      RewriteCase{"Blutdruck hundertzwanzig zu viel", "Blutdruck hundertzwanzig zu viel"}));

INSTANTIATE_TEST_SUITE_P(
    Scores, GermanMedicalTest,
    ::testing::Values(RewriteCase{"GCS fünfzehn", "GCS 15"}, RewriteCase{"mit GCS fünfzehn", "mit GCS 15"},
                      RewriteCase{"Bewusstsein: GCS fünfzehn", "Bewusstsein: GCS 15"},
                      RewriteCase{"NYHA drei", "NYHA 3"}, RewriteCase{"EKG unauffällig", "EKG unauffällig"},
                      RewriteCase{"CT null", "CT null"}, RewriteCase{"Fall zwei", "Fall zwei"},
                      RewriteCase{"Gcs fünfzehn", "Gcs fünfzehn"},
                      RewriteCase{"NYHA GCS fünfzehn", "NYHA GCS 15"},
                      // The article stays an article.
                      RewriteCase{"Im CT eine Raumforderung", "Im CT eine Raumforderung"},
                      RewriteCase{"Im MRT ein Befund", "Im MRT ein Befund"},
                      RewriteCase{"GCS eins", "GCS 1"}));

INSTANTIATE_TEST_SUITE_P(
    Abbreviations, GermanMedicalTest,
    ::testing::Values(RewriteCase{"Zustand nach Appendektomie", "Z. n. Appendektomie"},
                      RewriteCase{"zustand  nach", "Z. n."}, RewriteCase{"Verdacht auf Pneumonie", "V. a. Pneumonie"},
                      RewriteCase{"Zustandnach", "Zustandnach"},
                      RewriteCase{"Der Patient klagt über Kopfschmerzen.", "Der Patient klagt über Kopfschmerzen."},
                      RewriteCase{"", ""}));

TEST(DosageSchedule, NeedsThreeReadableElements) {
  EXPECT_EQ(SpokenDigits::dosageSchedule({"eins", "null", "eins", ""}), "1-0-1");
  EXPECT_EQ(SpokenDigits::dosageSchedule({"halb", "", "0", "½"}), "½-0-½");
  EXPECT_EQ(SpokenDigits::dosageSchedule({"eins", "null", "", ""}), std::nullopt);
  EXPECT_EQ(SpokenDigits::dosageSchedule({"eins", "zehn", "eins", ""}), std::nullopt);
  EXPECT_EQ(SpokenDigits::dosageDigit("EIN"), "1");
  EXPECT_EQ(SpokenDigits::dosageDigit("Halb"), "½");
  EXPECT_EQ(SpokenDigits::dosageDigit("12"), std::nullopt);
}

TEST(MedicalUnits, KeepTheTableOrder) {
  const auto& units = SpokenDigits::medicalUnits();
  ASSERT_EQ(units.size(), 12u);
  EXPECT_EQ(units.front().first, "Milligramm pro Kilogramm");
  EXPECT_EQ(units[1].second, "µg");
  EXPECT_EQ(units.back(), (std::pair<std::string, std::string>{"Millimeter Quecksilbersäule", "mmHg"}));
}

}  // namespace
