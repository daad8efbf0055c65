#include "help/help_library.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/base/settings_file.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

using testing::TempDir;
using testing::writeFile;

std::string tourJson(const std::string& title, const std::string& extra = "", bool withSkip = true) {
  return R"({"title": ")" + title + R"(", "intro": "i", "stepLabel": "Step %d of %d", "sayLabel": "Say",
  "back": "Back", "next": "Next", )" +
         (withSkip ? std::string(R"("skip": "Skip", )") : std::string()) +
         R"("finish": "Finish", "doneTitle": "Done", "doneText": "t", "openGuide": "Guide",
  "waiting": "w", "notYet": "n", "unknownKey": 1, )" +
         extra + R"("steps": [{"id": "basic", "title": "T", "instruction": "Hold {{taste}}", "say": "Say {{taste}}", "success": "s"}]})";
}

// A language folder with chapters, tours and context help in a fixed mix of
// good and bad files.
class HelpFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto en = dir_ / "en";
    writeFile(en / "10-troubleshooting.md", "# Trouble\n");
    writeFile(en / "02-dictation.md", "# Dictating with {{taste}}\n");
    writeFile(en / "01-getting-started.md", "# Start\n\nHello.");
    writeFile(en / "01-getting-started-more.md", "# More\n");
    writeFile(en / "03-bad.md", std::string("# Bad \xff\xfe\n"));
    writeFile(en / "notes.txt", "# Not a chapter\n");
    writeFile(en / "tour.json", tourJson("Basic"));
    writeFile(en / "tour-medical.json", tourJson("Medical", R"("package": "medical", "chapter": "12-medical", )"));
    writeFile(en / "tour-legal.json", tourJson("Legal", R"("package": "legal", )"));
    writeFile(en / "tour-broken.json", tourJson("Broken", "", false));
    writeFile(en / "tour-malformed.json", "{\"title\": ");
    writeFile(en / "tour-wrongtype.json", tourJson("Wrong", R"("package": 3, )"));
    writeFile(en / "other.json", tourJson("Other"));
    writeFile(en / "context.json", R"({"moreLink": "More in the guide", "items": {
      "both": {"text": "general", "linux": "own {{taste}}", "chapter": "02-dictation"},
      "onlyPlatform": {"linux": "only own", "chapter": "01-getting-started"},
      "onlyText": {"text": "plain", "linux": null, "chapter": "10-troubleshooting"}}})");
  }

  const PlaceholderValues fn_ = HelpLibrary::placeholderValues(true, TriggerKey::fn);
  TempDir dir_;
};

TEST_F(HelpFixture, LoadsInFileNameOrderAndSkipsWhatCannotBeRead) {
  const HelpLibrary library = HelpLibrary::load(HelpLibrary::Language::en, dir_.path(), fn_);
  std::vector<std::string> chapters, tours;
  for (const auto& c : library.chapters) chapters.push_back(c.id);
  for (const auto& t : library.tours) tours.push_back(t.id);
  EXPECT_EQ(chapters, (std::vector<std::string>{"01-getting-started-more", "01-getting-started", "02-dictation",
                                                "10-troubleshooting"}));
  EXPECT_EQ(tours, (std::vector<std::string>{"tour", "tour-legal", "tour-medical"}));
  EXPECT_EQ(library.chapter("02-dictation")->document.title, "Dictating with Fn (or right Ctrl)");
  EXPECT_EQ(library.tour("tour")->content.steps.at(0).say, "Say Fn (or right Ctrl)");
  EXPECT_EQ(library.tour("tour")->content.package, std::nullopt);
  EXPECT_EQ(library.tour("tour")->content.chapter, std::nullopt);
  EXPECT_EQ(library.tour("tour-medical")->content.chapter, "12-medical");
  EXPECT_EQ(library.tourOfPackage("legal")->id, "tour-legal");
  EXPECT_EQ(library.tourOfPackage("coding"), nullptr);
  EXPECT_EQ(library.chapter("tour"), nullptr);
  EXPECT_EQ(library.tour("01-getting-started"), nullptr);
}

