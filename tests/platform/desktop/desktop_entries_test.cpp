// Finding installed applications by desktop-file id or window class.
#include <gtest/gtest.h>

#include "core/base/localization.h"
#include "platform/desktop/desktop_entries.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

TEST(DesktopEntriesTest, FindsByIdOrWindowClassWithTheFirstFolderWinning) {
  testing::TempDir user, system;
  testing::writeFile(user / "org.kde.kate.desktop",
                     "[Desktop Entry]\nType=Application\nName=Kate (mine)\nIcon=kate-custom\n");
  testing::writeFile(system / "org.kde.kate.desktop",
                     "[Desktop Entry]\nType=Application\nName=Kate\nIcon=kate\nStartupWMClass=kate\n");
  testing::writeFile(system / "thunderbird.desktop",
                     "# comment\n[Desktop Entry]\nType=Application\nName=Thunderbird\nName[de]=Thunderbird-Mail\n"
                     "Icon=thunderbird\nStartupWMClass=Thunderbird-ESR\n[Desktop Action compose]\nName=Compose\n");
  testing::writeFile(user / "hidden.desktop", "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n");
  testing::writeFile(system / "hidden.desktop", "[Desktop Entry]\nType=Application\nName=Hidden app\n");
  testing::writeFile(system / "kde" / "org.kde.okular.desktop",
                     "[Desktop Entry]\nType=Application\nName=Okular\\sViewer\nIcon=/opt/okular.png\n");
  testing::writeFile(system / "link.desktop", "[Desktop Entry]\nType=Link\nName=A link\n");

  setInterfaceLanguage(AppLanguage::en);
  DesktopEntries entries({user.path(), system.path()});
  struct Case {
    const char* key;
    std::optional<std::string> name;
    std::string icon;
  } cases[] = {
      {"org.kde.kate", "Kate (mine)", "kate-custom"},
      {"org.kde.kate.desktop", "Kate (mine)", "kate-custom"},
      {"thunderbird", "Thunderbird", "thunderbird"},
      {"thunderbird-esr", "Thunderbird", "thunderbird"},
      {"kde-org.kde.okular", "Okular Viewer", "/opt/okular.png"},
      {"hidden", std::nullopt, ""},
      {"link", std::nullopt, ""},
      {"gedit", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto e = entries.find(c.key);
    EXPECT_EQ(e ? std::optional(e->name) : std::nullopt, c.name);
    if (e) {
      EXPECT_EQ(e->icon, c.icon);
    }
  }
  setInterfaceLanguage(AppLanguage::de);
  DesktopEntries german({user.path(), system.path()});
  EXPECT_EQ(german.find("thunderbird")->name, "Thunderbird-Mail");
  setInterfaceLanguage(AppLanguage::en);
}

// Flatpak exports each entry as a relative symlink into the app's deployment,
// whose "current" and "active" are symlinks again; the entry is still named by
// the export's file name, as the file chooser and the front window name it.
TEST(DesktopEntriesTest, FlatpakExportsAreNamedByTheirLinkedFileName) {
  testing::TempDir home, system;
  auto install = [](const std::filesystem::path& flatpak, const std::string& id, const std::string& body) {
    const auto deployed = flatpak / "app" / id / "x86_64" / "stable" / "0123abcd";
    testing::writeFile(deployed / "export/share/applications" / (id + ".desktop"), body);
    std::filesystem::create_directory_symlink("x86_64/stable", flatpak / "app" / id / "current");
    std::filesystem::create_directory_symlink("0123abcd", flatpak / "app" / id / "x86_64/stable/active");
    const auto exports = flatpak / "exports/share/applications";
    std::filesystem::create_directories(exports);
    std::filesystem::create_symlink(
        "../../../app/" + id + "/current/active/export/share/applications/" + id + ".desktop",
        exports / (id + ".desktop"));
    return exports;
  };
  const auto user = install(home / ".local/share/flatpak", "org.example.App",
                            "[Desktop Entry]\nType=Application\nName=Example\nIcon=org.example.App\n");
  const auto shared = install(system / "var/lib/flatpak", "com.citrix.Workspace",
                              "[Desktop Entry]\nType=Application\nName=Citrix Workspace\nIcon=com.citrix.Workspace\n"
                              "StartupWMClass=Wfica\n");

  setInterfaceLanguage(AppLanguage::en);
  DesktopEntries entries({user, shared});
  struct Case {
    const char* key;
    const char* name;
  } cases[] = {
      {"org.example.App", "Example"},
      {"com.citrix.Workspace", "Citrix Workspace"},
      {"wfica", "Citrix Workspace"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const auto e = entries.find(c.key);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->name, c.name);
  }
  EXPECT_EQ(entries.find("org.example.App")->icon, "org.example.App");
}

TEST(DesktopEntriesTest, FoldersFollowTheXdgVariables) {
  testing::TempHome home;
  ::setenv("XDG_DATA_DIRS", "/one:relative:/two/", 1);
  auto folders = DesktopEntries::applicationFolders();
  ::unsetenv("XDG_DATA_DIRS");
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0], home.path() / ".local/share" / "applications");
  EXPECT_EQ(folders[1], std::filesystem::path("/one/applications"));
  EXPECT_EQ(folders[2], std::filesystem::path("/two/applications"));
}

}  // namespace
}  // namespace talvenor
