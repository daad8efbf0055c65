#include <gtest/gtest.h>

#include "core/base/localization.h"
#include "core/base/settings_file.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

TEST(AppLanguageTest, PrefersEnglishUnlessTheFirstLocalizationIsGerman) {
  struct Case {
    std::vector<std::string> preferred;
    bool english;
  } cases[] = {
      {{"de_CH.UTF-8"}, false}, {{"de"}, false}, {{"fr", "de"}, true}, {{}, true}, {{"en_GB"}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(prefersEnglish(c.preferred), c.english) << ::testing::PrintToString(c.preferred);
}

TEST(AppLanguageTest, OverrideReadsOnlyTheProgramsOwnList) {
  testing::TempDir dir;
  struct Case {
    const char* file;
    std::optional<AppLanguage> expected;
  } cases[] = {
      {R"({"AppleLanguages": ["de-CH", "en"]})", AppLanguage::de},
      {R"({"AppleLanguages": ["en-GB"]})", AppLanguage::en},
      {R"({"AppleLanguages": []})", std::nullopt},
      {R"({"AppleLanguages": "de"})", std::nullopt},
      {R"({})", std::nullopt},
  };
  for (const auto& c : cases) {
    testing::writeFile(dir / "s.json", c.file);
    SettingsFile s(dir / "s.json");
    EXPECT_EQ(languageOverride(s), c.expected) << c.file;
  }
}

TEST(AppLanguageTest, WritingTheOverrideStoresAOneElementListOrRemovesIt) {
  testing::TempDir dir;
  SettingsFile s(dir / "s.json");
  setLanguageOverride(s, AppLanguage::de);
  EXPECT_EQ(s.readStringList("AppleLanguages").valueOr({}), std::vector<std::string>{"de"});
  EXPECT_EQ(preferredLocalizations(s).front(), "de");
  setLanguageOverride(s, std::nullopt);
  EXPECT_FALSE(s.contains("AppleLanguages"));
  EXPECT_EQ(languageOverride(s), std::nullopt);
  EXPECT_EQ(appLanguageFromString("fr"), std::nullopt);
  EXPECT_EQ(toString(AppLanguage::en), "en");
}

TEST(Localized, GermanComesFromTheResourceTablesEnglishIsTheKey) {
  setInterfaceLanguage(AppLanguage::de);
  EXPECT_EQ(localized("Quit Talvenor"), "Talvenor beenden");
  EXPECT_EQ(localized("No such text"), "No such text");
  setInterfaceLanguage(AppLanguage::en);
  EXPECT_EQ(localized("Quit Talvenor"), "Quit Talvenor");
  EXPECT_EQ(localizedFormat("%@ of %ld words", {"3", "10"}), "3 of 10 words");
}

}  // namespace
}  // namespace talvenor
