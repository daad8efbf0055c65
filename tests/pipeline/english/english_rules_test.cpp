#include "pipeline/english/english_rules.h"

#include <gtest/gtest.h>

namespace talvenor {
namespace {

struct VariantCase {
  const char* input;
  const char* us;
  const char* uk;
};

TEST(EnglishMedicalRules, DosesWithUnits) {
  const VariantCase cases[] = {
      {"five hundred milligrams", "500 mg", "500 mg"},
      {"two point five milligrams", "2.5 mg", "2.5 mg"},
      {"a hundred micrograms", "100 mcg", "100 micrograms"},
      {"one microgram", "1 mcg", "1 microgram"},
      {"0.5 micrograms", "0.5 mcg", "0.5 micrograms"},
      {"ten Milligrams Per Kilogram", "10 mg/kg", "10 mg/kg"},
      {"ten milligrams\n per  kilogram daily", "10 mg/kg daily", "10 mg/kg daily"},
      {"twenty millilitres", "20 mL", "20 mL"},
      {"twenty milliliters", "20 mL", "20 mL"},
      {"1,000 milligrams", "1,000 mg", "1,000 mg"},
      {"x2 grams", "x2 grams", "x2 grams"},
      {"3.5 grams", "3.5 g", "3.5 g"},
      {"five millimol", "5 mmol", "5 mmol"},
      {"seventy kilograms", "70 kg", "70 kg"},
      {"two grammes", "two grammes", "two grammes"},
      {"five milligramsx", "five milligramsx", "five milligramsx"},
      {"some milligrams", "some milligrams", "some milligrams"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(applyEnglishMedicalRules(c.input, EnglishVariant::us), c.us) << c.input;
    EXPECT_EQ(applyEnglishMedicalRules(c.input, EnglishVariant::uk), c.uk) << c.input;
  }
}

TEST(EnglishMedicalRules, BloodPressureAbbreviationNumbersAndDosing) {
  const VariantCase cases[] = {
      {"BP one forty over ninety", "BP 140/90 mmHg", "BP 140/90 mmHg"},
      {"BP was one twenty over eighty", "BP 120/80 mmHg", "BP 120/80 mmHg"},
      {"blood pressure is 120 / 80", "blood pressure 120/80 mmHg", "blood pressure 120/80 mmHg"},
      {"blood pressure of 120/80 mmHg", "blood pressure 120/80 mmHg", "blood pressure 120/80 mmHg"},
      {"Blood Pressure 120 over 80 millimeters of mercury", "Blood Pressure 120/80 mmHg",
       "Blood Pressure 120/80 mmHg"},
      {"BP one forty over", "BP 140 over", "BP 140 over"},
      {"HR seventy two", "HR 72", "HR 72"},
      {"HR 72", "HR 72", "HR 72"},
      {"GCS zero", "GCS zero", "GCS zero"},
      {"Hr seventy", "Hr seventy", "Hr seventy"},
      {"SpO two", "SpO two", "SpO two"},
      {"INR two point five", "INR two point five", "INR two point five"},
      {"p r n", "PRN", "PRN"},
      {"P R N", "PRN", "PRN"},
      {"paracetamol p. r. n.", "paracetamol PRN.", "paracetamol PRN."},
      {"P.R.N.", "P.R.N.", "P.R.N."},
      {"prn", "prn", "prn"},
      {"b i d", "BID", "b i d"},
      {"q h s", "QHS", "q h s"},
      {"t d s", "t d s", "TDS"},
      {"b d and q d s", "b d and q d s", "BD and QDS"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(applyEnglishMedicalRules(c.input, EnglishVariant::us), c.us) << c.input;
    EXPECT_EQ(applyEnglishMedicalRules(c.input, EnglishVariant::uk), c.uk) << c.input;
  }
}

void expectVariants(const VariantCase& c, std::string (*pass)(std::string_view, EnglishVariant)) {
  for (const auto& [variant, expected] : {std::pair{EnglishVariant::us, c.us}, std::pair{EnglishVariant::uk, c.uk}}) {
    const std::string once = pass(c.input, variant);
    EXPECT_EQ(once, expected) << c.input;
    EXPECT_EQ(pass(once, variant), once) << "not a fixed point: " << c.input;
  }
}

// Number words that form no one number are never added up: a count spoken
// before a dose stays as spoken and only the dose is written with digits.
TEST(EnglishMedicalRules, CountWordsBeforeADoseStayAsSpoken) {
  const VariantCase cases[] = {
      {"take two five hundred milligram tablets", "take two 500 mg tablets", "take two 500 mg tablets"},
      {"one ten milligram tablet", "one 10 mg tablet", "one 10 mg tablet"},
      {"two five milligram tablets", "two 5 mg tablets", "two 5 mg tablets"},
      {"three two hundred fifty milligram capsules", "three 250 mg capsules", "three 250 mg capsules"},
      {"take two seventy five milligram tablets", "take two 75 mg tablets", "take two 75 mg tablets"},
      {"inhale two twenty microgram puffs", "inhale two 20 mcg puffs", "inhale two 20 micrograms puffs"},
      {"one twenty-five microgram tablet daily", "one 25 mcg tablet daily", "one 25 micrograms tablet daily"},
      {"four one gram sachets", "four 1 g sachets", "four 1 g sachets"},
      {"two two point five milligram tablets", "two 2.5 mg tablets", "two 2.5 mg tablets"},
      {"take 2 five hundred milligram tablets", "take 2 500 mg tablets", "take 2 500 mg tablets"},
      {"take two 500 milligram tablets", "take two 500 mg tablets", "take two 500 mg tablets"},
      {"one and two milligrams", "one and 2 mg", "one and 2 mg"},
      // One number under English number grammar converts whole.
      {"twenty five milligrams", "25 mg", "25 mg"},
      {"two hundred fifty milligrams", "250 mg", "250 mg"},
      {"twelve hundred milligrams", "1200 mg", "1200 mg"},
      {"twenty-five hundred milligrams", "2500 mg", "2500 mg"},
      {"one thousand two hundred milligrams", "1200 mg", "1200 mg"},
      {"two thousand and five hundred milligrams", "2500 mg", "2500 mg"},
      {"one hundred and five milligrams", "105 mg", "105 mg"},
      {"a thousand milligrams", "1000 mg", "1000 mg"},
      {"seventy five kilograms", "75 kg", "75 kg"},
  };
  for (const auto& c : cases) expectVariants(c, applyEnglishMedicalRules);
}

// A dose spoken from its decimal point has the leading zero nobody says;
// after a determiner "point" is a noun and the number after it is whole.
TEST(EnglishMedicalRules, LeadingDecimalPoint) {
  const VariantCase cases[] = {
      {"point five milligrams", "0.5 mg", "0.5 mg"},
      {"give point two five micrograms", "give 0.25 mcg", "give 0.25 micrograms"},
      {"Point five milligrams IM", "0.5 mg IM", "0.5 mg IM"},
      {"adrenaline point 5 milligrams", "adrenaline 0.5 mg", "adrenaline 0.5 mg"},
      {"point oh five grams", "0.05 g", "0.05 g"},
      {"increase to point seven five milligrams per kilogram", "increase to 0.75 mg/kg", "increase to 0.75 mg/kg"},
      {"zero point five milligrams", "0.5 mg", "0.5 mg"},
      {"one point five milligrams", "1.5 mg", "1.5 mg"},
      {"at this point five milligrams were given", "at this point 5 mg were given",
       "at this point 5 mg were given"},
      {"from that point two grams daily", "from that point 2 g daily", "from that point 2 g daily"},
      {"at which point ten millilitres", "at which point 10 mL", "at which point 10 mL"},
      {"the point is five milligrams", "the point is 5 mg", "the point is 5 mg"},
      {"nought point five milligrams", "0.5 mg", "0.5 mg"},
      {"2 point five milligrams", "2 point 5 mg", "2 point 5 mg"},
      {"take 2 point five milligrams", "take 2 point 5 mg", "take 2 point 5 mg"},
      {"twenty point five milligrams", "20.5 mg", "20.5 mg"},
      {"Dose of oh point two five milligrams", "Dose of 0.25 mg", "Dose of 0.25 mg"},
  };
  for (const auto& c : cases) expectVariants(c, applyEnglishMedicalRules);
}

// Two numbers joined by "and" are two numbers, never one: a range or a
// list keeps its first number as spoken, an abbreviation its own number.
TEST(EnglishMedicalRules, NumbersJoinedByAndAreNotAddedUp) {
  const VariantCase cases[] = {
      {"between five and ten milligrams", "between five and 10 mg", "between five and 10 mg"},
      {"GCS fifteen and two units of blood", "GCS 15 and two units of blood", "GCS 15 and two units of blood"},
      {"NYHA two and three", "NYHA 2 and three", "NYHA 2 and three"},
      {"HR one hundred and ten", "HR 110", "HR 110"},
      {"HR one ten", "HR 110", "HR 110"},
      {"CRP two thousand and five", "CRP 2005", "CRP 2005"},
  };
  for (const auto& c : cases) expectVariants(c, applyEnglishMedicalRules);
}

// A full stop after spoken dosing letters that ends the sentence stays.
TEST(EnglishMedicalRules, DosingAbbreviationKeepsTheSentencesFullStop) {
  const VariantCase cases[] = {
      {"Start paracetamol five hundred milligrams b d. Then review.",
       "Start paracetamol 500 mg b d. Then review.", "Start paracetamol 500 mg BD. Then review."},
      {"Amoxicillin five hundred milligrams b i d. Review in a week.",
       "Amoxicillin 500 mg BID. Review in a week.", "Amoxicillin 500 mg b i d. Review in a week."},
      {"Give it t d s.", "Give it t d s.", "Give it TDS."},
      {"Give it q. d. s.\nNext", "Give it q. d. s.\nNext", "Give it QDS.\nNext"},
      {"ibuprofen p r n.", "ibuprofen PRN.", "ibuprofen PRN."},
      {"morphine p. r. n. for pain", "morphine PRN for pain", "morphine PRN for pain"},
      {"take b. i. d., then stop", "take BID, then stop", "take b. i. d., then stop"},
      {"(p. r. n.) only", "(PRN) only", "(PRN) only"},
      {"p r n and q h s", "PRN and QHS", "PRN and q h s"},
  };
  for (const auto& c : cases) expectVariants(c, applyEnglishMedicalRules);
}

TEST(EnglishMedicalRules, DoseUnitReplacementNeedsAKnownUnitAndNumber) {
  EXPECT_EQ(doseUnitReplacement({"", "five", "MILLIGRAMS"}, EnglishVariant::us), "5 mg");
  EXPECT_EQ(doseUnitReplacement({"", "five", "furlongs"}, EnglishVariant::us), std::nullopt);
  EXPECT_EQ(doseUnitReplacement({"", "point five", "grams"}, EnglishVariant::us), std::nullopt);
  EXPECT_EQ(englishDoseUnits().size(), 19u);
  EXPECT_EQ(dosingAbbreviations(EnglishVariant::uk).front().second, "PRN");
  EXPECT_EQ(dosingAbbreviations(EnglishVariant::us).size(), 5u);
  EXPECT_EQ(dosingAbbreviations(EnglishVariant::uk).size(), 4u);
}

TEST(EnglishLegalRules, BritishCitationsAndPounds) {
  const std::pair<const char*, const char*> cases[] = {
      {"twenty twenty three UKSC forty five", "[2023] UKSC 45"},
      {"2019 e w c a civ 1234", "[2019] EWCA Civ 1234"},
      {"[2019] EWCA Crim 12", "[2019] EWCA Crim 12"},
      {"two thousand and one UKHL twenty", "[2001] UKHL 20"},
      {"1985 UKHL 3", "1985 UKHL 3"},
      {"2100 UKSC 3", "2100 UKSC 3"},
      {"see 2020 EWHC 1.5", "see 2020 EWHC 1.5"},
      {"twelve hundred pounds", "£1,200"},
      {"2.50 pounds sterling", "£2.50"},
      {"five hundred thousand GBP", "£500,000"},
      {"999 pounds", "£999"},
      {"fifty percent", "50%"},
      {"2.5 per cent", "2.5%"},
      {"twelve hundred fifty dollars", "twelve hundred fifty dollars"},
      {"42 USC section 1983", "42 USC section 1983"},
      {"rule twelve b six", "rule twelve b six"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(applyEnglishLegalRules(input, EnglishVariant::uk), expected) << input;
  }
}

TEST(EnglishLegalRules, AmericanCitationsAndDollars) {
  const std::pair<const char*, const char*> cases[] = {
      {"forty two USC section nineteen eighty three", "42 U.S.C. § 1983"},
      {"29 CFR sections 1910 and following", "29 C.F.R. §§ 1910 et seq."},
      {"15 U.S.C. § 78 et seq.", "15 U.S.C. §§ 78 et seq."},
      {"15 U.S.C. §§ 78", "15 U.S.C. §§ 78"},
      {"15 USC section 78j", "15 USC section 78j"},
      {"rule twelve b six", "rule 12(b)(6)"},
      {"Rule 12b6", "Rule 12(b)(6)"},
      {"Rule 12B6", "Rule 12(b)(6)"},
      {"Rule 56", "Rule 56"},
      {"Rule 12(b)(6)", "Rule 12(b)(6)"},
      {"rule five a", "rule five a"},
      {"twelve hundred fifty dollars", "$1,250"},
      {"1,250 dollars", "$1,250"},
      {"5 USD", "$5"},
      {"a thousand dollars", "$1,000"},
      {"12percent", "12%"},
      {"twenty twenty three UKSC forty five", "twenty twenty three UKSC forty five"},
      {"twelve hundred pounds", "twelve hundred pounds"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(applyEnglishLegalRules(input, EnglishVariant::us), expected) << input;
  }
}

// As with doses, a count before an amount or a percentage is no part of it,
// and a percentage may start with its decimal point.
TEST(EnglishLegalRules, CountWordsAndLeadingPointsBeforeAmounts) {
  const VariantCase cases[] = {
      {"three twenty dollar bills", "three $20 bills", "three twenty dollar bills"},
      {"two fifty pound notes", "two fifty pound notes", "two £50 notes"},
      {"two five hundred dollar checks", "two $500 checks", "two five hundred dollar checks"},
      {"five hundred thousand dollars", "$500,000", "five hundred thousand dollars"},
      {"twelve hundred fifty pounds", "twelve hundred fifty pounds", "£1,250"},
      {"a rate of point five percent", "a rate of 0.5%", "a rate of 0.5%"},
      {"point two five per cent", "0.25%", "0.25%"},
      {"at this point five percent agreed", "at this point 5% agreed", "at this point 5% agreed"},
      {"ninety nine point nine percent", "99.9%", "99.9%"},
      {"between five and ten percent", "between five and 10%", "between five and 10%"},
      {"between fifty and sixty dollars", "between fifty and $60", "between fifty and sixty dollars"},
      {"nought point five per cent", "0.5%", "0.5%"},
      {"3 point five percent", "3 point 5%", "3 point 5%"},
  };
  for (const auto& c : cases) expectVariants(c, applyEnglishLegalRules);
}

// Two numbers across "and" stay two; one number spoken in parts converts whole.
TEST(EnglishRules, RangesAcrossAndKeepTheirFirstNumber) {
  const VariantCase medical[] = {
      {"prednisolone between five and twenty milligrams daily", "prednisolone between five and 20 mg daily",
       "prednisolone between five and 20 mg daily"},
      {"metoprolol twenty five milligrams", "metoprolol 25 mg", "metoprolol 25 mg"},
      {"heparin one hundred and five milligrams", "heparin 105 mg", "heparin 105 mg"},
  };
  for (const auto& c : medical) expectVariants(c, applyEnglishMedicalRules);
  const VariantCase legal[] = {
      {"a fee between ten and twenty percent", "a fee between ten and 20%", "a fee between ten and 20%"},
      {"twenty five percent", "25%", "25%"},
  };
  for (const auto& c : legal) expectVariants(c, applyEnglishLegalRules);
}

// Millions convert with the rest of the amount, or the whole stays as
// spoken: never "one million $200,000".
TEST(EnglishLegalRules, MillionsConvertWholeOrNotAtAll) {
  const VariantCase cases[] = {
      {"one million two hundred thousand dollars", "$1,200,000", "one million two hundred thousand dollars"},
      {"two million three hundred fifty thousand dollars", "$2,350,000",
       "two million three hundred fifty thousand dollars"},
      {"a million and fifty thousand pounds", "a million and fifty thousand pounds", "£1,050,000"},
      {"three million 250,000 pounds sterling", "three million 250,000 pounds sterling", "£3,250,000"},
      {"two million dollars", "two million dollars", "two million dollars"},
      {"one point five million two hundred thousand dollars", "one point five million two hundred thousand dollars",
       "one point five million two hundred thousand dollars"},
      {"thousand million two hundred thousand pounds", "thousand million two hundred thousand pounds",
       "thousand million two hundred thousand pounds"},
      {"two hundred thousand dollars", "$200,000", "two hundred thousand dollars"},
  };
  for (const auto& c : cases) expectVariants(c, applyEnglishLegalRules);
}

// A word that only begins like a number word is no number.
TEST(EnglishRules, WordsThatBeginLikeNumbersAreNoNumbers) {
  const VariantCase medical[] = {
      {"Tenormin fifty milligrams", "Tenormin 50 mg", "Tenormin 50 mg"},
      {"often two grams", "often 2 g", "often 2 g"},
      {"Oneplus milligrams", "Oneplus milligrams", "Oneplus milligrams"},
      {"tenfold milligrams", "tenfold milligrams", "tenfold milligrams"},
  };
  for (const auto& c : medical) expectVariants(c, applyEnglishMedicalRules);
}

TEST(EnglishLegalRules, GroupThousands) {
  const std::pair<const char*, const char*> cases[] = {
      {"1250", "1,250"}, {"999", "999"},     {"1000000", "1,000,000"}, {"2.50", "2.50"},
      {"1,250", "1,250"}, {"12a4", "12a4"}, {"99999999999999999999", "99999999999999999999"},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(englishGroupThousands(input), expected) << input;
  }
}

TEST(EnglishRules, RuleKeysChooseThePasses) {
  const std::string text = "the fifth of March give five hundred milligrams and pay fifty dollars";
  EXPECT_EQ(applyEnglishRules(text, {}, EnglishVariant::us), text);
  EXPECT_EQ(applyEnglishRules(text, {"formal"}, EnglishVariant::us), text);
  EXPECT_EQ(applyEnglishRules(text, {"legal"}, EnglishVariant::us),
            "March 5 give five hundred milligrams and pay $50");
  EXPECT_EQ(applyEnglishRules(text, {"medical"}, EnglishVariant::us),
            "March 5 give 500 mg and pay fifty dollars");
  EXPECT_EQ(applyEnglishRules(text, {"medical", "legal"}, EnglishVariant::uk),
            "5 March give 500 mg and pay fifty dollars");
  EXPECT_EQ(applyEnglishRules(text, {"medical", "legal"}, EnglishVariant::us), "March 5 give 500 mg and pay $50");
}

}  // namespace
}  // namespace talvenor
