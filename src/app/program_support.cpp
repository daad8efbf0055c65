#include "app/program_support.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QLocale>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>
#include <fstream>

#include "app/program_sync.h"
#include "app/record_stores.h"
#include "cleanup/http_client.h"
#include "cleanup/service_endpoints.h"
#include "core/base/localization.h"
#include "core/base/paths.h"
#include "core/base/settings_file.h"
#include "state/permission_helpers.h"
#include "core/settings/model_recommendation.h"
#include "state/app_state.h"
#include "platform/desktop/linux_desktop_services.h"
#include "records/history_store.h"
#include "sync/sync_engine.h"
#include "ui/feedback/update_window.h"

namespace talvenor {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

std::string hostOf(const std::string& url) {
  const QUrl parsed(q(url));
  return parsed.host().toStdString();
}

// The power-saving profile of the machine, where the firmware or the power
// profiles daemon reports one.
bool powerSaverOn() {
  std::ifstream in("/sys/firmware/acpi/platform_profile");
  std::string profile;
  std::getline(in, profile);
  return profile == "low-power" || profile == "quiet";
}

}  // namespace

bool QtSupportDesktop::openUrl(const std::string& url) { return QDesktopServices::openUrl(QUrl(q(url))); }

std::optional<std::filesystem::path> QtSupportDesktop::downloadsFolder() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (folder.isEmpty()) return std::nullopt;
  return std::filesystem::path(folder.toStdString());
}

bool showItemInFileManager(const std::filesystem::path& item) {
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowItems");
  call << QStringList{QUrl::fromLocalFile(q(item.string())).toString()} << QString();
  const QDBusMessage answer = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
  return answer.type() == QDBusMessage::ReplyMessage;
}

void QtSupportDesktop::reveal(const std::filesystem::path& file) {
  // The file manager's own interface selects the file; without one the
  // folder opens.
  if (showItemInFileManager(file)) return;
  QDesktopServices::openUrl(QUrl::fromLocalFile(q(file.parent_path().string())));
}

