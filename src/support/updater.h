#pragma once
// Updates. `UpdateController` is the program's small update framework: it
// fetches the signed release feed from the update service once a day (when
// automatic checks are on) or when the user asks, and runs the update
// window's session: the version and its notes, "Install" (download, check
// against the signed feed, hand the package to the desktop's installer),
// "Later" and "Skip this version". Nothing from a feed whose signature does
// not verify is offered, downloaded or run.
//
// `Updater` adds the program's own rule on top: an update found by a
// scheduled check is never shown while the user dictates; its version waits
// and the window opens once the program is idle, at most once per calendar
// day. Everything here lives on the main thread; network work runs on
// threads of its own and reports back through the main queue.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/clock.h"
#include "core/base/main_queue.h"
#include "packs/signed_pack_file.h"
#include "support/release_feed.h"
#include "support/support_desktop.h"

namespace talvenor {

class HttpClient;
class SettingsFile;

class UpdateController {
 public:
  static constexpr const char* kAutomaticChecksKey = "TLAutomaticallyChecksForUpdates";
  static constexpr const char* kLastCheckKey = "TLUpdateLastCheck";
  static constexpr const char* kSkippedVersionKey = "TLUpdateSkippedVersion";
  static constexpr Seconds kCheckInterval{24 * 3600};
  // The first scheduled check after the start waits this long, so that it
  // never competes with the launch.
  static constexpr Seconds kFirstCheckDelay{60};

  // What the framework tells the program (the user driver's delegate).
  class Delegate {
   public:
    virtual ~Delegate() = default;
    virtual void aboutToHandleUpdate(const std::string& version, bool showsWindowNow, bool userInitiated) = 0;
    virtual void userGaveAttention() = 0;
    virtual void updateWillFinish() = 0;
  };

  struct Setup {
    MainQueue* queue = nullptr;
    const WallClock* wallClock = nullptr;
    SettingsFile* settings = nullptr;
    HttpClient* http = nullptr;
    SupportDesktop* desktop = nullptr;
    PackKeyTable keys;
    std::string serviceBase;  // the update service with "/v1/"
    std::filesystem::path downloadFolder;
    std::string currentVersion;
    std::int64_t currentBuild = 0;
    // Automatic checks when the user never chose.
    bool automaticChecksByDefault = true;
    // The whole check, however slowly the service answers.
    std::chrono::milliseconds checkDeadline{std::chrono::seconds(60)};
  };
  // A release feed is a few hundred bytes; anything past this is refused
  // unread.
  static constexpr std::size_t kFeedLimit = 64 * 1024;

  enum class Stage { closed, checking, upToDate, available, downloading, handedOver, failed };

  UpdateController(Setup setup, Delegate* delegate);
  ~UpdateController();
  UpdateController(const UpdateController&) = delete;
  UpdateController& operator=(const UpdateController&) = delete;

  // Scheduled checks begin (when automatic checks are on).
  void startUpdater();
  bool automaticallyChecks() const;
  void setAutomaticallyChecks(bool on);
  std::optional<std::chrono::system_clock::time_point> lastCheckDate() const;

  // A check the user asked for: the window opens and shows what it found.
  void checkForUpdates();

  // The update window's session.
  Stage stage() const { return stage_; }
  bool windowShown() const { return stage_ != Stage::closed; }
  const std::optional<ReleaseInfo>& release() const { return release_; }
  double downloadProgress() const { return progress_; }
  const std::string& failureText() const { return failureText_; }
  const std::string& currentVersion() const { return setup_.currentVersion; }
  void install();
  void later();
  void skipThisVersion();
  // The window was closed by its close button: as "Later".
  void windowClosed() { later(); }

  using Observer = std::function<void()>;
  int addObserver(Observer observer);
  void removeObserver(int id);

  std::string feedUrl() const;
  std::string packageUrl(const ReleaseInfo& info) const;

 private:
  struct FeedResult;
  void scheduleNext();
  void runCheck(bool userInitiated);
  void checkDone(bool userInitiated, const FeedResult& result);
  void setStage(Stage stage);
  void changed();
  std::optional<std::string> skippedVersion() const;

  Setup setup_;
  Delegate* delegate_;
  bool started_ = false;
  bool checking_ = false;
  TaskHandle nextCheck_;
  Stage stage_ = Stage::closed;
  std::optional<ReleaseInfo> release_;
  double progress_ = 0;
  std::string failureText_;
  std::vector<std::pair<int, Observer>> observers_;
  int nextObserver_ = 1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class Updater : public UpdateController::Delegate {
 public:
  static constexpr const char* kPromptShownAtKey = "TLUpdatePromptShownAt";
  static constexpr Seconds kIdleDelay{10};

  Updater(MainQueue& queue, const WallClock& wallClock, SettingsFile& settings);
  ~Updater() override;

  // Makes the controller, with this object as its delegate, and starts it; once.
  using ControllerFactory = std::function<std::unique_ptr<UpdateController>(UpdateController::Delegate*)>;
  void start(const ControllerFactory& makeController);

  UpdateController* controller() { return controller_.get(); }
  bool isRunning() const { return isRunning_; }
  const std::optional<std::string>& pendingVersion() const { return pendingVersion_; }
  bool automaticallyChecks() const { return automaticallyChecks_; }
  void setAutomaticallyChecks(bool on);

  // True while a dictation runs; set once before `start`.
  std::function<bool()> isBusy = [] { return false; };
  // Brings the program to the front before its update window opens.
  std::function<void()> activate = [] {};

  // Arms the idle prompt for the waiting update.
  void promptWhenIdle(Seconds delay);
  bool promptShownToday() const;
  // A check the user asked for (the tray menu, the About page).
  void checkForUpdates();

  // UpdateController::Delegate
  void aboutToHandleUpdate(const std::string& version, bool showsWindowNow, bool userInitiated) override;
  void userGaveAttention() override { setPendingVersion(std::nullopt); }
  void updateWillFinish() override { setPendingVersion(std::nullopt); }

  using Observer = std::function<void()>;
  int addObserver(Observer observer);
  void removeObserver(int id);

 private:
  void setPendingVersion(std::optional<std::string> version);
  void changed();

  MainQueue& queue_;
  const WallClock& wallClock_;
  SettingsFile& settings_;
  std::unique_ptr<UpdateController> controller_;
  bool isRunning_ = false;
  std::optional<std::string> pendingVersion_;
  bool automaticallyChecks_ = false;
  TaskHandle promptTask_;
  std::vector<std::pair<int, Observer>> observers_;
  int nextObserver_ = 1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace talvenor
