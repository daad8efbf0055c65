#include "text/text_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace talvenor::packs {
namespace {

TEST(CompactForm, KeepsLettersMarksAndNumbersOnly) {
  EXPECT_EQ(compactForm("Müller-Straße 5!"), "MüllerStraße5");
  EXPECT_EQ(compactForm("e\u0301 ²"), "e\u0301²");
  EXPECT_EQ(compactForm("z.B. (E-Mail)"), "zBEMail");
  EXPECT_EQ(compactForm("— … 😀"), "");
  EXPECT_EQ(compactForm(""), "");
}

TEST(CompactKey, LowerCasedFoldedAndCompact) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Müller-Straße 5", "mullerstrasse5"},
      {"Élan Vital", "elanvital"},
      {"E\u0301LAN", "elan"},  // decomposed accent folds like the precomposed one
      {"GROẞE", "grosse"},     // capital sharp s
      {"über", "uber"},
      {"Data Base", "database"},
      {"", ""},
  };
  for (const auto& [input, key] : cases) EXPECT_EQ(compactKey(input), key) << input;
  // ASCII takes a quicker road; a trailing symbol sends it the full way.
  for (const char* ascii : {"Data Base", "HbA1c-Wert 6,5%", "A_B.c", "", "x"}) {
    EXPECT_EQ(compactKey(ascii), compactKey(std::string(ascii) + "\u20ac")) << ascii;
  }
}

TEST(ColognePhonetic, KeysOfTheSystemForm) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"müller", "657"},
      {"Müller", "657"},
      {"meier", "67"},
      {"mayer", "67"},
      {"maier", "67"},
      {"wikipedia", "3412"},
      {"mullerludenscheidt", "65752682"},
      {"philipp", "351"},
      {"filip", "351"},
      {"christoph", "47823"},
      {"hans", "68"},   // a leading h: the leading 0 goes too
      {"axs", "0488"},  // x gives 48, then s 8
      {"xaver", "4837"},
      {"bach", "14"},
      {"dsgvo", "843"},
      {"ah", "0"},
      {"cäsar", "487"},
      {"mu\u0308ller", "657"},  // decomposed umlaut
      {"a4", "04"},
      {"h2o", "2"},
      {"", ""},
  };
  for (const auto& [word, key] : cases) EXPECT_EQ(colognePhonetic(word), key) << word;
}

TEST(ColognePhonetic, AnHBetweenEqualCodesKeepsBoth) {
  // s, h, s: the empty code of h separates the two 8s.
  EXPECT_EQ(colognePhonetic("shs"), "88");
  EXPECT_EQ(colognePhonetic("ss"), "8");
}

TEST(ColognePhonetic, PlainLettersGiveTheKeysOfTheFullRules) {
  // ASCII words take a quicker road; a trailing character outside the table
  // (empty code, no effect on its neighbours' codes) sends them the full way.
  for (const char* word : {"Metoprolol", "kardiomyopathien", "Chirurg", "Xylophon", "Wachs", "Pfeffer", "Dschungel",
                           "hhaa", "Thx", "cx", "Zeckenbiss", "Qualle", "Sch-midt 3b", "Aphasie", "ccc", "DEXTER",
                           "Ehe", "Hahn", "0h0", "12ab", ""}) {
    EXPECT_EQ(colognePhonetic(word), colognePhonetic(std::string(word) + "\u20ac")) << word;
  }
}

}  // namespace
}  // namespace talvenor::packs
