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
