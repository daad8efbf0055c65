/*
 * Builds the program's folder paths from the environment on each call, with the home folder as the
 * base when an XDG variable gives no absolute path. With XDG_CONFIG_HOME=/x the result is
 * /x/Talvenor; unset, with HOME=/home/u, it is /home/u/.config/Talvenor.
 */
#include "core/base/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace talvenor {
namespace {

std::filesystem::path xdgFolderPath(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  std::filesystem::path base;
  // Relative values are invalid under the XDG rules and are ignored.
  if (value && *value && value[0] == '/') base = value;
  else base = homeFolder() / fallback;
  return base / "Talvenor";
}

std::filesystem::path xdgFolder(const char* variable, const char* fallback) {
  std::filesystem::path folder = xdgFolderPath(variable, fallback);
  std::error_code ec;
  // With the error code a failed creation does not throw; the path is returned all the same, and
  // the failure shows when a caller uses the folder.
  std::filesystem::create_directories(folder, ec);
  return folder;
}

}  // namespace

std::filesystem::path homeFolder() {
  // An empty HOME counts as unset, and /tmp is the last resort.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

std::filesystem::path dataFolder() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path configFolder() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }
std::filesystem::path configFolderPath() { return xdgFolderPath("XDG_CONFIG_HOME", ".config"); }
std::filesystem::path dataFolderPath() { return xdgFolderPath("XDG_DATA_HOME", ".local/share"); }
std::filesystem::path stateFolder() { return xdgFolder("XDG_STATE_HOME", ".local/state"); }
std::filesystem::path cacheFolder() { return xdgFolder("XDG_CACHE_HOME", ".cache"); }

}  // namespace talvenor
