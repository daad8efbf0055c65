#include "pipeline/spoken/quotes_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvenor {
namespace {

using namespace TextTransforms;

struct Case {
  std::string input;
  std::string expected;
};

TEST(SpokenQuotes, GermanAndEnglishMarkers) {
  const std::vector<Case> cases = {
      {"Er sagte Anführungszeichen auf ich komme Anführungszeichen zu und ging.", "Er sagte „ich komme“ und ging."},
      {"He said quote I am done unquote and left", "He said “I am done” and left"},
      {"He said open quote I am done close quote.", "He said “I am done”."},
      {"He said begin quote yes end quote, then left", "He said “yes”, then left"},
      {"Er sagte Anführungszeichen hallo Anführungszeichen und ging", "Er sagte „hallo“ und ging"},
      {"Er sagte Anführungsstriche auf hallo Anführungsstriche zu.", "Er sagte „hallo“."},
      {"Sie schrieb Zitat Anfang wir kommen Zitat Ende.", "Sie schrieb „wir kommen“."},
      {"Sie schrieb ZITAT BEGINN wir kommen zitat ende", "Sie schrieb „wir kommen“"},
      // The language of the opener picks the marks.
      {"He said Zitat Anfang ja unquote", "He said „ja“"},
      {"Er sagte quote yes Zitat Ende", "Er sagte “yes”"},
  };
  for (const Case& c : cases) EXPECT_EQ(spokenQuotes(c.input), c.expected) << c.input;
}

TEST(SpokenQuotes, SpacingAroundTheMarks) {
  const std::vector<Case> cases = {
      {"Zitat Anfang hallo Zitat Ende.", "„hallo“."},
      {"(Zitat Anfang hallo Zitat Ende)", "(„hallo“)"},
      {"Hallo\nAnführungszeichen auf x Anführungszeichen zu", "Hallo\n„x“"},
      {"Er sagte   Zitat Anfang hallo Zitat Ende   , dann", "Er sagte „hallo“, dann"},
      {"Zitat Anfang , hallo , Zitat Ende", "„hallo“"},
      {"quote a unquote and quote b unquote!", "“a” and “b”!"},
      {"quote a unquote\nnext", "“a”\nnext"},
      {"Er sagte quote 42 unquote 7 mal", "Er sagte “42” 7 mal"},
  };
  for (const Case& c : cases) EXPECT_EQ(spokenQuotes(c.input), c.expected) << c.input;
}

TEST(SpokenQuotes, NestedAndUnmatchedMarkers) {
  const std::vector<Case> cases = {
      // A bare "quote" closes only with a closing marker; toggles inside stay words.
      {"He said quote she wrote Anführungszeichen hi Anführungszeichen unquote ok",
       "He said “she wrote Anführungszeichen hi Anführungszeichen” ok"},
      // An opener is closed by the first closer; the later closer stays as words.
      {"open quote he said quote hi unquote close quote", "“he said quote hi” close quote"},
      {"He said quote I am done quote and left", "He said quote I am done quote and left"},
      {"das Wort in Anführungszeichen", "das Wort in Anführungszeichen"},
      {"das Wort in Anführungszeichen und Anführungszeichen auf hallo Anführungszeichen zu.",
       "das Wort in Anführungszeichen und „hallo“."},
      {"Er sagte Anführungszeichen auf hallo und ging", "Er sagte Anführungszeichen auf hallo und ging"},
      {"Anführungszeichen zu hallo", "Anführungszeichen zu hallo"},
      {"Er sagte Anführungszeichen auf , Anführungszeichen zu und ging",
       "Er sagte Anführungszeichen auf , Anführungszeichen zu und ging"},
      // After an empty pair the next pair is still found.
      {"quote unquote and quote x unquote", "quote unquote and “x”"},
      // An opener without a closer leaves everything from it on as spoken.
      {"quote a unquote then quote b", "“a” then quote b"},
      // Markers inside words are no markers.
      {"Quotenregelung und Zitatende", "Quotenregelung und Zitatende"},
  };
  for (const Case& c : cases) EXPECT_EQ(spokenQuotes(c.input), c.expected) << c.input;
}

TEST(SpokenLists, GermanAndEnglishOrdinals) {
  const std::vector<Case> cases = {
      {"Ich brauche erstens Milch, zweitens Brot und drittens Eier.", "Ich brauche:\n1. Milch\n2. Brot\n3. Eier"},
      {"erstens Milch zweitens Brot", "1. Milch\n2. Brot"},
      {"ERSTENS Milch ZWEITENS Brot", "1. Milch\n2. Brot"},
      {"wir müssen: erstens planen; zweitens bauen sowie drittens testen oder",
       "Wir müssen:\n1. planen\n2. bauen\n3. testen"},
      {"We need firstly apples and secondly pears or", "We need:\n1. apples\n2. pears"},
      {"First, we go home. Second, we eat.", "1. we go home\n2. we eat"},
      {"Plan: first, buy milk. second, bake bread. third, eat", "Plan:\n1. buy milk\n2. bake bread\n3. eat"},
      {"fünftens a sechstens b", "fünftens a sechstens b"},
  };
  for (const Case& c : cases) EXPECT_EQ(spokenLists(c.input), c.expected) << c.input;
}

TEST(SpokenLists, TextsThatAreNoList) {
  const std::vector<Case> cases = {
      {"erstens Milch viertens Brot", "erstens Milch viertens Brot"},
      {"Nur erstens Milch.", "Nur erstens Milch."},
      {"erstens Milch zweitens", "erstens Milch zweitens"},
      {"Erstensweise zweitensmal", "Erstensweise zweitensmal"},
      // Everyday English with "first" and "second" is no enumeration.
      {"This is the first time I've had a second chance.", "This is the first time I've had a second chance."},
      {"At first I agreed, but second thoughts came.", "At first I agreed, but second thoughts came."},
      {"She came first and I came second.", "She came first and I came second."},
      {"the first and the second", "the first and the second"},
  };
  for (const Case& c : cases) EXPECT_EQ(spokenLists(c.input), c.expected) << c.input;
}

// A bare ordinal before its noun is an adjective ("first degree", "first
// line"): no list is made and no word is lost. An ordinal that stands for
// the item itself still starts one.
TEST(SpokenLists, OrdinalsBeforeANounAreNoItems) {
  const std::vector<Case> cases = {
      {"Burns to the left hand, first degree, and to the forearm, second degree.",
       "Burns to the left hand, first degree, and to the forearm, second degree."},
      {"Therapy: first line metformin, second line insulin.", "Therapy: first line metformin, second line insulin."},
      {"First dose at eight. Second dose at noon.", "First dose at eight. Second dose at noon."},
      {"Medikament der ersten Wahl, zweite Wahl ist Ibuprofen.", "Medikament der ersten Wahl, zweite Wahl ist Ibuprofen."},
      {"Verbrennung erster Grad am Arm, zweiter Grad am Bein.", "Verbrennung erster Grad am Arm, zweiter Grad am Bein."},
      {"First check the pulse. Second call the doctor.", "1. check the pulse\n2. call the doctor"},
      {"first we wait, second we operate", "1. we wait\n2. we operate"},
      {"Plan: first: rest. second: fluids.", "Plan:\n1. rest\n2. fluids"},
      {"Erstens Wahl des Verfahrens, zweitens Aufklärung.", "1. Wahl des Verfahrens\n2. Aufklärung"},
  };
  for (const Case& c : cases) EXPECT_EQ(spokenLists(c.input), c.expected) << c.input;
}

TEST(SpokenLists, FallsBackToTheNextWordList) {
  // The German list has nothing after its last ordinal, so the English one is tried.
  EXPECT_EQ(spokenLists("erstens: first, the plan. second, the goal. zweitens"),
            "Erstens:\n1. the plan\n2. the goal. zweitens");
  // A bare "first" that opens no clause is passed over for a later one.
  EXPECT_EQ(spokenLists("At first I hesitated. First, call Anna. Second, book the room."),
            "At first I hesitated:\n1. call Anna\n2. book the room");
}

}  // namespace
}  // namespace talvenor
