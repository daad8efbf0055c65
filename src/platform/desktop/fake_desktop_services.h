#pragma once
#include <string>
#include <vector>

#include "platform/desktop/desktop_services.h"

namespace talvenor {

class FakeDesktopServices : public DesktopServices {
 public:
  bool hasSettingsPage = true;
  bool launchSucceeds = true;
  std::filesystem::path executable = "/opt/talvenor/bin/talvenor";
  std::vector<std::string> opened;  // anchors asked for
  int launches = 0;

  bool openPrivacySettings(std::string_view anchor) override {
    opened.emplace_back(anchor);
    return hasSettingsPage;
  }
  bool launchNewInstance() override {
    ++launches;
    return launchSucceeds;
  }
  std::filesystem::path executablePath() override { return executable; }
};

}  // namespace talvenor
