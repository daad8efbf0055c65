#pragma once
// The feedback and update parts of the running program: the desktop they
// use (mail program, Downloads folder, file manager, alerts, package
// installer), the facts of the diagnostic report read from the program's
// state, and the update controller with its scheduled checks.
#include <memory>

#include "core/base/main_queue.h"
#include "support/diagnostic_report.h"
#include "support/feedback_model.h"
#include "support/support_desktop.h"
#include "support/updater.h"

namespace talvenor {

class AppState;
class PermissionHelpers;
class ProgramSync;
struct RecordStores;
class SettingsFile;
class ThermalMonitor;
class UpdateWindowController;

class QtSupportDesktop final : public SupportDesktop {
 public:
  bool openUrl(const std::string& url) override;
  std::optional<std::filesystem::path> downloadsFolder() override;
  void reveal(const std::filesystem::path& file) override;
  void showAlert(const std::string& message, const std::string& informative) override;
  bool openPackage(const std::filesystem::path& package) override;
};

// Asks the file manager to show the item selected in its folder
// (org.freedesktop.FileManager1); false when no file manager answered.
bool showItemInFileManager(const std::filesystem::path& item);

// The package installers tried in turn, each an argument vector with the
// package last; the desktop's handler of the file comes after them.
std::vector<std::vector<std::string>> packageInstallerCommands(const std::filesystem::path& package);

class ProgramSupport {
 public:
  ProgramSupport(AppState& state, PermissionHelpers& permissions, SettingsFile& settings, MainQueue& queue,
                 const WallClock& wallClock, ThermalMonitor* thermal);
  ~ProgramSupport();

  // Sync and the history once the delegate has them; none before.
  void setRecords(ProgramSync* sync, RecordStores* records);

  // Starts the update controller's scheduled checks and holds found updates
  // back while a dictation runs.
  void startUpdates();
  // "Check for Updates …" of the tray menu and the About page.
  void checkForUpdates();
  Updater& updater() { return *updater_; }

  ReportFacts reportFacts();
  // What the feedback window's model needs.
  FeedbackModel::Services feedbackServices();
  SupportDesktop& desktop() { return desktop_; }

 private:
  AppState& state_;
  PermissionHelpers& permissions_;
  SettingsFile& settings_;
  MainQueue& queue_;
  const WallClock& wallClock_;
  ThermalMonitor* thermal_;
  ProgramSync* sync_ = nullptr;
  RecordStores* records_ = nullptr;
  QtSupportDesktop desktop_;
  std::unique_ptr<Updater> updater_;
  std::unique_ptr<UpdateWindowController> updateWindow_;
  int stateObserver_ = 0;
  bool wasBusy_ = false;
};

}  // namespace talvenor
