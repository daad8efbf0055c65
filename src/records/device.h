#pragma once
// Which computer a record comes from: the device identifier that history
// items, notes, statistics and the sync folder carry, and the computer's
// user-visible name.
#include <string>

#include "core/base/settings_file.h"

namespace talvenor {

// TALVENOR_DEVICE_ID when set and not empty (not stored); else the stored
// "deviceID" setting as it is (also when empty); else a new upper-case UUID
// that is stored. Works it out anew on every call.
std::string resolveDeviceID(SettingsFile& settings);

// resolveDeviceID, worked out on the first call and then the same for the
// whole run; safe from any thread.
const std::string& currentDeviceID(SettingsFile& settings);

// The name the user gave this computer (the desktop's pretty host name, else
// the host name); "Computer" when the system has none.
std::string computerName();

}  // namespace talvenor
