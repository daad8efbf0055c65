/*
 * Builds one computer in layers: settings, then the key store, the record stores and last the
 * engine, which gets raw pointers to the settings, clock, keys and file work. Closing goes the
 * other way, engine first, so that it never outlives what it points to. The restart methods
 * rebuild the engine alone or together with the stores.
 */
#include "sync_computer.h"

namespace talvenor::testing {

SyncComputer::SyncComputer(Options options) : options_(std::move(options)), clock_(options_.now) {
  const auto& data = options_.dataFolder;
  std::filesystem::create_directories(data);
  settings_ = std::make_unique<SettingsFile>(data / "settings.json");
  settings_->set(kSyncFolderSettingKey, options_.chosenFolder.string());
  if (options_.enableSync) settings_->set(SyncEngine::kEnabledKey, true);
  keys_ = std::make_unique<SyncKeyStore>(keychain_, std::nullopt);
  // The empty deleter lets the engine take a shared pointer to this object without owning it; a
  // normal one would delete the computer a second time.
  self_ = std::shared_ptr<SyncHost>(this, [](SyncHost*) {});
  makeStores();
  makeEngine();
}

void SyncComputer::makeStores() {
  const auto& data = options_.dataFolder;
  PersonalizationStore::Dependencies deps;
  deps.recommendedBackend = [] { return CleanupBackend::mlx; };
  store_ = std::make_unique<PersonalizationStore>(*settings_, data, deps);
  history_ = std::make_unique<HistoryStore>(*settings_, data, clock_);
  auto id = options_.deviceID;
  notes_ = std::make_unique<NoteStore>(data, clock_, [id] { return id; });
  stats_ = std::make_unique<UsageStatsStore>(
      *settings_, data,
      UsageStatsStore::Dependencies{[id] { return id; }, [id] { return "Computer " + id; }, Calendar("Europe/Berlin")});
}

SyncComputer::~SyncComputer() {
  engine_.reset();
  self_.reset();
  history_->waitForWrites();
}

void SyncComputer::makeEngine() {
  SyncEngine::Environment env;
  env.queue = options_.queue;
  env.clock = &clock_;
  env.defaults = settings_.get();
  env.keys = keys_.get();
  env.files = options_.files ? options_.files : &inlineWork_;
  env.ledgerURL = options_.dataFolder / SyncLedger::kFileName;
  auto id = options_.deviceID;
  env.deviceID = [id] { return id; };
  env.deviceName = "Computer " + id;
  env.appVersion = "0.1.0";
  env.calendar = Calendar("Europe/Berlin");
  env.reveal = [this](const std::filesystem::path& p) { revealed.push_back(p); };
  env.removeFolder = options_.removeFolder;
  engine_ = std::make_unique<SyncEngine>(env);
  engine_->attach(self_);
}

void SyncComputer::loseLedger() {
  engine_.reset();
  std::filesystem::remove(options_.dataFolder / SyncLedger::kFileName);
  makeEngine();
}

// Pending history writes must finish before the files are read again, and the stores go before
// settings_ is replaced because they were built on the old object. The keychain, key store and
// clock carry over; whether sync is on comes from settings.json, not from the options.
void SyncComputer::restart() {
  engine_.reset();
  history_->waitForWrites();
  stats_.reset();
  notes_.reset();
  history_.reset();
  store_.reset();
  settings_ = std::make_unique<SettingsFile>(options_.dataFolder / "settings.json");
  makeStores();
  makeEngine();
}

void SyncComputer::restartEngine() {
  engine_.reset();
  makeEngine();
}

}  // namespace talvenor::testing
