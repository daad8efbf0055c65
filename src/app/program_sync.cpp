#include "app/program_sync.h"

#include "app/program_support.h"

#include <QDesktopServices>
#include <QUrl>

#include "core/settings/personalization_store.h"
#include "records/device.h"

namespace talvenor {

ProgramSync::ProgramSync(SettingsFile& settings, MainQueue& queue, const WallClock& clock, AppState& state,
                         RecordStores& records)
    : keys_(keychain_, SyncKeyStore::keyFileFromEnvironment()),
      host_(std::make_shared<AppSyncHost>(state, records)) {
  SyncEngine::Environment env;
  env.queue = &queue;
  env.clock = &clock;
  env.defaults = &settings;
  env.keys = &keys_;
  env.files = &files_;
  env.ledgerURL = PersonalizationStore::defaultDirectory() / SyncLedger::kFileName;
  env.deviceID = [&settings] { return currentDeviceID(settings); };
  env.deviceName = computerName();
  env.appVersion = std::string(TALVENOR_VERSION);
  env.calendar = Calendar::current();
  // "Show in Files": the file manager shows the folder selected in its
  // parent; without one that answers, the folder itself opens.
  env.reveal = [](const std::filesystem::path& folder) {
    if (showItemInFileManager(folder)) return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
  };
  engine_ = std::make_unique<SyncEngine>(env);
  engine_->attach(host_);
}

}  // namespace talvenor