TEST_F(HelpFixture, ContextHelpPrefersThePlatformText) {
  const HelpLibrary library = HelpLibrary::load(HelpLibrary::Language::en, dir_.path(), fn_);
  ASSERT_TRUE(library.context.has_value());
  EXPECT_EQ(library.context->moreLink, "More in the guide");
  EXPECT_EQ(library.contextItem("both")->text, "own Fn (or right Ctrl)");
  EXPECT_EQ(library.contextItem("onlyPlatform")->text, "only own");
  EXPECT_EQ(library.contextItem("onlyText")->text, "plain");
  EXPECT_EQ(library.contextItem("onlyText")->chapter, "10-troubleshooting");
  EXPECT_EQ(library.contextItem("missing"), nullptr);
}

TEST_F(HelpFixture, OneBadContextItemMakesTheWholeFileUnusable) {
  for (const char* item : {R"({"text": "no chapter"})", R"({"chapter": "01"})", R"({"text": 1, "chapter": "01"})",
                           R"("just text")"}) {
    writeFile(dir_ / "en" / "context.json",
              std::string(R"({"moreLink": "m", "items": {"good": {"text": "t", "chapter": "01"}, "bad": )") + item +
                  "}}");
    const HelpLibrary library = HelpLibrary::load(HelpLibrary::Language::en, dir_.path(), fn_);
    EXPECT_FALSE(library.context.has_value()) << item;
    EXPECT_EQ(library.contextItem("good"), nullptr);
  }
}

TEST_F(HelpFixture, MissingLanguageFolderGivesAnEmptyLibrary) {
  const HelpLibrary library = HelpLibrary::load(HelpLibrary::Language::de, dir_.path(), fn_);
  EXPECT_EQ(library.language, HelpLibrary::Language::de);
  EXPECT_TRUE(library.chapters.empty());
  EXPECT_TRUE(library.tours.empty());
  EXPECT_FALSE(library.context.has_value());
  EXPECT_EQ(library.chapter("01-getting-started"), nullptr);
}

TEST_F(HelpFixture, CacheHitsWithoutFilesAndReloadsOnKeyOrLanguageChange) {
  HelpLibraryCache cache(dir_.path());
  const auto first = cache.get(HelpLibrary::Language::en, fn_);
  // With the files gone a hit must still answer: it reads nothing.
  std::filesystem::rename(dir_ / "en", dir_ / "gone");
  const auto second = cache.get(HelpLibrary::Language::en, fn_);
  EXPECT_EQ(second, first);
  EXPECT_EQ(cache.loads(), 1);
  std::filesystem::rename(dir_ / "gone", dir_ / "en");

  const auto super = cache.get(HelpLibrary::Language::en, HelpLibrary::placeholderValues(true, TriggerKey::rightCommand));
  EXPECT_EQ(cache.loads(), 2);
  EXPECT_EQ(super->chapter("02-dictation")->document.title, "Dictating with right Super");
  // The copy an earlier caller holds is not touched by the reload.
  EXPECT_EQ(first->chapter("02-dictation")->document.title, "Dictating with Fn (or right Ctrl)");

  const auto german = cache.get(HelpLibrary::Language::de, HelpLibrary::placeholderValues(true, TriggerKey::rightCommand));
  EXPECT_EQ(cache.loads(), 3);
  EXPECT_TRUE(german->chapters.empty());
  cache.get(HelpLibrary::Language::en, fn_);
  EXPECT_EQ(cache.loads(), 4) << "one entry only: going back loads again";
}

