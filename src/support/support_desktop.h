#pragma once
// What the feedback and update parts ask of the desktop: open an address
// (the mail program through "mailto:"), the Downloads folder, showing a file
// in the file manager, a modal alert, and handing a package to the desktop's
// package installer. The program's implementation is on Qt (src/app); tests
// use FakeSupportDesktop.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace talvenor {

class SupportDesktop {
 public:
  virtual ~SupportDesktop() = default;
  // False when no program took the address.
  virtual bool openUrl(const std::string& url) = 0;
  virtual std::optional<std::filesystem::path> downloadsFolder() = 0;
  virtual void reveal(const std::filesystem::path& file) = 0;
  virtual void showAlert(const std::string& message, const std::string& informative) = 0;
  // False when no installer took the package.
  virtual bool openPackage(const std::filesystem::path& package) = 0;
};

class FakeSupportDesktop : public SupportDesktop {
 public:
  struct Alert {
    std::string message, informative;
  };
  bool mailProgram = true;
  bool installer = true;
  std::optional<std::filesystem::path> downloads;
  std::vector<std::string> openedUrls;
  std::vector<std::filesystem::path> revealed;
  std::vector<Alert> alerts;
  std::vector<std::filesystem::path> packages;

  bool openUrl(const std::string& url) override {
    openedUrls.push_back(url);
    return mailProgram;
  }
  std::optional<std::filesystem::path> downloadsFolder() override { return downloads; }
  void reveal(const std::filesystem::path& file) override { revealed.push_back(file); }
  void showAlert(const std::string& message, const std::string& informative) override {
    alerts.push_back({message, informative});
  }
  bool openPackage(const std::filesystem::path& package) override {
    packages.push_back(package);
    return installer;
  }
};

}  // namespace talvenor
