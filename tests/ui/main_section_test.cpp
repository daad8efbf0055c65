// The sections of the main window: names, texts in both languages, groups,
// the name rule of the command line and the sidebar filter.
#include "ui/kit/main_section.h"

#include <gtest/gtest.h>

#include <set>

#include "core/base/localization.h"
#include "support/interface_language.h"

namespace talvenor {
namespace {

using Language = testing::InterfaceLanguage;

TEST(MainSectionTest, RawValuesRoundTripAndKeepTheirStoredForm) {
  const std::vector<std::string> expected = {"overview", "history",    "notes",  "general", "keyboard",
                                             "inserting", "audio",     "ai",     "dictionary", "snippets",
                                             "packs",     "coding",    "data",   "permissions", "about"};
  ASSERT_EQ(allMainSections().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(rawValue(allMainSections()[i]), expected[i]);
    EXPECT_EQ(mainSectionFromRaw(expected[i]), allMainSections()[i]);
  }
  EXPECT_EQ(mainSectionFromRaw("Keyboard"), std::nullopt);
}

TEST(MainSectionTest, NameRuleOfTheCommandLine) {
  const std::vector<std::pair<std::string, MainSection>> cases = {
      {"keyboard", MainSection::keyboard}, {"hotkey", MainSection::keyboard}, {"Keyboard", MainSection::overview},
      {"", MainSection::overview},         {"data", MainSection::data},       {"HOTKEY", MainSection::overview},
      {"coding", MainSection::coding},     {" about", MainSection::overview}, {"onboarding", MainSection::overview},
  };
  for (const auto& [name, section] : cases) EXPECT_EQ(mainSectionForName(name), section) << "'" << name << "'";
}

TEST(MainSectionTest, GroupsHoldEverySectionOnceInSidebarOrder) {
  const auto& groups = mainSectionGroups();
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0], (std::vector<MainSection>{MainSection::overview, MainSection::history, MainSection::notes}));
  EXPECT_EQ(groups[1], (std::vector<MainSection>{MainSection::general, MainSection::keyboard, MainSection::inserting,
                                                 MainSection::audio, MainSection::ai}));
  EXPECT_EQ(groups[2], (std::vector<MainSection>{MainSection::dictionary, MainSection::snippets, MainSection::packs,
                                                 MainSection::coding}));
  EXPECT_EQ(groups[3], (std::vector<MainSection>{MainSection::data, MainSection::permissions, MainSection::about}));
  std::vector<MainSection> flat;
  for (const auto& g : groups) flat.insert(flat.end(), g.begin(), g.end());
  EXPECT_TRUE(std::equal(flat.begin(), flat.end(), allMainSections().begin(), allMainSections().end()));
}

TEST(MainSectionTest, LinuxTextsNameTheLinuxPlaces) {
  Language english(AppLanguage::en);
  EXPECT_EQ(sectionTitle(MainSection::data), "Sync & Data");
  EXPECT_EQ(sectionSubtitle(MainSection::permissions), "What Talvenor needs from the desktop to record and insert text.");
  for (MainSection s : allMainSections()) {
    EXPECT_EQ(sectionTitle(s).find("iCloud"), std::string::npos);
    EXPECT_EQ(sectionSubtitle(s).find("macOS"), std::string::npos);
    EXPECT_EQ(sectionSubtitle(s).find("iCloud"), std::string::npos);
  }
  // The stored name stays.
  EXPECT_EQ(rawValue(MainSection::data), "data");
}

TEST(MainSectionTest, EveryTextHasItsGermanTranslationLookedUpOnEachRead) {
  for (MainSection s : allMainSections()) {
    for (auto key : {sectionTitleKey(s), sectionSubtitleKey(s), sectionSearchTermsKey(s)}) {
      EXPECT_TRUE(germanTable().count(std::string(key))) << "no German for: " << key;
    }
  }
  {
    Language german(AppLanguage::de);
    EXPECT_EQ(sectionTitle(MainSection::data), "Sync & Daten");
    EXPECT_EQ(sectionTitle(MainSection::general), "Allgemein");
  }
  Language english(AppLanguage::en);
  EXPECT_EQ(sectionTitle(MainSection::general), "General");
}

