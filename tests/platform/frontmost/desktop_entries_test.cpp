// Desktop files as the frontmost application reads them.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/frontmost/desktop_entries.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

TEST(DesktopEntryTest, ReadsTheApplicationGroupWithItsLocalizedNameAndProgram) {
  auto entry = parseDesktopEntry(
      "# comment\n[Desktop Entry]\nType=Application\nName=Text Editor\nName[de]=Texteditor\n"
      "Exec=env GDK_BACKEND=x11 /usr/bin/gnome-text-editor %U\nStartupWMClass=gnome-text-editor\n"
      "[Desktop Action new-window]\nName=New Window\nExec=other\n",
      "org.gnome.TextEditor", "de");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->id, "org.gnome.TextEditor");
  EXPECT_EQ(entry->name, "Texteditor");
  EXPECT_EQ(entry->executable, "gnome-text-editor");
  EXPECT_EQ(entry->startupWMClass, "gnome-text-editor");

  EXPECT_EQ(parseDesktopEntry("[Desktop Entry]\nType=Application\nName=X\nExec=\"/opt/My App/run\" --x\n", "x", "")
                ->executable,
            "run");
  EXPECT_FALSE(parseDesktopEntry("[Desktop Entry]\nType=Link\nName=Site\n", "site", "").has_value());
  EXPECT_FALSE(parseDesktopEntry("[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n", "gone", "").has_value());
}

TEST(DesktopEntriesTest, AWindowClassOrAProgramLeadsToTheDesktopId) {
  testing::TempHome home;
  const auto user = home.path() / "user", system = home.path() / "system";
  std::filesystem::create_directories(user);
  std::filesystem::create_directories(system / "kde");
  auto write = [](const std::filesystem::path& file, const std::string& text) { std::ofstream(file) << text; };
  write(system / "org.gnome.TextEditor.desktop",
        "[Desktop Entry]\nType=Application\nName=Text Editor\nExec=gnome-text-editor\n"
        "StartupWMClass=gnome-text-editor\n");
  write(system / "kde" / "org.kde.dolphin.desktop", "[Desktop Entry]\nType=Application\nName=Dolphin\nExec=dolphin\n");
  write(system / "firefox.desktop", "[Desktop Entry]\nType=Application\nName=Firefox ESR\nExec=firefox-esr %u\n");
  // The user's own file of an id hides the system's.
  write(user / "firefox.desktop", "[Desktop Entry]\nType=Application\nName=My Firefox\nExec=firefox-esr %u\n");

  DesktopEntries entries({user, system}, "");
  EXPECT_EQ(entries.forWindowClass("gnome-text-editor", "Gnome-text-editor")->id, "org.gnome.TextEditor");
  EXPECT_EQ(entries.forWindowClass("dolphin", "dolphin")->id, "kde-org.kde.dolphin");
  EXPECT_EQ(entries.forWindowClass("Navigator", "firefox")->name, "My Firefox");
  EXPECT_FALSE(entries.forWindowClass("xterm", "XTerm").has_value());
  EXPECT_EQ(entries.forExecutable("firefox-esr")->id, "firefox");
  EXPECT_FALSE(entries.forExecutable("").has_value());
}

}  // namespace
}  // namespace talvenor
