// The command-line options and the preview's environment values.
#include "app/launch_options.h"

#include <gtest/gtest.h>

#include <cctype>

#include "core/base/localization.h"
#include "support/interface_language.h"

namespace talvenor {
namespace {

TEST(LaunchOptionsTest, EachOptionCountsAtItsFirstOccurrence) {
  auto o = LaunchOptions::parse({"talvenor", "--show-settings", "hotkey", "--show-settings", "audio"});
  EXPECT_EQ(o.showSettings, "hotkey");
  EXPECT_EQ(mainSectionForName(*o.showSettings), MainSection::keyboard);
  EXPECT_FALSE(o.preview.has_value());

  o = LaunchOptions::parse({"talvenor", "--show-settings"});
  EXPECT_EQ(o.showSettings, "");
  EXPECT_EQ(mainSectionForName(*o.showSettings), MainSection::overview);

  o = LaunchOptions::parse({"talvenor", "--show-help"});
  ASSERT_TRUE(o.showHelp.has_value());
  EXPECT_FALSE(o.showHelp->has_value());

  o = LaunchOptions::parse({"talvenor", "--show-help", "keys", "--show-help", "sync"});
  ASSERT_TRUE(o.showHelp.has_value());
  EXPECT_EQ(*o.showHelp, "keys");

  o = LaunchOptions::parse({"talvenor", "--preview"});
  EXPECT_EQ(o.preview, "");
  o = LaunchOptions::parse({"talvenor", "--previews", "x"});
  EXPECT_FALSE(o.preview.has_value());
}

TEST(LaunchOptionsTest, WindowSizeNeedsExactlyTwoNumbers) {
  using Size = std::optional<std::pair<double, double>>;
  const std::vector<std::pair<std::string, Size>> cases = {
      {"1000x680", std::make_pair(1000.0, 680.0)},
      {"1000x", std::nullopt},
      {"1000X680", std::nullopt},
      {"1000xx680", std::make_pair(1000.0, 680.0)},
      {"1000xabc", std::nullopt},
      {" 1000x680", std::nullopt},
      {"x1000x680x", std::make_pair(1000.0, 680.0)},
      {"1000.5x680", std::make_pair(1000.5, 680.0)},
      {"1000x680x400", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(parseWindowSize(value), expected) << "'" << value << "'";
}

TEST(LaunchOptionsTest, SnapshotDelayAndOnboardingStep) {
  EXPECT_EQ(snapshotDelaySeconds(std::nullopt), 2);
  EXPECT_EQ(snapshotDelaySeconds("0.5"), 0.5);
  EXPECT_EQ(snapshotDelaySeconds("soon"), 2);
  EXPECT_EQ(snapshotDelaySeconds("0"), 0);
  EXPECT_EQ(onboardingStepValue(std::nullopt), 0);
  EXPECT_EQ(onboardingStepValue("2"), 2);
  EXPECT_EQ(onboardingStepValue("two"), 0);
  EXPECT_EQ(onboardingStepValue("9"), 9);  // the welcome window clamps it
  EXPECT_EQ(onboardingStepValue("1.5"), 0);
}

TEST(LaunchOptionsTest, HelpIsAskedAnywhereOnTheCommandLine) {
  const std::vector<std::pair<QStringList, bool>> cases = {
      {{"talvenor", "--help"}, true},
      {{"talvenor", "-h"}, true},
      {{"talvenor", "--show-settings", "audio", "--help"}, true},
      {{"talvenor"}, false},
      {{"talvenor", "--helper"}, false},
      {{"talvenor", "--show-help"}, false},
  };
  for (const auto& [arguments, help] : cases) EXPECT_EQ(LaunchOptions::parse(arguments).help, help) << arguments.join(' ').toStdString();
}

// A typo or an unknown name must not start the program as if nothing was
// asked: the first wrong argument is named.
TEST(LaunchOptionsTest, UnknownOptionsAndSectionsAreNamed) {
  testing::InterfaceLanguage shown(AppLanguage::en);
  const std::vector<std::pair<QStringList, std::optional<std::string>>> cases = {
      {{"talvenor"}, std::nullopt},
      {{"talvenor", "--show-settings", "hotkey"}, std::nullopt},
      {{"talvenor", "--show-settings", "audio", "--show-help", "keys"}, std::nullopt},
      {{"talvenor", "--show-settings"}, std::nullopt},
      {{"talvenor", "--show-help"}, std::nullopt},
      {{"talvenor", "--preview", "onboarding"}, std::nullopt},
      {{"talvenor", "--preview", "keyboard"}, std::nullopt},
      {{"talvenor", "--preview", "hotkey"}, std::nullopt},
      {{"talvenor", "--preview", "anything"}, "unknown preview “anything”"},
      {{"talvenor", "--preview", "Overview"}, "unknown preview “Overview”"},
      {{"talvenor", "--eval", "/tmp/x"}, std::nullopt},
      {{"talvenor", "--version"}, std::nullopt},
      {{"talvenor", "-platform", "offscreen", "--show-settings", "ai"}, std::nullopt},
      // Qt's other spellings of its own options.
      {{"talvenor", "--platform", "xcb"}, std::nullopt},
      {{"talvenor", "-style=fusion"}, std::nullopt},
      {{"talvenor", "--style=fusion", "--reverse"}, std::nullopt},
      {{"talvenor", "-stylesheet=/tmp/a.qss", "--show-settings", "ai"}, std::nullopt},
      {{"talvenor", "-platform=offscreen"}, "unknown option “-platform=offscreen”"},
      {{"talvenor", "-style="}, "unknown option “-style=”"},
      {{"talvenor", "--bogus=1"}, "unknown option “--bogus=1”"},
      // A value that looks like an option is still the option's value.
      {{"talvenor", "--show-help", "--version"}, std::nullopt},
      {{"talvenor", "--show-setting", "keyboard"}, "unknown option “--show-setting”"},
      {{"talvenor", "--show-settings", "bogus"}, "unknown section “bogus”"},
      {{"talvenor", "--show-settings", "Keyboard"}, "unknown section “Keyboard”"},
      {{"talvenor", "keyboard"}, "unexpected argument “keyboard”"},
      {{"talvenor", "--show-settings", "ai", "extra"}, "unexpected argument “extra”"},
      {{"talvenor", "-v"}, "unknown option “-v”"},
      {{"talvenor", "--help", "--bogus"}, "unknown option “--bogus”"},
  };
  for (const auto& [arguments, error] : cases)
    EXPECT_EQ(LaunchOptions::parse(arguments).error, error) << arguments.join(' ').toStdString();
}

TEST(LaunchOptionsTest, VersionIsAskedAnywhereAndPrintsTheVersion) {
  EXPECT_TRUE(LaunchOptions::parse({"talvenor", "--show-settings", "ai", "--version"}).version);
  EXPECT_FALSE(LaunchOptions::parse({"talvenor", "--versions"}).version);
  const std::string version = launchVersionText();
  ASSERT_GT(version.size(), 10u);
  EXPECT_EQ(version.rfind("Talvenor ", 0), 0u) << version;
  EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(version[9]))) << version;
  testing::InterfaceLanguage german(AppLanguage::de);
  EXPECT_EQ(LaunchOptions::parse({"talvenor", "--show-settings", "bogus"}).error, "unbekannter Bereich „bogus“");
  EXPECT_EQ(LaunchOptions::parse({"talvenor", "--preview", "bogus"}).error, "unbekannte Vorschau „bogus“");
}

// Every option and every section name, in both languages; the German text
// leaves no English sentence behind.
TEST(LaunchOptionsTest, TheHelpNamesEveryOptionInBothLanguages) {
  for (auto language : {AppLanguage::en, AppLanguage::de}) {
    testing::InterfaceLanguage shown(language);
    const std::string text = launchHelpText();
    for (const char* named : {"--show-settings SECTION", "--show-help [TOPIC]", "--preview NAME", "--eval FOLDER",
                              "--eval-summary FOLDER", "-h, --help", "--version", "keyboard", "permissions", "about"})
      EXPECT_NE(text.find(named), std::string::npos) << named << "\n" << text;
    if (language == AppLanguage::de)
      for (const char* english : {"Usage", "Options:", "opens the", "shows this help", "Without options"})
        EXPECT_EQ(text.find(english), std::string::npos) << english << "\n" << text;
  }
}

}  // namespace
}  // namespace talvenor
