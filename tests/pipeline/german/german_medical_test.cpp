/*
 * Feeds German text to SpokenDigits::germanMedical and compares the whole returned string with the
 * written medical form. Rows of input and expected text are grouped by topic, and the two
 * parameterised tests of GermanMedicalTest run over each of its rows: one checks the result, the
 * other sends that result through the pass again. A second fixture does both with a list of drug
 * names, which changes how a leading "komma" is read. Rows whose output equals their input mark
 * the places where a rule has to hold back. The last two tests call the schedule helpers and the
 * unit table directly.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "pipeline/german/german_rules.h"

namespace {

using namespace talvenor;

// One row: the text as spoken and the text expected back. Both pointers refer to string literals,
// which live as long as the program, so googletest can copy rows into its generators without
// owning any text. The anonymous namespace matters here, because german_numbers_test.cpp has a
// type of the same name and the two must stay separate when linked into one test binary.
struct RewriteCase {
  const char* input;
  const char* output;
};

// googletest finds this overload through the namespace of RewriteCase, so it has to stay beside
// the type. Without it a failing row would be shown as the raw bytes of two pointers. The quotes
// keep an empty input and spaces at either end visible.
void PrintTo(const RewriteCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }

// Holds no state, since the pass is a static call that needs nothing but its text. Any suite
// instantiated for this class runs through both tests below, so a new row must have an output that
// is right and also stable when it is read again.
class GermanMedicalTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(GermanMedicalTest, WritesTheMedicalForm) {
  EXPECT_EQ(SpokenDigits::germanMedical(GetParam().input), GetParam().output);
}

// Running the pass again over its own output changes nothing (the pipeline
// applies the rules to the transcript and again to the fallback text).
TEST_P(GermanMedicalTest, ItsOutputIsAFixedPoint) {
  // Starts from the input and not from the expected text, so the second pass sees what the first
  // one really produced, even for a row whose expected text does not match. For "fünf Milligramm
  // pro Kilogramm" the second pass reads "5 mg/kg" and must leave it alone.
  const std::string once = SpokenDigits::germanMedical(GetParam().input);
  EXPECT_EQ(SpokenDigits::germanMedical(once), once);
}

// A number, in words or digits, followed by a unit name becomes digits and a symbol. The longest
// unit name has to win: taking "Milligramm" first would turn "fünf Milligramm pro Kilogramm" into
// "5 mg pro Kilogramm". A unit must end at a word end, so "5 Grammatik" does not become "5 g". A
// number must not start inside a word, which also holds for letters outside ASCII, as in
// "Größe500" and "ω500". "viele" is no number, so its unit stays spelled out. Case and the count
// of spaces between the words make no difference.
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

// With a spoken or typed separator, three or four elements make a schedule; two do not, so "zwei
// minus drei" stays. Without a separator, number words join when a zero is among them, as in "eins
// null eins", while "eins zwei drei" and the typed "1 0 1" stay. A closed digit run is split after
// a unit or dose form: "mg 101" gives "1-0-1" and "g 200" gives "2-0-0". "mg 104" is kept as a
// number. Decimals also block the split, so neither "2000,5" nor "1010.5" is cut at its separator.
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

// A dose spoken from its decimal comma has the unspoken leading zero at
// the start of the text; after a word that is no known drug name the comma
// may be the sentence's, so the dose stays as spoken (see DrugNames below).
INSTANTIATE_TEST_SUITE_P(
    LeadingDecimalComma, GermanMedicalTest,
    ::testing::Values(RewriteCase{"komma fünf Milligramm", "0,5 mg"},
                      RewriteCase{"Lorazepam komma fünf Milligramm", "Lorazepam komma fünf Milligramm"},
                      RewriteCase{"Tavor Komma fünf Milligramm zur Nacht", "Tavor Komma fünf Milligramm zur Nacht"},
                      RewriteCase{"gab komma zwei fünf Mikrogramm", "gab komma zwei fünf Mikrogramm"},
                      RewriteCase{"komma 5 Milligramm", "0,5 mg"},
                      RewriteCase{"null komma fünf Milligramm", "0,5 mg"},
                      RewriteCase{"ein komma fünf Milligramm", "1,5 mg"},
                      RewriteCase{"zwölfe komma fünf Milligramm", "zwölfe komma fünf Milligramm"},
                      RewriteCase{"das Komma fünf Milligramm", "das Komma fünf Milligramm"}));

// A reading needs its keyword and a number on both sides of "zu", a slash or a colon. In
// "Blutdruck hundertzwanzig zu viel" the second number is missing, so even the first stays in
// words. The linking words "von" and "bei" are dropped, and the keyword keeps its case, as "rr"
// shows. The unit is added when absent and not doubled when present, which is also what makes "RR
// 130/85 mmHg" stable on a second pass.
INSTANTIATE_TEST_SUITE_P(
    BloodPressure, GermanMedicalTest,
    ::testing::Values(RewriteCase{"Blutdruck hundertzwanzig zu achtzig", "Blutdruck 120/80 mmHg"},
                      RewriteCase{"RR von 130/85 mmHg", "RR 130/85 mmHg"},
                      RewriteCase{"rr bei 140 : 90", "rr 140/90 mmHg"},
                      RewriteCase{"Blutdruck hundertzwanzig zu viel", "Blutdruck hundertzwanzig zu viel"}));

// A number word directly after an abbreviation in capitals becomes digits. The capitals are
// required: "Gcs fünfzehn" and "Fall zwei" stay as they are. After two abbreviations in a row, as
// in "NYHA GCS fünfzehn", the number still converts. "eins" counts as a number but "ein" and
// "eine" do not, because in "Im CT eine Raumforderung" a digit would break the sentence. A bare
// "null" stays too, so "CT null" is unchanged, although "PCT null Komma fünf" in
// ValuesWithDecimals becomes "PCT 0,5".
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

// The phrases match in any case and with any run of spaces, yet the result has one fixed spelling:
// "zustand  nach" gives "Z. n." with a capital. The space itself is required, so "Zustandnach"
// stays. The last two rows cover text with nothing to convert, including umlauts that must come
// back unchanged, and the empty string, which gives an empty string.
INSTANTIATE_TEST_SUITE_P(
    Abbreviations, GermanMedicalTest,
    ::testing::Values(RewriteCase{"Zustand nach Appendektomie", "Z. n. Appendektomie"},
                      RewriteCase{"zustand  nach", "Z. n."}, RewriteCase{"Verdacht auf Pneumonie", "V. a. Pneumonie"},
                      RewriteCase{"Zustandnach", "Zustandnach"},
                      RewriteCase{"Der Patient klagt über Kopfschmerzen.", "Der Patient klagt über Kopfschmerzen."},
                      RewriteCase{"", ""}));

// Two numbers across "und" stay two where the clause makes them a range or
// a list; without such a word the number spoken in parts converts whole.
INSTANTIATE_TEST_SUITE_P(
    RangesAndListsAcrossUnd, GermanMedicalTest,
    ::testing::Values(
        RewriteCase{"Prednisolon zwischen fünf und zwanzig Milligramm täglich",
                    "Prednisolon zwischen fünf und 20 mg täglich"},
        RewriteCase{"Metoprolol zwischen zwei und vierzig Milligramm", "Metoprolol zwischen zwei und 40 mg"},
        RewriteCase{"Steigerung von fünf und zwanzig Milligramm bis zur Zieldosis",
                    "Steigerung von fünf und 20 mg bis zur Zieldosis"},
        RewriteCase{"Ramipril zwei und zwanzig Milligramm sowie Torasemid", "Ramipril zwei und 20 mg sowie Torasemid"},
        RewriteCase{"Insulin acht oder sechs und zwanzig internationale Einheiten",
                    "Insulin acht oder sechs und 20 I.E."},
        RewriteCase{"Prednisolon drei, fünf und zwanzig Milligramm", "Prednisolon drei, fünf und 20 mg"},
        RewriteCase{"Amlodipin fünf Milligramm und Candesartan acht und zwanzig Milligramm",
                    "Amlodipin 5 mg und Candesartan acht und 20 mg"},
        // Nothing makes a range: one number.
        RewriteCase{"Prednisolon fünf und zwanzig Milligramm täglich", "Prednisolon 25 mg täglich"},
        RewriteCase{"Prednisolon fünfundzwanzig Milligramm täglich", "Prednisolon 25 mg täglich"},
        RewriteCase{"zwischen fünfundzwanzig und dreißig Milligramm", "zwischen fünfundzwanzig und 30 mg"},
        RewriteCase{"Dosis zwischen 5 und 20 Milligramm", "Dosis zwischen 5 und 20 mg"},
        RewriteCase{"Furosemid vier und vierzig Milligramm, danach Kalium", "Furosemid 44 mg, danach Kalium"},
        RewriteCase{"Enoxaparin vom ersten Tag an vier und vierzig Milligramm bis zur Entlassung",
                    "Enoxaparin vom ersten Tag an 44 mg bis zur Entlassung"},
        RewriteCase{"Dosis von fünf und zwanzig bis vierzig Milligramm", "Dosis von fünf und zwanzig bis 40 mg"}));

// A spoken comma after a reading, or after a word that is no drug name, is
// the sentence's comma: never a decimal comma that shrinks the next dose.
INSTANTIATE_TEST_SUITE_P(
    SpokenCommaBeforeADose, GermanMedicalTest,
    ::testing::Values(
        RewriteCase{"Blutdruck hundertzwanzig zu achtzig Komma fünf Milligramm Amlodipin ab morgen.",
                    "Blutdruck 120/80 mmHg, 5 mg Amlodipin ab morgen."},
        RewriteCase{"RR hundertvierzig zu neunzig Komma zehn Milligramm Ramipril",
                    "RR 140/90 mmHg, 10 mg Ramipril"},
        RewriteCase{"Blutdruck 130 zu 85 Komma 2,5 Milligramm Bisoprolol", "Blutdruck 130/85 mmHg, 2,5 mg Bisoprolol"},
        RewriteCase{"RR hundert fünfzig zu neunzig komma Puls achtzig", "RR 150/90 mmHg, Puls achtzig"},
        RewriteCase{"Blutdruck 120 zu 80,5", "Blutdruck 120 zu 80,5"},
        RewriteCase{"Prednisolon dreißig Milligramm in der ersten Woche Komma zehn Milligramm in der zweiten Woche",
                    "Prednisolon 30 mg in der ersten Woche Komma zehn Milligramm in der zweiten Woche"},
        RewriteCase{"Haloperidol fünf Milligramm Komma fünf Milligramm zur Nacht",
                    "Haloperidol 5 mg Komma fünf Milligramm zur Nacht"},
        RewriteCase{"Ibuprofen vierhundert Milligramm morgens Komma sechshundert Milligramm abends",
                    "Ibuprofen 400 mg morgens Komma sechshundert Milligramm abends"},
        RewriteCase{"Heparin 5000 internationale Einheiten Komma 2 Milliliter", "Heparin 5000 I.E. Komma 2 Milliliter"},
        // What converts today still does.
        RewriteCase{"Bisoprolol zwei Komma fünf Milligramm morgens.", "Bisoprolol 2,5 mg morgens."},
        RewriteCase{"Komma fünf Milligramm Lorazepam zur Nacht", "0,5 mg Lorazepam zur Nacht"},
        RewriteCase{"Blutdruck hundertzwanzig zu achtzig, Puls neunzig", "Blutdruck 120/80 mmHg, Puls neunzig"}));

// A value with decimals is written whole or not at all.
INSTANTIATE_TEST_SUITE_P(
    ValuesWithDecimals, GermanMedicalTest,
    ::testing::Values(
        RewriteCase{"Im Labor CRP zwölf Komma vier, Leukozyten elf Komma zwei.", "Im Labor CRP 12,4, Leukozyten 11,2."},
        RewriteCase{"Kalium vier Komma zwei, Natrium hundertvierzig.", "Kalium 4,2, Natrium hundertvierzig."},
        RewriteCase{"Hämoglobin neun Komma acht und Kreatinin eins Komma drei", "Hämoglobin 9,8 und Kreatinin 1,3"},
        RewriteCase{"pH sieben Komma drei fünf", "pH 7,35"},
        RewriteCase{"CRP 12 Komma vier mg/dl", "CRP 12,4 mg/dl"},
        RewriteCase{"PCT null Komma fünf", "PCT 0,5"},
        // "Komma" before a count may be the sentence's comma: all stays as spoken.
        RewriteCase{"NYHA drei Komma zwei Wochen später Kontrolle", "NYHA drei Komma zwei Wochen später Kontrolle"},
        RewriteCase{"Leukozyten elf Komma zwei Tage später normal", "Leukozyten elf Komma zwei Tage später normal"},
        // A comma that no number follows ends a whole value.
        RewriteCase{"GCS fünfzehn Komma Pupillen isokor", "GCS 15 Komma Pupillen isokor"},
        RewriteCase{"CRP zwölf", "CRP 12"}, RewriteCase{"Leukozyten elf", "Leukozyten elf"}));

// A word that only begins like a number word is no number.
INSTANTIATE_TEST_SUITE_P(
    WordsThatBeginLikeNumbers, GermanMedicalTest,
    ::testing::Values(RewriteCase{"Einmalgabe fünf Milligramm", "Einmalgabe 5 mg"},
                      RewriteCase{"Achtung zwei Milligramm pro Kilogramm", "Achtung 2 mg/kg"},
                      RewriteCase{"zwei Zehntel Milligramm", "zwei Zehntel Milligramm"},
                      RewriteCase{"Dreieck zehn Millimeter", "Dreieck zehn Millimeter"},
                      RewriteCase{"EKG Achtung", "EKG Achtung"}, RewriteCase{"CT Dreieck", "CT Dreieck"},
                      RewriteCase{"Elfmeter drei Gramm", "Elfmeter 3 g"}));

// Same shape as RewriteCase, but meant for the fixture that hands a name list to the pass. The
// separate type keeps the two groups of rows from being mixed: a RewriteCase row expects the
// result without names, where the same input can give a different text.
struct NamedCase {
  const char* input;
  const char* output;
};

// NamedCase is a type of its own, so the overload for RewriteCase does not cover it and googletest
// needs this one to show the input of a failing row.
void PrintTo(const NamedCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }

// A leading "komma" is a decimal comma right after a drug name (the
// dictionary's or a word pack's term), before one digit word or digit words
// spoken one by one.
class GermanMedicalDrugNamesTest : public ::testing::TestWithParam<NamedCase> {
 protected:
  // Each entry tests a different difficulty. "EinsAlpha" begins with a number word and must still
  // be taken as a name, and "Vitamin D" consists of two words, so looking at the last word alone
  // would not find it. The row with "lorazepam" shows that names match in any case. googletest
  // builds a new fixture object for each test, so the list is never shared between rows.
  const std::vector<std::string> names_ = {"Lorazepam", "Tavor", "EinsAlpha", "Vitamin D"};
};

// Does the work of both GermanMedicalTest tests in one body, because the first result is needed
// for the comparison and as the input of the second pass.
TEST_P(GermanMedicalDrugNamesTest, WritesTheDoseAfterADrugName) {
  // The second argument is what sets this apart from the LeadingDecimalComma suite: without names,
  // "Lorazepam komma fünf Milligramm" stays as spoken there, and with them it becomes "Lorazepam
  // 0,5 mg".
  const std::string once = SpokenDigits::germanMedical(GetParam().input, names_);
  EXPECT_EQ(once, GetParam().output);
  // The second pass gets the same names. With a different list it would run under other rules and
  // would not show that this setting is stable.
  EXPECT_EQ(SpokenDigits::germanMedical(once, names_), once);
}

// The digits after the comma are set side by side behind a zero: "komma zwei fünf" gives "0,25".
// The joined word "fünfundzwanzig" stands for the same two digits but stays in words, since one
// word of that size may be a new dose after a pause. In "Lorazepam zwei Komma fünf Milligramm" the
// number before the comma supplies the whole part, giving "2,5", so no zero is put in.
INSTANTIATE_TEST_SUITE_P(
    DrugNames, GermanMedicalDrugNamesTest,
    ::testing::Values(NamedCase{"Lorazepam komma fünf Milligramm", "Lorazepam 0,5 mg"},
                      NamedCase{"Tavor Komma fünf Milligramm zur Nacht", "Tavor 0,5 mg zur Nacht"},
                      NamedCase{"lorazepam komma zwei fünf Milligramm", "lorazepam 0,25 mg"},
                      NamedCase{"EinsAlpha komma fünf Mikrogramm", "EinsAlpha 0,5 µg"},
                      NamedCase{"Vitamin D komma 5 Milligramm", "Vitamin D 0,5 mg"},
                      // Not one digit: ten or twenty-five may follow a comma of the sentence.
                      NamedCase{"Lorazepam komma zehn Milligramm", "Lorazepam komma zehn Milligramm"},
                      NamedCase{"Tavor komma fünfundzwanzig Milligramm", "Tavor komma fünfundzwanzig Milligramm"},
                      // No drug name before it.
                      NamedCase{"in der Woche Komma fünf Milligramm", "in der Woche Komma fünf Milligramm"},
                      NamedCase{"Lorazepam zwei Komma fünf Milligramm", "Lorazepam 2,5 mg"}));

// The schedule is built from four slots. Empty ones are skipped wherever they stand, so {"halb",
// "", "0", "½"} closes up to "½-0-½" and does not leave a gap or a zero in the second place.
TEST(DosageSchedule, NeedsThreeReadableElements) {
  EXPECT_EQ(SpokenDigits::dosageSchedule({"eins", "null", "eins", ""}), "1-0-1");
  EXPECT_EQ(SpokenDigits::dosageSchedule({"halb", "", "0", "½"}), "½-0-½");
  // Two filled slots are too few; the result is no value at all instead of a shortened "1-0".
  EXPECT_EQ(SpokenDigits::dosageSchedule({"eins", "null", "", ""}), std::nullopt);
  // "zehn" is a number word but not a schedule element, which leaves two readable elements out of
  // three.
  EXPECT_EQ(SpokenDigits::dosageSchedule({"eins", "zehn", "eins", ""}), std::nullopt);
  // An element is read in any case and comes back in its written form. It is a single sign, so
  // "12" is refused and not cut into "1" and "2".
  EXPECT_EQ(SpokenDigits::dosageDigit("EIN"), "1");
  EXPECT_EQ(SpokenDigits::dosageDigit("Halb"), "½");
  EXPECT_EQ(SpokenDigits::dosageDigit("12"), std::nullopt);
}

// Checks the table by its size, its two ends and one entry near the front. The compound name comes
// first, and its text begins with the name of another unit, so a search that met "Milligramm"
// earlier would stop too soon.
TEST(MedicalUnits, KeepTheTableOrder) {
  const auto& units = SpokenDigits::medicalUnits();
  // ASSERT and not EXPECT: a wrong size ends the test here, before front(), the index and back()
  // are used on a table that may be too short for them.
  ASSERT_EQ(units.size(), 12u);
  EXPECT_EQ(units.front().first, "Milligramm pro Kilogramm");
  // The comparison goes byte by byte, so the micro sign must be the same character as in the
  // table. The Greek letter mu looks alike but is encoded differently; the DosesBeforeAUnit suite
  // has a row for each.
  EXPECT_EQ(units[1].second, "µg");
  // The parentheses around the pair are needed, because the preprocessor would otherwise split the
  // macro arguments at the commas inside the angle brackets and braces.
  EXPECT_EQ(units.back(), (std::pair<std::string, std::string>{"Millimeter Quecksilbersäule", "mmHg"}));
}

}  // namespace
