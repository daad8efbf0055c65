#include <gtest/gtest.h>

#include "core/base/localization.h"
#include "platform/autostart/xdg_autostart.h"
#include "support/full_disk.h"
#include "support/interface_language.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

namespace fs = std::filesystem;

TEST(XdgAutostart, WritesAndRemovesTheEntryInTheConfigHome) {
  testing::TempHome home;
  XdgAutostart item("/opt/Talvenor/bin/talvenor");
  fs::path entry = home.path() / ".config" / "autostart" / "com.talvenor.app.desktop";
  EXPECT_EQ(item.entryPath(), entry);
  EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);

  EXPECT_EQ(item.registerItem(), std::nullopt);
  EXPECT_EQ(testing::readFile(entry),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Talvenor\n"
            "Comment=Dictation\n"
            "Exec=/opt/Talvenor/bin/talvenor\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(item.status(), LoginItemStatus::enabled);
  EXPECT_EQ(item.registerItem(), std::nullopt) << "registering again rewrites the entry";

  EXPECT_EQ(item.unregisterItem(), std::nullopt);
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
  EXPECT_EQ(item.unregisterItem(), std::nullopt) << "an absent entry is already unregistered";
}

// On a full home the entry is not written, and the user reads which entry
// and why rather than a system error text.
TEST(XdgAutostart, AnEntryThatCannotBeWrittenOnAFullDiskSaysSo) {
  testing::FullDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  XdgAutostart item("/usr/bin/talvenor", disk.path());
  fs::create_directories(disk / "autostart");
  ASSERT_TRUE(disk.fill());
  {
    testing::InterfaceLanguage english(AppLanguage::en);
    EXPECT_EQ(item.registerItem(), std::optional<std::string>("The autostart entry could not be written: the disk is full."));
  }
  {
    testing::InterfaceLanguage german(AppLanguage::de);
    EXPECT_EQ(item.registerItem(),
              std::optional<std::string>("Der Autostart-Eintrag konnte nicht geschrieben werden: der Datenträger ist voll."));
  }
  EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
  disk.makeRoom();
  EXPECT_EQ(item.registerItem(), std::nullopt);
  EXPECT_EQ(item.status(), LoginItemStatus::enabled);
}

TEST(XdgAutostart, AnEntryTheUserSwitchedOffIsNotEnabled) {
  testing::TempHome home;
  XdgAutostart item("/usr/bin/talvenor");
  for (const char* switchedOff : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
    testing::writeFile(item.entryPath(),
                       std::string("[Desktop Entry]\nType=Application\nExec=/usr/bin/talvenor\n") + switchedOff + "\n");
    EXPECT_EQ(item.status(), LoginItemStatus::notRegistered) << switchedOff;
  }
  testing::writeFile(item.entryPath(), "[Desktop Entry]\nExec=talvenor\n[Desktop Action x]\nHidden=true\n");
  EXPECT_EQ(item.status(), LoginItemStatus::enabled) << "only the main group counts";
}

TEST(XdgAutostart, AFolderThatCannotBeMadeGivesTheReason) {
  testing::TempDir dir;
  testing::writeFile(dir / "config", "a file, not a folder");
  XdgAutostart item("/usr/bin/talvenor", dir / "config");
  auto failure = item.registerItem();
  ASSERT_TRUE(failure.has_value());
  EXPECT_FALSE(failure->empty());
  EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);

  XdgAutostart unnamed("", dir.path());
  EXPECT_TRUE(unnamed.registerItem().has_value());
  EXPECT_FALSE(fs::exists(unnamed.entryPath()));
}

// A build tree's run wrote the entry with its own path; the installed
// program takes it back, a build tree only when the other program is gone,
// and an entry the user switched off stays off.
TEST(XdgAutostart, TheInstalledProgramTakesItsEntryBack) {
  testing::TempHome home;
  const fs::path build = home.path() / "src" / "talvenor dev" / "build" / "talvenor";
  testing::writeFile(build, "");
  XdgAutostart fromBuild(build);
  XdgAutostart installed("/usr/bin/talvenor");
  ASSERT_EQ(fromBuild.registerItem(), std::nullopt);
  const std::string buildEntry = testing::readFile(fromBuild.entryPath());

  // Another build tree, or the same one: nothing changes.
  XdgAutostart otherBuild(home.path() / "other" / "talvenor");
  EXPECT_EQ(otherBuild.takeBack(false), std::nullopt);
  EXPECT_EQ(fromBuild.takeBack(false), std::nullopt);
  EXPECT_EQ(testing::readFile(fromBuild.entryPath()), buildEntry);

  const auto before = installed.takeBack(true);
  ASSERT_TRUE(before.has_value());
  EXPECT_EQ(*before, *desktopExecArgument(build.string()));
  EXPECT_EQ(testing::readFile(installed.entryPath()), *installed.entryText());
  EXPECT_EQ(installed.takeBack(true), std::nullopt) << "already ours";

  // The build tree is gone: a build run takes the entry that leads nowhere.
  ASSERT_EQ(fromBuild.registerItem(), std::nullopt);
  fs::remove(build);
  EXPECT_TRUE(otherBuild.takeBack(false).has_value());
  EXPECT_EQ(testing::readFile(otherBuild.entryPath()), *otherBuild.entryText());

  // Switched off by the user: left alone.
  testing::writeFile(fromBuild.entryPath(), buildEntry + "Hidden=true\n");
  EXPECT_EQ(installed.takeBack(true), std::nullopt);
  EXPECT_EQ(testing::readFile(fromBuild.entryPath()), buildEntry + "Hidden=true\n");
  // No entry: none is made.
  fs::remove(fromBuild.entryPath());
  EXPECT_EQ(installed.takeBack(true), std::nullopt);
  EXPECT_FALSE(fs::exists(installed.entryPath()));

  EXPECT_TRUE(XdgAutostart::isInstalledLocation("/usr/bin/talvenor"));
  EXPECT_TRUE(XdgAutostart::isInstalledLocation("/opt/Talvenor/bin/talvenor"));
  EXPECT_FALSE(XdgAutostart::isInstalledLocation("/root/talvenor/build/release/src/app/talvenor"));
  EXPECT_FALSE(XdgAutostart::isInstalledLocation("/usrlocal/talvenor"));
}

TEST(DesktopExec, QuotesAndEscapesAsTheSpecificationAsks) {
  struct Case {
    const char* argument;
    std::optional<std::string> exec;
  } cases[] = {
      {"/usr/bin/talvenor", "/usr/bin/talvenor"},
      {"/home/a b/talvenor", "\"/home/a b/talvenor\""},
      {"/x/$HOME/t", "\"/x/\\\\$HOME/t\""},
      {"/x/a\"b", "\"/x/a\\\\\"b\""},
      {"/x/back\\slash", "\"/x/back\\\\\\\\slash\""},
      {"/x/100%/t", "/x/100%%/t"},
      {"/x/it's", "\"/x/it's\""},
      {"/x/line\nbreak", std::nullopt},
      {"", "\"\""},
  };
  for (const auto& c : cases) EXPECT_EQ(desktopExecArgument(c.argument), c.exec) << c.argument;
}

}  // namespace
}  // namespace talvenor
