#pragma once
// The Linux desktop: settings pages of GNOME, KDE Plasma, Xfce, Cinnamon and
// MATE; programs are started with an argument vector, never through a shell.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/desktop_services.h"

namespace talvenor {

// The command that opens the desktop's settings for a permission anchor:
// `currentDesktop` is XDG_CURRENT_DESKTOP ("ubuntu:GNOME", "KDE", …) and
// `installed` tells whether a program is on the PATH. None when the desktop
// has no page for it.
std::optional<std::vector<std::string>> privacySettingsCommand(
    std::string_view anchor, std::string_view currentDesktop,
    const std::function<bool(const std::string&)>& installed);

// Whether a program of that name is an executable file on $PATH.
bool programOnPath(const std::string& name);

// Starts a program detached from this one (own session, reaped when it
// ends); false when it could not be started.
bool spawnDetached(const std::vector<std::string>& argv);

class LinuxDesktopServices : public DesktopServices {
 public:
  bool openPrivacySettings(std::string_view anchor) override;
  bool launchNewInstance() override;
  // Runs just before a new instance starts: this one stops taking later
  // starts, so the new one waits for it to end instead of handing over.
  void setBeforeNewInstance(std::function<void()> before) { beforeNewInstance_ = std::move(before); }
  // The AppImage the program runs from when it is one, else /proc/self/exe.
  std::filesystem::path executablePath() override;

 private:
  std::function<void()> beforeNewInstance_;
};

}  // namespace talvenor
