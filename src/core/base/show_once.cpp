#include "core/base/show_once.h"

#include "core/base/settings_file.h"

namespace talvenor {

bool showOnce(const std::string& name, const std::string& suffix, SettingsFile& settings) {
  const std::string key = "upgradeHint." + name + "." + suffix;
  // A value that is not a boolean counts as not shown.
  if (settings.readBool(key).valueOr(false)) return false;
  settings.set(key, true);
  return true;
}

}  // namespace talvenor
