#pragma once
// The desktop around the program: its settings panels, the program's own
// executable, and starting a new instance of it.
#include <filesystem>
#include <string_view>

namespace talvenor {

class DesktopServices {
 public:
  virtual ~DesktopServices() = default;

  // Opens the desktop's own settings at the page that grants the permission
  // named by the anchor ("Privacy_Accessibility", "Privacy_Microphone",
  // "Privacy_ListenEvent"); false when this desktop has no such page.
  virtual bool openPrivacySettings(std::string_view anchor) = 0;
  // Starts a new, independent instance of the running program.
  virtual bool launchNewInstance() = 0;
  // The file the running program was started from.
  virtual std::filesystem::path executablePath() = 0;
};

}  // namespace talvenor
