#include <gtest/gtest.h>
#include <stdlib.h>

#include <set>

#include "platform/desktop/linux_desktop_services.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

using Argv = std::vector<std::string>;

TEST(PrivacySettings, EachDesktopOpensItsOwnPage) {
  std::set<std::string> installed{"gnome-control-center", "systemsettings5", "xfce4-accessibility-settings",
                                  "cinnamon-settings", "mate-at-properties"};
  auto has = [&](const std::string& p) { return installed.contains(p); };
  struct Case {
    const char* anchor;
    const char* desktop;
    std::optional<Argv> argv;
  } cases[] = {
      {"Privacy_Accessibility", "GNOME", Argv{"gnome-control-center", "universal-access"}},
      {"Privacy_Accessibility", "ubuntu:GNOME", Argv{"gnome-control-center", "universal-access"}},
      {"Privacy_Microphone", "GNOME", Argv{"gnome-control-center", "sound"}},
      {"Privacy_Accessibility", "KDE", Argv{"systemsettings5", "kcm_access"}},
      {"Privacy_Microphone", "KDE", Argv{"systemsettings5", "kcm_pulseaudio"}},
      {"Privacy_Accessibility", "XFCE", Argv{"xfce4-accessibility-settings"}},
      {"Privacy_Microphone", "XFCE", std::nullopt},
      {"Privacy_Accessibility", "X-Cinnamon", Argv{"cinnamon-settings", "universal-access"}},
      {"Privacy_Accessibility", "MATE", Argv{"mate-at-properties"}},
      {"Privacy_Microphone", "MATE", std::nullopt},  // not installed here
      {"Privacy_Accessibility", "sway", std::nullopt},
      {"Privacy_Accessibility", "", std::nullopt},
      {"Privacy_ListenEvent", "GNOME", std::nullopt},
      {"Privacy_Accessibility", "GNOME-Flashback", std::nullopt},
      {"Keyboard", "ubuntu:GNOME", Argv{"gnome-control-center", "keyboard"}},
      {"Keyboard", "KDE", Argv{"systemsettings5", "kcm_keyboard"}},
      {"Keyboard", "X-Cinnamon", Argv{"cinnamon-settings", "keyboard"}},
      {"Keyboard", "XFCE", std::nullopt},  // not installed here
      {"Keyboard", "sway", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(privacySettingsCommand(c.anchor, c.desktop, has), c.argv) << c.anchor << " on " << c.desktop;
  installed.insert("systemsettings");
  EXPECT_EQ(privacySettingsCommand("Privacy_Accessibility", "KDE", has), (Argv{"systemsettings", "kcm_access"}));

  // Where the desktop has no sound page, the PulseAudio mixer's input tab.
  installed.insert("pavucontrol");
  const Argv mixer{"pavucontrol", "--tab=4"};
  for (const char* desktop : {"XFCE", "MATE", "sway", ""})
    EXPECT_EQ(privacySettingsCommand("Privacy_Microphone", desktop, has), mixer) << desktop;
  EXPECT_EQ(privacySettingsCommand("Privacy_Microphone", "GNOME", has), (Argv{"gnome-control-center", "sound"}));
  EXPECT_EQ(privacySettingsCommand("Privacy_Accessibility", "sway", has), std::nullopt);
}

TEST(Programs, AreFoundOnThePathAndStartedWithoutAShell) {
  EXPECT_TRUE(programOnPath("sh"));
  EXPECT_FALSE(programOnPath("talvenor-no-such-program"));
  EXPECT_FALSE(programOnPath("/nonexistent/program"));

  testing::TempDir dir;
  auto marker = dir / "a b; touch injected";
  EXPECT_TRUE(spawnDetached({"touch", marker.string()}));
  for (int i = 0; i < 200 && !std::filesystem::exists(marker); ++i) usleep(10000);
  EXPECT_TRUE(std::filesystem::exists(marker)) << "the argument reached the program whole";
  EXPECT_FALSE(std::filesystem::exists("injected"));
  EXPECT_FALSE(spawnDetached({"talvenor-no-such-program"}));
  EXPECT_FALSE(spawnDetached({}));
}

TEST(Executable, IsTheRunningFileOrTheAppImage) {
  LinuxDesktopServices desktop;
  ::unsetenv("APPIMAGE");
  EXPECT_EQ(desktop.executablePath(), std::filesystem::read_symlink("/proc/self/exe"));
  ::setenv("APPIMAGE", "/home/u/Talvenor.AppImage", 1);
  EXPECT_EQ(desktop.executablePath(), "/home/u/Talvenor.AppImage");
  ::unsetenv("APPIMAGE");
}

}  // namespace
}  // namespace talvenor
