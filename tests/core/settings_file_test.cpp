#include <gtest/gtest.h>

#include "core/base/settings_file.h"
#include "core/base/show_once.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

using testing::TempDir;

TEST(SettingsFile, TellsAbsentFromWronglyTypedValues) {
  TempDir dir;
  testing::writeFile(dir / "settings.json",
                     R"({"playSounds": "yes", "typingWPM": 40, "ratio": 1.5, "triggerKey": "fn",
                         "langs": ["de", "en"], "mixed": ["de", 3], "big": 1.0e30, "flag": true})");
  SettingsFile s(dir / "settings.json");
  EXPECT_TRUE(s.readBool("missing").absent());
  EXPECT_TRUE(s.readBool("playSounds").unreadable());
  EXPECT_TRUE(s.readBool("flag").present());
  EXPECT_TRUE(s.readBool("flag").value);
  EXPECT_EQ(s.readInt("typingWPM").valueOr(0), 40);
  EXPECT_TRUE(s.readInt("ratio").unreadable()) << "a fraction is not an integer";
  EXPECT_DOUBLE_EQ(s.readDouble("typingWPM").valueOr(0), 40.0);
  EXPECT_DOUBLE_EQ(s.readDouble("ratio").valueOr(0), 1.5);
  EXPECT_TRUE(s.readInt("big").unreadable());
  EXPECT_EQ(s.readString("triggerKey").valueOr(""), "fn");
  EXPECT_TRUE(s.readString("typingWPM").unreadable());
  EXPECT_EQ(s.readStringList("langs").valueOr({}), (std::vector<std::string>{"de", "en"}));
  EXPECT_TRUE(s.readStringList("mixed").unreadable());
  EXPECT_EQ(s.readBool("playSounds").valueOr(true), true);
}

TEST(SettingsFile, WritesSurviveReopeningAndAreSortedAndPretty) {
  TempDir dir;
  {
    SettingsFile s(dir / "cfg" / "settings.json");
    EXPECT_TRUE(s.set("zeta", 1));
    EXPECT_TRUE(s.set("alpha", "https://x/y"));
    EXPECT_TRUE(s.set("gone", true));
    EXPECT_TRUE(s.remove("gone"));
  }
  EXPECT_EQ(testing::readFile(dir / "cfg" / "settings.json"), "{\n  \"alpha\" : \"https://x/y\",\n  \"zeta\" : 1\n}");
  SettingsFile again(dir / "cfg" / "settings.json");
  EXPECT_EQ(again.readInt("zeta").valueOr(0), 1);
  EXPECT_FALSE(again.contains("gone"));
}

TEST(SettingsFile, UnreadableFileIsAnEmptyStoreAndIsKeptAsideBeforeTheFirstWrite) {
  TempDir dir;
  testing::writeFile(dir / "settings.json", "{not json");
  testing::LogCapture log;
  SettingsFile s(dir / "settings.json");
  EXPECT_TRUE(s.readBool("playSounds").absent());
  EXPECT_FALSE(log.messages(LogLevel::error).empty());
  s.set("playSounds", false);
  int kept = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    std::string name = e.path().filename().string();
    if (name.rfind("settings.unreadable-", 0) == 0) {
      kept++;
      EXPECT_EQ(testing::readFile(e.path()), "{not json");
    }
  }
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(SettingsFile(dir / "settings.json").readBool("playSounds").valueOr(true), false);
}

// What the start tells the user: where an unreadable file went, once,
// whether a write kept it aside first or not; nothing for a file that was
// read, is missing, or is unreadable only later.
TEST(SettingsFile, AnUnreadableFileAtOpenIsKeptAsideOnceAndSaysWhere) {
  const struct {
    const char* name;
    const char* contents;  // none: no file
    bool writeFirst;
    bool told;
  } cases[] = {
      {"not JSON", "{not json", false, true},
      {"not JSON, written to first", "{not json", true, true},
      {"not an object", "[1, 2]", false, true},
      {"readable", "{\"playSounds\": true}", false, false},
      {"missing", nullptr, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.contents) testing::writeFile(dir / "settings.json", c.contents);
    SettingsFile s(dir / "settings.json");
    if (c.writeFirst) s.set("playSounds", false);
    const auto kept = s.keepUnreadableAside();
    ASSERT_EQ(kept.has_value(), c.told);
    EXPECT_FALSE(s.keepUnreadableAside()) << "said once";
    if (!kept) continue;
    EXPECT_EQ(kept->parent_path(), dir.path());
    EXPECT_EQ(kept->filename().string().rfind("settings.unreadable-", 0), 0u) << *kept;
    EXPECT_EQ(testing::readFile(*kept), c.contents);
    EXPECT_EQ(std::filesystem::exists(dir / "settings.json"), c.writeFirst);
  }
}