TEST_F(HelpFixture, EightThreadsReadingAtOnceEachGetTheirKeysLibrary) {
  HelpLibraryCache cache(dir_.path());
  const PlaceholderValues keys[] = {fn_, HelpLibrary::placeholderValues(true, TriggerKey::rightOption)};
  const std::string titles[] = {"Dictating with Fn (or right Ctrl)", "Dictating with right Alt"};
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        // Half the threads switch keys now and then, half keep the first.
        const int k = (t % 2 == 0) ? 0 : (i / 10) % 2;
        const auto library = cache.get(HelpLibrary::Language::en, keys[k]);
        if (library->chapter("02-dictation")->document.title != titles[k]) ++wrong;
      }
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GE(cache.loads(), 1);
}

TEST(PlaceholderValues, FollowTheTriggerKeySetting) {
  TempDir dir;
  SettingsFile settings(dir / "settings.json");
  struct Case {
    std::optional<std::string> raw;
    std::string english, german, commandEnglish, commandGerman;
  };
  const Case cases[] = {
      {std::nullopt, "Fn (or right Ctrl)", "Fn (oder Strg rechts)", "Ctrl", "Strg"},
      {"", "Fn (or right Ctrl)", "Fn (oder Strg rechts)", "Ctrl", "Strg"},
      {"capsLock", "Fn (or right Ctrl)", "Fn (oder Strg rechts)", "Ctrl", "Strg"},
      {"rightOption", "right Alt", "Alt Gr", "Ctrl", "Strg"},
      {"rightCommand", "right Super", "Super rechts", "Ctrl", "Strg"},
      {"leftControl", "left Ctrl", "Strg links", "Shift", "Umschalt"},
  };
  for (const auto& c : cases) {
    if (c.raw) settings.set("triggerKey", *c.raw);
    else settings.remove("triggerKey");
    const auto en = HelpLibrary::placeholderValues(true, &settings);
    const auto de = HelpLibrary::placeholderValues(false, &settings);
    EXPECT_EQ(en.at("taste"), c.english) << c.raw.value_or("(none)");
    EXPECT_EQ(de.at("taste"), c.german);
    EXPECT_EQ(en.at("befehlstaste"), c.commandEnglish);
    EXPECT_EQ(de.at("befehlstaste"), c.commandGerman);
    EXPECT_EQ(en.size(), 5u);
    for (const auto& [key, value] : en) EXPECT_EQ(value.find_first_of("\"\\"), std::string::npos) << key;
    for (const auto& [key, value] : de) EXPECT_EQ(value.find_first_of("\"\\"), std::string::npos) << key;
  }
  EXPECT_EQ(HelpLibrary::placeholderValues(true, nullptr).at("taste"), "Fn (or right Ctrl)");
}

TEST(ChapterTables, SymbolsAndPackages) {
  EXPECT_EQ(HelpChapter::symbol("13-legal"), "building.columns");
  EXPECT_EQ(HelpChapter::symbol("02-dictation"), "mic");
  EXPECT_EQ(HelpChapter::symbol("99-unknown"), "doc.text");
  EXPECT_EQ(HelpChapter::packages().at("12-medical"), "medical");
  EXPECT_EQ(HelpChapter::packages().count("01-getting-started"), 0u);
}

TEST(StepLabel, FillsOnlyItsTwoIntegers) {
  struct Case {
    const char* format;
    const char* expected;
  };
  const Case cases[] = {
      {"Step %d of %d", "Step 2 of 5"},
      {"Schritt %lld von %lld", "Schritt 2 von 5"},
      {"%2$d steps, now %1$d", "5 steps, now 2"},
      {"100%% · %ld/%ld", "100% · 2/5"},
      {"No numbers", "No numbers"},
      {"Step %d", "Step 2"},
      // Anything that is not one of its integers leaves the text as written.
      {"Step %s of %d", "Step %s of %d"},
      {"Step %n", "Step %n"},
      {"%d %d %d", "%d %d %d"},
      {"%5d of %d", "%5d of %d"},
      {"%3$d", "%3$d"},
      {"%1$d of %d", "%1$d of %d"},
      {"trailing %", "trailing %"},
      {"%@ of %@", "%@ of %@"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatStepLabel(c.format, 2, 5), c.expected) << c.format;
}

}  // namespace
}  // namespace talvenor
