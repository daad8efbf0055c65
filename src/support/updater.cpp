#include "support/updater.h"

#include <ctime>
#include <fstream>
#include <thread>

#include "cleanup/http_client.h"
#include "core/base/localization.h"
#include "core/base/log.h"
#include "core/base/settings_file.h"
#include "core/base/thread_start.h"

namespace talvenor {

struct UpdateController::FeedResult {
  std::optional<ReleaseInfo> release;
  bool reached = false;
  bool verified = false;
};

namespace {


// What "Skip this version" remembers: the version with its build, so that a
// new build of the same version is offered again.
std::string skipMark(const ReleaseInfo& release) { return release.version + "+" + std::to_string(release.build); }

// Stops a download that grows past the size the signed feed gave, or a
// feed past its bound.
struct TooLarge {};

}  // namespace

UpdateController::UpdateController(Setup setup, Delegate* delegate) : setup_(std::move(setup)), delegate_(delegate) {}

UpdateController::~UpdateController() {
  *alive_ = false;
  nextCheck_.cancel();
}

std::string UpdateController::feedUrl() const { return appendingPath(setup_.serviceBase, kReleaseFeedFile); }

std::string UpdateController::packageUrl(const ReleaseInfo& info) const {
  return appendingPath(setup_.serviceBase, "packages/" + info.packageFile);
}

bool UpdateController::automaticallyChecks() const {
  return setup_.settings->readBool(kAutomaticChecksKey).valueOr(setup_.automaticChecksByDefault);
}

void UpdateController::setAutomaticallyChecks(bool on) {
  if (setup_.settings->readBool(kAutomaticChecksKey).valueOr(!on) != on) setup_.settings->set(kAutomaticChecksKey, on);
  if (started_) scheduleNext();
}

std::optional<std::chrono::system_clock::time_point> UpdateController::lastCheckDate() const {
  const auto read = setup_.settings->readDouble(kLastCheckKey);
  if (!read.present()) return std::nullopt;
  return fromReferenceDate(read.value);
}

std::optional<std::string> UpdateController::skippedVersion() const {
  const auto read = setup_.settings->readString(kSkippedVersionKey);
  if (!read.present()) return std::nullopt;
  return read.value;
}

int UpdateController::addObserver(Observer observer) {
  observers_.emplace_back(nextObserver_, std::move(observer));
  return nextObserver_++;
}

void UpdateController::removeObserver(int id) {
  std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

void UpdateController::changed() {
  const auto observers = observers_;
  for (const auto& [id, observer] : observers) observer();
}

void UpdateController::setStage(Stage stage) {
  stage_ = stage;
  changed();
}

void UpdateController::startUpdater() {
  if (started_) return;
  started_ = true;
  scheduleNext();
}

void UpdateController::scheduleNext() {
  nextCheck_.cancel();
  nextCheck_ = {};
  if (!automaticallyChecks()) return;
  Seconds wait = kFirstCheckDelay;
  if (const auto last = lastCheckDate()) {
    const Seconds due = std::chrono::duration_cast<Seconds>(*last + std::chrono::duration_cast<std::chrono::system_clock::duration>(kCheckInterval) -
                                                            setup_.wallClock->now());
    wait = std::max(wait, due);
  }
  std::weak_ptr<bool> alive = alive_;
  nextCheck_ = setup_.queue->postAfter(wait, [this, alive] {
    if (alive.expired()) return;
    runCheck(false);
  });
}

void UpdateController::checkForUpdates() {
  if (stage_ == Stage::downloading || stage_ == Stage::handedOver) {
    changed();  // the window that is open comes to the front
    return;
  }
  release_.reset();
  failureText_.clear();
  setStage(Stage::checking);
  runCheck(true);
}

void UpdateController::runCheck(bool userInitiated) {
  if (checking_) return;  // the running check answers this one too
  checking_ = true;
  std::weak_ptr<bool> alive = alive_;
  HttpClient* http = setup_.http;
  MainQueue* queue = setup_.queue;
  const std::string url = feedUrl();
  const PackKeyTable keys = setup_.keys;
  const auto deadline = setup_.checkDeadline;
  // The check catches what it throws itself: it always answers.
  startDetached("update check", [=, this] {
    auto result = std::make_shared<FeedResult>();
    try {
      HttpRequest request;
      request.url = url;
      request.timeout = std::chrono::seconds(30);
      request.deadline = deadline;
      request.cancellation = programEnding();
      std::string body;
      const HttpResponse response = http->send(request, [&](const HttpResponse& head, std::string_view piece) {
        if (!head.isSuccess()) return;
        if (body.size() + piece.size() > kFeedLimit) throw TooLarge{};
        body.append(piece);
      });
      if (response.isSuccess()) {
        result->reached = true;
        auto opened = openReleaseFeed(body, keys);
        if (opened) {
          result->verified = true;
          result->release = std::move(opened.value());
        } else {
          appLog().error("update feed refused: %{public}s", std::string(toString(*opened.failure())));
        }
      } else {
        appLog().error("update feed not read: status %{public}ld", static_cast<long>(response.status));
      }
    } catch (const NetworkError& error) {
      appLog().error("update feed not read: %{public}s", std::string(toString(error.code())));
    } catch (const TooLarge&) {
      // No feed is this large; whoever sent it is not the update service.
      *result = FeedResult{};
      result->reached = true;
      appLog().error("update feed refused: larger than %{public}ld bytes", static_cast<long>(kFeedLimit));
    } catch (const std::exception& error) {
      *result = FeedResult{};
      appLog().error("update feed not read: %{public}s", std::string(error.what()));
    } catch (...) {
      *result = FeedResult{};
      appLog().error("update feed not read: an unknown failure");
    }
    postFromDetachedWork(*queue, [this, alive, result, userInitiated] {
      if (alive.expired()) return;
      checkDone(userInitiated, *result);
    });
  });
}

void UpdateController::checkDone(bool userInitiated, const FeedResult& result) {
  checking_ = false;
  setup_.settings->set(kLastCheckKey, secondsSinceReferenceDate(setup_.wallClock->now()));
  if (started_) scheduleNext();
  // A user's check asked while a scheduled one ran is answered by it.
  const bool forWindow = userInitiated || stage_ == Stage::checking;
  const bool newer = result.release && isNewerRelease(result.release->version, result.release->build,
                                                      setup_.currentVersion, setup_.currentBuild);
  if (!forWindow) {
    if (!newer || stage_ != Stage::closed) return;
    if (skippedVersion() == skipMark(*result.release)) return;
    release_ = result.release;
    delegate_->aboutToHandleUpdate(result.release->version, false, false);
    return;
  }
  if (!result.reached) {
    failureText_ = localized("The update service could not be reached. Please try again later.");
    setStage(Stage::failed);
  } else if (!result.verified) {
    failureText_ = localized("The update information could not be verified, so nothing is offered or installed.");
    setStage(Stage::failed);
  } else if (!newer) {
    setStage(Stage::upToDate);
  } else {
    release_ = result.release;
    delegate_->aboutToHandleUpdate(release_->version, true, true);
    setStage(Stage::available);
  }
}

void UpdateController::install() {
  if (stage_ != Stage::available || !release_) return;
  progress_ = 0;
  setStage(Stage::downloading);
  std::weak_ptr<bool> alive = alive_;
  HttpClient* http = setup_.http;
  MainQueue* queue = setup_.queue;
  const ReleaseInfo info = *release_;
  const std::string url = packageUrl(info);
  const std::filesystem::path folder = setup_.downloadFolder;
  // A download that ends by an exception has failed, as one not reached,
  // and leaves no partial file.
  auto failed = [this, alive, queue, partial = folder / (info.packageFile + ".part")](const std::exception_ptr&) {
    std::error_code ec;
    std::filesystem::remove(partial, ec);
    postFromDetachedWork(*queue, [this, alive] {
      if (alive.expired()) return;
      failureText_ = localized("The update could not be downloaded. Please try again later.");
      setStage(Stage::failed);
    });
  };
  startDetached("update download", [=, this] {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const auto target = folder / info.packageFile;
    auto partial = target;
    partial += ".part";
    bool reached = false;
    bool matches = false;
    try {
      std::ofstream out(partial, std::ios::binary | std::ios::trunc);
      std::uint64_t received = 0;
      int lastPercent = -1;
      HttpRequest request;
      request.url = url;
      request.cancellation = programEnding();
      const HttpResponse response = http->send(request, [&](const HttpResponse& head, std::string_view piece) {
        if (!head.isSuccess()) return;
        received += piece.size();
        if (received > info.packageSize) throw TooLarge{};
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        const int percent = static_cast<int>(received * 100 / info.packageSize);
        if (percent != lastPercent) {
          lastPercent = percent;
          postFromDetachedWork(*queue, [this, alive, percent] {
            if (alive.expired()) return;
            progress_ = percent / 100.0;
            changed();
          });
        }
      });
      out.close();
      reached = response.isSuccess();
      matches = reached && out && packageMatches(partial, info);
    } catch (const TooLarge&) {
      reached = true;
    } catch (const NetworkError&) {
    } catch (const std::exception& error) {
      matches = false;
      appLog().error("update %{public}s not downloaded: %{public}s", info.version, std::string(error.what()));
    } catch (...) {
      matches = false;
    }
    if (matches) {
      std::filesystem::rename(partial, target, ec);
      matches = !ec;
    }
    if (!matches) {
      std::filesystem::remove(partial, ec);
      if (reached) appLog().error("update %{public}s: the package did not match the feed and was deleted", info.version);
    }
    postFromDetachedWork(*queue, [this, alive, reached, matches, target] {
      if (alive.expired()) return;
      if (!matches) {
        failureText_ = reached ? localized("The downloaded update did not match its signature and was deleted. "
                                           "Nothing was installed.")
                               : localized("The update could not be downloaded. Please try again later.");
        setStage(Stage::failed);
        return;
      }
      appLog().notice("update %{public}s: verified package handed to the installer", release_ ? release_->version : std::string());
      if (!setup_.desktop->openPackage(target)) {
        setup_.desktop->reveal(target);
        failureText_ = localizedFormat("No package installer could open the update. The verified package is in %@.",
                                       {target.parent_path().string()});
        setStage(Stage::failed);
        return;
      }
      delegate_->updateWillFinish();
      setStage(Stage::handedOver);
    });
  }, std::move(failed));
}

void UpdateController::later() {
  if (stage_ == Stage::closed) return;
  if (stage_ == Stage::downloading) return;  // the download finishes first
  delegate_->userGaveAttention();
  setStage(Stage::closed);
}

void UpdateController::skipThisVersion() {
  if (release_) setup_.settings->set(kSkippedVersionKey, skipMark(*release_));
  delegate_->userGaveAttention();
  setStage(Stage::closed);
}

// ---- Updater ----

Updater::Updater(MainQueue& queue, const WallClock& wallClock, SettingsFile& settings)
    : queue_(queue), wallClock_(wallClock), settings_(settings) {}

Updater::~Updater() {
  *alive_ = false;
  promptTask_.cancel();
}

int Updater::addObserver(Observer observer) {
  observers_.emplace_back(nextObserver_, std::move(observer));
  return nextObserver_++;
}

void Updater::removeObserver(int id) {
  std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

void Updater::changed() {
  const auto observers = observers_;
  for (const auto& [id, observer] : observers) observer();
}

void Updater::start(const ControllerFactory& makeController) {
  if (controller_) return;
  controller_ = makeController(this);
  controller_->startUpdater();
  setAutomaticallyChecks(controller_->automaticallyChecks());
  if (!isRunning_) {
    isRunning_ = true;
    changed();
  }
}

void Updater::setAutomaticallyChecks(bool on) {
  const bool differs = on != automaticallyChecks_;
  automaticallyChecks_ = on;
  if (controller_) controller_->setAutomaticallyChecks(on);
  if (differs) changed();
}

void Updater::setPendingVersion(std::optional<std::string> version) {
  if (version == pendingVersion_) return;
  pendingVersion_ = std::move(version);
  changed();
}

bool Updater::promptShownToday() const {
  const auto read = settings_.readDouble(kPromptShownAtKey);
  if (!read.present()) return false;
  const std::time_t shown = std::chrono::system_clock::to_time_t(fromReferenceDate(read.value));
  const std::time_t now = std::chrono::system_clock::to_time_t(wallClock_.now());
  std::tm a{}, b{};
  localtime_r(&shown, &a);
  localtime_r(&now, &b);
  return a.tm_year == b.tm_year && a.tm_yday == b.tm_yday;
}

void Updater::promptWhenIdle(Seconds delay) {
  if (!pendingVersion_) return;
  if (promptShownToday()) return;
  promptTask_.cancel();
  std::weak_ptr<bool> alive = alive_;
  const std::string version = *pendingVersion_;
  promptTask_ = queue_.postAfter(delay, [this, alive, delay, version] {
    if (alive.expired() || !pendingVersion_) return;
    if (isBusy()) {
      promptWhenIdle(delay);
      return;
    }
    settings_.set(kPromptShownAtKey, secondsSinceReferenceDate(wallClock_.now()));
    appLog().notice("update %{public}s: showing the update window", version);
    activate();
    if (controller_) controller_->checkForUpdates();
  });
}

void Updater::checkForUpdates() {
  activate();
  if (controller_) controller_->checkForUpdates();
}

void Updater::aboutToHandleUpdate(const std::string& version, bool showsWindowNow, bool userInitiated) {
  appLog().notice("update %{public}s found, window now: %{bool,public}d, asked by user: %{bool,public}d", version,
                  showsWindowNow, userInitiated);
  if (showsWindowNow) {
    setPendingVersion(std::nullopt);
    return;
  }
  setPendingVersion(version);
  promptWhenIdle(kIdleDelay);
}

}  // namespace talvenor