TEST(SettingsFile, AFolderThatCannotBeWrittenIsToldOnceAndTheValuesStayInMemory) {
  TempDir dir;
  // A file where the folder should be: no write can succeed, also as root.
  testing::writeFile(dir / "config", "not a folder");
  SettingsFile s(dir / "config" / "settings.json");
  std::vector<std::filesystem::path> told;
  s.onFirstWriteFailure([&](const std::filesystem::path& folder) { told.push_back(folder); });
  EXPECT_FALSE(s.writeFailed());

  EXPECT_FALSE(s.set("playSounds", false));
  EXPECT_FALSE(s.set("typingWPM", 40));
  EXPECT_FALSE(s.remove("typingWPM"));
  EXPECT_EQ(told, std::vector<std::filesystem::path>{dir / "config"}) << "once, with the folder";
  EXPECT_TRUE(s.writeFailed());
  EXPECT_FALSE(s.readBool("playSounds").valueOr(true)) << "kept in memory";

  // A listener that comes later still hears of it, once.
  std::vector<std::filesystem::path> late;
  s.onFirstWriteFailure([&](const std::filesystem::path& folder) { late.push_back(folder); });
  EXPECT_FALSE(s.set("ratio", 1.5));
  EXPECT_EQ(late.size(), 1u);

  // A folder that can be written is never told.
  SettingsFile good(dir / "ok" / "settings.json");
  bool called = false;
  good.onFirstWriteFailure([&](const std::filesystem::path&) { called = true; });
  EXPECT_TRUE(good.set("playSounds", true));
  EXPECT_FALSE(called);
}

// What could not be written while the program ran is written as it ends,
// once the folder can be written again; a folder still unwritable is logged.
TEST(SettingsFile, AWriteStillFailingIsTriedOnceMoreAtTheEnd) {
  TempDir dir;
  testing::LogCapture log;
  testing::writeFile(dir / "config", "not a folder");
  {
    SettingsFile s(dir / "config" / "settings.json");
    EXPECT_FALSE(s.set("typingWPM", 40));
    std::filesystem::remove(dir / "config");
  }
  SettingsFile reopened(dir / "config" / "settings.json");
  EXPECT_EQ(reopened.readInt("typingWPM").valueOr(0), 40);

  testing::writeFile(dir / "blocked", "not a folder");
  {
    SettingsFile s(dir / "blocked" / "settings.json");
    EXPECT_FALSE(s.set("playSounds", false));
  }
  const std::string prefix = "settings not saved at the end: ";
  std::vector<std::string> endLines;
  for (const auto& m : log.messages(LogLevel::error))
    if (m.rfind(prefix, 0) == 0) endLines.push_back(m.substr(prefix.size()));
  ASSERT_EQ(endLines.size(), 1u);
  EXPECT_FALSE(endLines.front().empty()) << "the line names the cause";
}

TEST(SettingsFile, DefaultPathIsInTheConfigFolder) {
  testing::TempHome home;
  EXPECT_EQ(SettingsFile::defaultPath(), home.path() / ".config" / "Talvenor" / "settings.json");
  EXPECT_TRUE(std::filesystem::is_directory(home.path() / ".config" / "Talvenor"));
}

TEST(ShowOnce, TrueOnceThenFalseAlsoAfterRestart) {
  TempDir dir;
  {
    SettingsFile s(dir / "settings.json");
    EXPECT_TRUE(showOnce("tip.remote", "first", s));
    EXPECT_FALSE(showOnce("tip.remote", "first", s));
    EXPECT_TRUE(showOnce("tip.headings", "first", s));
    EXPECT_TRUE(s.readBool("upgradeHint.tip.remote.first").valueOr(false));
  }
  SettingsFile restarted(dir / "settings.json");
  EXPECT_FALSE(showOnce("tip.remote", "first", restarted));
}

TEST(ShowOnce, NonBooleanValueCountsAsNotShown) {
  TempDir dir;
  testing::writeFile(dir / "settings.json", R"({"upgradeHint.packIntro.medical.first": "yes"})");
  SettingsFile s(dir / "settings.json");
  EXPECT_TRUE(showOnce("packIntro.medical", "first", s));
  EXPECT_FALSE(showOnce("packIntro.medical", "first", s));
}

}  // namespace
}  // namespace talvenor