void QtSupportDesktop::showAlert(const std::string& message, const std::string& informative) {
  // On the heap and not waited for: the window it stands over may go while it is open.
  auto* box = new QMessageBox(QApplication::activeWindow());
  box->setIcon(QMessageBox::Information);
  box->setText(q(message));
  box->setInformativeText(q(informative));
  box->setStandardButtons(QMessageBox::Ok);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

std::vector<std::vector<std::string>> packageInstallerCommands(const std::filesystem::path& package) {
  const std::string file = package.string();
  return {{"gnome-software", "--local-filename=" + file}, {"plasma-discover", file}, {"gdebi-gtk", file}};
}

bool QtSupportDesktop::openPackage(const std::filesystem::path& package) {
  for (const auto& command : packageInstallerCommands(package)) {
    if (!programOnPath(command.front())) continue;
    QStringList arguments;
    for (std::size_t i = 1; i < command.size(); ++i) arguments << q(command[i]);
    if (QProcess::startDetached(q(command.front()), arguments)) return true;
  }
  return QDesktopServices::openUrl(QUrl::fromLocalFile(q(package.string())));
}

ProgramSupport::ProgramSupport(AppState& state, PermissionHelpers& permissions, SettingsFile& settings,
                               MainQueue& queue, const WallClock& wallClock, ThermalMonitor* thermal)
    : state_(state),
      permissions_(permissions),
      settings_(settings),
      queue_(queue),
      wallClock_(wallClock),
      thermal_(thermal),
      updater_(std::make_unique<Updater>(queue, wallClock, settings)) {}

ProgramSupport::~ProgramSupport() {
  if (stateObserver_) state_.removeObserver(stateObserver_);
  updateWindow_.reset();  // before the controller it observes
}

void ProgramSupport::setRecords(ProgramSync* sync, RecordStores* records) {
  sync_ = sync;
  records_ = records;
}

void ProgramSupport::startUpdates() {
  updater_->isBusy = [this] { return state_.isBusy(); };
  updater_->activate = [] {
    if (QWidget* window = QApplication::activeWindow()) window->activateWindow();
  };
  // After every finished dictation a held-back update may be shown.
  wasBusy_ = state_.isBusy();
  stateObserver_ = state_.addObserver([this](StateField field) {
    if (field != StateField::phase) return;
    const bool busy = state_.isBusy();
    if (wasBusy_ && !busy) updater_->promptWhenIdle(Updater::kIdleDelay);
    wasBusy_ = busy;
  });
  updater_->start([this](UpdateController::Delegate* delegate) {
    UpdateController::Setup setup;
    setup.queue = &queue_;
    setup.wallClock = &wallClock_;
    setup.settings = &settings_;
    setup.http = &HttpClient::shared();
    setup.desktop = &desktop_;
    setup.keys = verificationKeys(releaseSigningKeys());
    setup.serviceBase = serviceEndpoints().updateService;
    setup.downloadFolder = cacheFolder() / "updates";
    setup.currentVersion = TALVENOR_VERSION;
    setup.currentBuild = std::strtoll(TALVENOR_BUILD, nullptr, 10);
    return std::make_unique<UpdateController>(setup, delegate);
  });
  updateWindow_ = std::make_unique<UpdateWindowController>(*updater_->controller());
}

void ProgramSupport::checkForUpdates() { updater_->checkForUpdates(); }

ReportFacts ProgramSupport::reportFacts() {
  ReportFacts f;
  f.shortVersion = TALVENOR_VERSION;
  f.buildNumber = TALVENOR_BUILD;
  f.signatureChanged = state_.signatureChanged();
  f.automaticallyChecks = updater_->automaticallyChecks();
  if (UpdateController* controller = updater_->controller()) f.lastUpdateCheck = controller->lastCheckDate();
  f.pendingUpdate = updater_->pendingVersion();
  f.systemVersion = DiagnosticReport::systemVersion();
  f.cpuBrand = DiagnosticReport::cpuBrand();
  f.memoryGigabytes = memoryGigabytes();
  f.powerSaver = powerSaverOn();
  f.thermalState = thermalStateName(thermal_ ? thermal_->state() : 0);
  f.appLanguage = interfaceLanguage() == AppLanguage::en ? "en" : "de";
  f.systemLocale = QLocale::system().name().toStdString();

  const PersonalizationStore& store = state_.store();
  f.triggerKey = std::string(toString(store.triggerKey()));
  f.cleanupBackend = std::string(toString(store.cleanupBackend()));
  for (const auto& [category, options] : store.categoryOptions())
    if (options.useCleanupModel) f.cleanupModelByCategory[category] = *options.useCleanupModel;
  f.language = std::string(toString(store.language()));
  f.restoreClipboard = store.restoreClipboard();
  f.playSounds = store.playSounds();
  f.startSound = std::string(toString(store.startSound()));
  f.lowerAudioWhileRecording = store.lowerAudioWhileRecording();
  f.ignoreBackgroundVoices = store.ignoreBackgroundVoices();
  f.autoLearn = store.autoLearn();
  f.autoLearnInCode = store.autoLearnInCode();
  f.emailLayout = store.emailLayout();
  if (records_ && records_->history) {
    f.historyEnabled = records_->history->isEnabled();
    f.historyRetention = std::string(toString(records_->history->retention()));
    f.historyEntries = records_->history->items().size();
  }
  if (sync_) {
    const SyncEngine& engine = sync_->engine();
    f.syncSummary = DiagnosticReport::syncSummary({engine.isEnabled(), engine.syncsDictionary(), engine.syncsSettings(),
                                                   engine.syncsStatistics(), engine.syncsNotes(), engine.syncsHistory(),
                                                   describe(engine.status()), engine.devices().size(),
                                                   engine.keyIsInICloudKeychain()});
  }
  f.inputDeviceName = store.inputDeviceName();
  f.outputDeviceName = store.outputDeviceName();
  f.dictionaryEntries = store.dictionary().size();
  f.snippets = store.snippets().size();

  f.speechModel = state_.speechModel();
  f.cleanupModel = state_.cleanupModel();
  f.hotkeyActive = state_.hotkeyActive();
  f.keyConflicts = state_.keyConflicts().size();
  // The state's watch keeps the answer fresh; the report never waits on the session.
  const PermissionSnapshot rights = permissions_.lastRights().value_or(PermissionSnapshot{});
  f.microphonePermission = rights.microphoneGranted();
  f.accessibility = rights.accessibility;
  f.inputMonitoring = rights.inputMonitoring;
  return f;
}

FeedbackModel::Services ProgramSupport::feedbackServices() {
  FeedbackModel::Services services;
  services.queue = &queue_;
  services.settings = &settings_;
  services.wallClock = &wallClock_;
  services.desktop = &desktop_;
  services.serviceHost = hostOf(serviceEndpoints().feedback);
  services.buildReport = [this](std::function<void(std::string)> done) {
    DiagnosticReport::build(reportFacts(), DiagnosticReport::Sources::program(), queue_, std::move(done));
  };
  services.send = [](const FeedbackInput& input) { return FeedbackSender::send(input); };
  return services;
}

}  // namespace talvenor
