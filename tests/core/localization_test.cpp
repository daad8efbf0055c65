/*
 * Checks how the interface language is chosen and how texts are then translated. The language
 * comes from an override in the settings file or, without one, from the locale variables of the
 * environment; translation looks English texts up in the German table. The environment and the
 * interface language are process state, so the tests that change them put them back at the end.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>
#include <thread>

#include "core/base/localization.h"
#include "core/base/settings_file.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

// Only the first entry decides: {"fr", "de"} counts as English although German follows, and so
// does an empty list.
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
  // The first element decides and its region is dropped, so "de-CH" gives German. An empty list, a
  // plain string in place of a list and a missing key all count as no override.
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

TEST(AppLanguageTest, PreferredLocalizationsAreTheProgramsLanguagesInTheUsersOrder) {
  testing::TempHome home;
  SettingsFile s(home.path() / "settings.json");
  const char* names[] = {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"};
  // Copies the values, since setenv may invalidate the pointers getenv returned, and keeps unset
  // apart from empty so that both can be restored.
  std::map<std::string, std::optional<std::string>> saved;
  for (const char* n : names) saved[n] = ::getenv(n) ? std::optional<std::string>(::getenv(n)) : std::nullopt;
  // A null stands for an unset variable. LANGUAGE, when not empty, is used instead of the locale's
  // own language: "fr" yields nothing even with a German LANG. Without it LC_ALL and LC_MESSAGES
  // go before LANG. The C locale switches LANGUAGE off. Languages the program lacks are dropped
  // and repeats merged, so "en_US:de_DE:de" becomes en, de.
  struct Case {
    const char *language, *lcAll, *lcMessages, *lang;
    std::vector<std::string> expected;
  } cases[] = {
      {"fr:de:en", nullptr, nullptr, "fr_FR.UTF-8", {"de", "en"}},
      {"fr", nullptr, nullptr, "de_DE.UTF-8", {}},
      {nullptr, nullptr, nullptr, "de_AT.UTF-8", {"de"}},
      {nullptr, "en_GB.UTF-8", nullptr, "de_DE.UTF-8", {"en"}},
      {nullptr, nullptr, "de_CH", "en_US.UTF-8", {"de"}},
      {"de", "C", nullptr, nullptr, {}},
      {"", nullptr, nullptr, "de_DE@euro", {"de"}},
      {nullptr, nullptr, nullptr, nullptr, {}},
      {"en_US:de_DE:de", nullptr, nullptr, "de_DE.UTF-8", {"en", "de"}},
  };
  for (const auto& c : cases) {
    // Same order as names, because the loop pairs the two by index.
    const char* values[] = {c.language, c.lcAll, c.lcMessages, c.lang};
    for (int i = 0; i < 4; ++i) {
      if (values[i]) ::setenv(names[i], values[i], 1);
      else ::unsetenv(names[i]);
    }
    EXPECT_EQ(preferredLocalizations(s), c.expected)
        << (c.language ? c.language : "-") << " " << (c.lcAll ? c.lcAll : "-") << " " << (c.lang ? c.lang : "-");
  }
  // The environment still holds the last row, which alone would give en and de.
  setLanguageOverride(s, AppLanguage::en);
  EXPECT_EQ(preferredLocalizations(s), std::vector<std::string>{"en"}) << "the override wins";
  for (auto& [n, v] : saved) {
    if (v) ::setenv(n.c_str(), v->c_str(), 1);
    else ::unsetenv(n.c_str());
  }
}

TEST(Localized, GermanComesFromTheResourceTablesEnglishIsTheKey) {
  setInterfaceLanguage(AppLanguage::de);
  EXPECT_EQ(localized("Quit Talvenor"), "Talvenor beenden");
  EXPECT_EQ(localized("No such text"), "No such text");
  setInterfaceLanguage(AppLanguage::en);
  EXPECT_EQ(localized("Quit Talvenor"), "Quit Talvenor");
  EXPECT_EQ(localizedFormat("%@ of %ld words", {"3", "10"}), "3 of 10 words");
}

// The log stays English under a German interface, on the thread that writes
// it only: the interface of another thread keeps its German.
TEST(Localized, EnglishForTheLogOnItsThreadOnly) {
  setInterfaceLanguage(AppLanguage::de);
  {
    const EnglishForLog english;
    EXPECT_EQ(localized("Quit Talvenor"), "Quit Talvenor");
    EXPECT_EQ(localizedFormat("Talvenor is already running but does not answer (%@).", {"x"}),
              "Talvenor is already running but does not answer (x).");
    std::string elsewhere;
    std::thread([&] { elsewhere = localized("Quit Talvenor"); }).join();
    EXPECT_EQ(elsewhere, "Talvenor beenden");
    {
      // Its end must restore the state it found, not bring German back while the outer one still
      // lives.
      const EnglishForLog nested;
    }
    EXPECT_EQ(localized("Quit Talvenor"), "Quit Talvenor") << "a nested one leaves English on";
  }
  EXPECT_EQ(localized("Quit Talvenor"), "Talvenor beenden");
  setInterfaceLanguage(AppLanguage::en);
}

}  // namespace
}  // namespace talvenor
