#pragma once
#include <string>

namespace talvenor {

class SettingsFile;

// One-time switches under "upgradeHint.<name>.<suffix>": true the first time
// and stored, false from then on (also after a restart).
bool showOnce(const std::string& name, const std::string& suffix, SettingsFile& settings);

}  // namespace talvenor
