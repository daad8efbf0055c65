#include "packs/text_keys.h"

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

}  // namespace
}  // namespace talvenor::packs