TEST(MainSectionTest, OnlyCodingDependsOnItsPackage) {
  for (MainSection s : allMainSections()) {
    EXPECT_TRUE(isSectionVisible(s, true));
    EXPECT_EQ(isSectionVisible(s, false), s != MainSection::coding);
  }
  EXPECT_FALSE(isSectionVisible(MainSection::coding, static_cast<const PackManager*>(nullptr)));
}

std::vector<std::vector<MainSection>> listed(std::string_view query, bool codingOn) {
  std::vector<std::vector<MainSection>> out;
  for (const auto& g : filteredSidebar(query, codingOn)) out.push_back(g.sections);
  return out;
}

std::vector<int> groupsOf(std::string_view query, bool codingOn) {
  std::vector<int> out;
  for (const auto& g : filteredSidebar(query, codingOn)) out.push_back(g.group);
  return out;
}

using S = MainSection;
struct FilterCase {
  AppLanguage language;
  std::string query;
  bool codingOn;
  std::vector<std::vector<MainSection>> expected;
};

TEST(SidebarFilterTest, MatchesTitleSubtitleAndKeywordsWithoutCaseOrDiacritics) {
  const std::vector<FilterCase> cases = {
      {AppLanguage::en, "ICLOUD", true, {{S::data}}},
      {AppLanguage::en, "dictation", true, {{S::history}, {S::keyboard}}},
      {AppLanguage::en, "coding", false, {{S::packs}}},
      {AppLanguage::en, "coding", true, {{S::packs, S::coding}}},
      {AppLanguage::en, "nothing matches this", true, {}},
      {AppLanguage::en, "\tKeyboard  ", true, {{S::keyboard}}},
      {AppLanguage::en, "Microphone", true, {{S::audio}, {S::permissions}}},
      {AppLanguage::en, "café", true, {}},
      {AppLanguage::en, "IMPORT, EXPORT", true, {{S::dictionary, S::snippets}, {S::data}}},
      {AppLanguage::de, "WORTERBUCH", true, {{S::dictionary}}},
      {AppLanguage::de, "gerat", true, {{S::audio}}},
      {AppLanguage::de, "Diktat", true, {{S::history}}},
      {AppLanguage::de, "dictation", true, {}},
      {AppLanguage::de, "ICLOUD", true, {{S::data}}},
      {AppLanguage::de, "programmieren", false, {}},
      {AppLanguage::de, "programmier", true, {{S::packs, S::coding}}},
      {AppLanguage::de, "Übersicht", true, {{S::overview}}},
      {AppLanguage::de, "ubersicht", true, {{S::overview}}},
  };
  for (const auto& c : cases) {
    Language language(c.language);
    EXPECT_EQ(listed(c.query, c.codingOn), c.expected)
        << "query '" << c.query << "' in " << toString(c.language) << (c.codingOn ? " with" : " without") << " coding";
  }
}

TEST(SidebarFilterTest, AnEmptyOrBlankQueryListsEveryOfferedSectionInItsGroup) {
  Language english(AppLanguage::en);
  for (const std::string query : {"", "   ", "\t \t"}) {
    auto all = listed(query, true);
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all, mainSectionGroups());
    auto withoutCoding = listed(query, false);
    EXPECT_EQ(withoutCoding[2], (std::vector<MainSection>{S::dictionary, S::snippets, S::packs}));
  }
}

TEST(SidebarFilterTest, AGroupKeepsItsPositionWhenTheOnesBeforeAreEmpty) {
  Language english(AppLanguage::en);
  // "coding" lives in the third group only: its position stays 2.
  EXPECT_EQ(groupsOf("coding", true), std::vector<int>{2});
  EXPECT_EQ(groupsOf("dictation", true), (std::vector<int>{0, 1}));
}

}  // namespace
}  // namespace talvenor
