#include "records/device.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>

#include "core/types/uuid.h"

namespace talvenor {

std::string resolveDeviceID(SettingsFile& settings) {
  if (const char* env = std::getenv("TALVENOR_DEVICE_ID"); env && *env) return env;
  auto stored = settings.readString("deviceID");
  if (stored.present()) return stored.value;
  std::string made = Uuid::random().string();
  settings.set("deviceID", made);
  return made;
}

const std::string& currentDeviceID(SettingsFile& settings) {
  static std::once_flag once;
  static std::string id;
  std::call_once(once, [&] { id = resolveDeviceID(settings); });
  return id;
}

std::string computerName() {
  // systemd keeps the name the user chose in PRETTY_HOSTNAME.
  std::ifstream info("/etc/machine-info");
  std::string line;
  while (std::getline(info, line)) {
    if (line.rfind("PRETTY_HOSTNAME=", 0) != 0) continue;
    std::string value = line.substr(16);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    if (!value.empty()) return value;
  }
  char host[HOST_NAME_MAX + 1] = {};
  if (::gethostname(host, sizeof host - 1) == 0 && host[0]) return host;
  return "Computer";
}

}  // namespace talvenor
