#include "platform/desktop/linux_desktop_services.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

#include "core/base/thread_start.h"

extern char** environ;

namespace talvenor {
namespace {

bool desktopIs(std::string_view currentDesktop, std::string_view name) {
  // A colon-separated list, most specific first.
  size_t start = 0;
  while (start <= currentDesktop.size()) {
    size_t colon = currentDesktop.find(':', start);
    std::string_view part = currentDesktop.substr(start, colon == std::string_view::npos ? std::string_view::npos
                                                                                          : colon - start);
    if (part == name) return true;
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return false;
}

}  // namespace

namespace {

std::optional<std::vector<std::string>> desktopSettingsCommand(
    std::string_view anchor, std::string_view currentDesktop,
    const std::function<bool(const std::string&)>& installed) {
  bool accessibility = anchor == "Privacy_Accessibility";
  bool microphone = anchor == "Privacy_Microphone";
  bool keyboard = anchor == "Keyboard";
  if (!accessibility && !microphone && !keyboard) return std::nullopt;  // key events need no setting here

  auto use = [&](std::vector<std::string> argv) -> std::optional<std::vector<std::string>> {
    if (!installed(argv.front())) return std::nullopt;
    return argv;
  };
  // The keyboard's own settings, where a key's other use is switched off.
  if (keyboard) {
    if (desktopIs(currentDesktop, "GNOME") || desktopIs(currentDesktop, "Unity"))
      return use({"gnome-control-center", "keyboard"});
    if (desktopIs(currentDesktop, "KDE")) {
      if (auto argv = use({"systemsettings", "kcm_keyboard"})) return argv;
      return use({"systemsettings5", "kcm_keyboard"});
    }
    if (desktopIs(currentDesktop, "X-Cinnamon")) return use({"cinnamon-settings", "keyboard"});
    if (desktopIs(currentDesktop, "XFCE")) return use({"xfce4-keyboard-settings"});
    if (desktopIs(currentDesktop, "MATE")) return use({"mate-keyboard-properties"});
    return std::nullopt;
  }
  if (desktopIs(currentDesktop, "GNOME") || desktopIs(currentDesktop, "Unity")) {
    return use({"gnome-control-center", accessibility ? "universal-access" : "sound"});
  }
  if (desktopIs(currentDesktop, "KDE")) {
    std::string page = accessibility ? "kcm_access" : "kcm_pulseaudio";
    if (auto argv = use({"systemsettings", page})) return argv;
    return use({"systemsettings5", page});  // Plasma 5
  }
  if (desktopIs(currentDesktop, "X-Cinnamon")) {
    return use({"cinnamon-settings", accessibility ? "universal-access" : "sound"});
  }
  if (desktopIs(currentDesktop, "XFCE")) {
    if (accessibility) return use({"xfce4-accessibility-settings"});
    return std::nullopt;
  }
  if (desktopIs(currentDesktop, "MATE")) {
    return use({accessibility ? "mate-at-properties" : "mate-volume-control"});
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<std::string>> privacySettingsCommand(
    std::string_view anchor, std::string_view currentDesktop,
    const std::function<bool(const std::string&)>& installed) {
  if (auto argv = desktopSettingsCommand(anchor, currentDesktop, installed)) return argv;
  // A desktop without a sound page of its own (XFCE, sway, …) usually has
  // the PulseAudio mixer; its fourth tab lists the input devices.
  if (anchor == "Privacy_Microphone" && installed("pavucontrol"))
    return std::vector<std::string>{"pavucontrol", "--tab=4"};
  return std::nullopt;
}

bool programOnPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= dirs.size()) {
    size_t colon = dirs.find(':', start);
    std::string dir(dirs.substr(start, colon == std::string_view::npos ? std::string_view::npos : colon - start));
    if (!dir.empty()) {
      std::string candidate = dir + "/" + name;
      struct stat st{};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
        return true;
    }
    if (colon == std::string_view::npos) break;
    start = colon + 1;
  }
  return false;
}

bool spawnDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], nullptr, &attributes, args.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) return false;
  // Reap it whenever it ends, so that no zombie is left behind.
  startThread("reaper", [pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

bool LinuxDesktopServices::openPrivacySettings(std::string_view anchor) {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  auto argv = privacySettingsCommand(anchor, desktop ? desktop : "", programOnPath);
  return argv && spawnDetached(*argv);
}

bool LinuxDesktopServices::launchNewInstance() {
  if (beforeNewInstance_) beforeNewInstance_();
  return spawnDetached({executablePath().string()});
}

std::filesystem::path LinuxDesktopServices::executablePath() {
  // An AppImage runs from a temporary mount; the file to start again is the image.
  if (const char* image = std::getenv("APPIMAGE"); image && *image) return image;
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

}  // namespace talvenor
