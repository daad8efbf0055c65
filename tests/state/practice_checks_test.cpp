// The practice checks of the guided tour, in both languages.
#include <gtest/gtest.h>

#include "state/practice_checks.h"

namespace talvenor::testing {
namespace {

struct PracticeCase {
  const char* id;
  const char* text;
  PracticeLanguage language;
  bool command;
  bool handsFree;
  bool passes;
};

DictationEvent eventOf(const PracticeCase& c) {
  return DictationEvent{Uuid::random(), {}, c.text, c.text, c.handsFree, c.command};
}

constexpr auto de = PracticeLanguage::de;
constexpr auto en = PracticeLanguage::en;

TEST(PracticeChecks, CasesOfBothLanguages) {
  const PracticeCase cases[] = {
      // A blank text fails everything.
      {"basic", " \n\t ", de, false, false, false},
      {"command", "\n\n", en, true, false, false},
      {"basic", "Hallo.", de, false, true, true},
      {"basic", "Hallo.", de, true, false, false},
      // "um 6" is German for "at six"; in English "um" is a filler.
      {"cleanup", "Wir treffen uns um 6 Uhr.", de, false, false, true},
      {"cleanup", "We meet um at 6.", en, false, false, false},
      {"cleanup", "Äh, wir treffen uns um 6 Uhr.", de, false, false, false},
      {"cleanup", "Meet at 6 or 5.", en, false, false, false},
      {"cleanup", "Meet at 6.", en, true, false, false},
      {"list", "1. Brot\n2. Milch", de, false, false, true},
      {"list", "1. Brot", de, false, false, false},
      {"handsFree", "Hallo.", de, false, true, true},
      {"handsFree", "Hallo.", de, false, false, false},
      {"command", "Anders.", de, true, false, true},
      // English professional cases.
      {"medical.dosage", "Metoprolol 50 mg twice daily.", en, false, false, true},
      {"medical.dosage", "Metoprolol 50mg twice daily.", en, false, false, false},
      {"medical.dosage", "Metoprolol 50 mg twice daily.", en, true, false, false},
      {"medical.pressure", "Blood pressure 140/90 mmHg.", en, false, false, true},
      {"medical.abbrev", "Levothyroxine 100 mcg PRN.", en, false, false, true},
      {"medical.abbrev", "Levothyroxine 100 micrograms as needed.", en, false, false, false},
      {"medical.correction", "Give 10 mg at night.", en, false, false, true},
      {"medical.correction", "Give 15 mg, sorry, 10 mg.", en, false, false, false},
      {"medical.correction", "Sorry: give 10 mg.", en, false, false, false},
      {"medical.headings", "Findings: none. Plan: review.", en, false, false, true},
      {"legal.section", "A claim under 42 U.S.C. \u00A7 1983.", en, false, false, true},
      {"legal.section", "As held in [2024] UKSC 12.", en, false, false, true},
      {"legal.fileNumber", "Filed on 13 October.", en, false, false, true},
      {"legal.amount", "Damages of \u00A310,000 at 8% interest.", en, false, false, true},
      {"legal.amount", "Damages of $12,500 at 8 % interest.", en, false, false, false},
      {"legal.correction", "The hearing is on November 12.", en, false, false, true},
      {"legal.correction", "The hearing is on November 10, no, November 12.", en, false, false, false},
      {"legal.headings", "Facts: none. Conclusion: dismissed.", en, false, false, true},
      // German professional cases.
      {"medical.dosage", "Ramipril 50 mg 1-0-1.", de, false, false, true},
      {"medical.dosage", "Ramipril 50 mg morgens und abends.", de, false, false, false},
      {"medical.pressure", "RR 140/90 mmHg.", de, false, false, true},
      {"medical.abbrev", "Z. n. Appendektomie, V. a. Gastritis.", de, false, false, true},
      {"medical.correction", "Ramipril 10 mg.", de, false, false, true},
      {"medical.correction", "Ramipril 5 mg, nein, 10 mg.", de, false, false, false},
      {"medical.correction", "Nein, Ramipril 10 mg.", de, false, false, false},
      {"medical.headings", "Befund: unauffällig. Procedere: Kontrolle.", de, false, false, true},
      {"legal.section", "Anspruch aus \u00A7 823 Abs. 1 BGB.", de, false, false, true},
      {"legal.fileNumber", "Az. 1 BvR 12/24", de, false, false, true},
      {"legal.fileNumber", "Az. 1 BvR 12 / 24", de, false, false, false},
      {"legal.amount", "Schaden von 12.500 Euro zuzüglich 19 % Umsatzsteuer.", de, false, false, true},
      {"legal.amount", "Schaden von 12500 Euro zuzüglich 19 % Umsatzsteuer.", de, false, false, false},
      {"legal.correction", "Termin am 12. November.", de, false, false, true},
      {"legal.correction", "Termin am 10. November, nein, 12. November.", de, false, false, false},
      {"legal.headings", "Sachverhalt: offen. Ergebnis: begründet.", de, false, false, true},
      // The languages do not mix, and unknown ids fail.
      {"medical.headings", "Findings: none. Plan: review.", de, false, false, false},
      {"medical.other", "Metoprolol 50 mg.", en, false, false, false},
      {"medical.other", "Metoprolol 50 mg.", de, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + " | " + c.text + (c.language == de ? " | de" : " | en"));
    EXPECT_EQ(practicePassed(c.id, eventOf(c), c.language), c.passes);
  }
}

TEST(PracticeChecks, WordsAreLowerCasedRunsOfLetters) {
  EXPECT_EQ(practiceWords("Ähm, 10mg ÖHM-Test"), (std::set<std::string>{"ähm", "mg", "öhm", "test"}));
}

TEST(PracticeCaseIDs, ListsEveryCaseOfBothLanguages) {
  const std::set<std::string_view> listed(practiceCaseIDs().begin(), practiceCaseIDs().end());
  const std::set<std::string_view> expected{"basic", "cleanup", "list", "handsFree", "command",
                                            "medical.dosage", "medical.pressure", "medical.abbrev",
                                            "medical.correction", "medical.headings", "legal.section",
                                            "legal.fileNumber", "legal.amount", "legal.correction", "legal.headings"};
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(listed.size(), practiceCaseIDs().size()) << "no id twice";
}

}  // namespace
}  // namespace talvenor::testing
