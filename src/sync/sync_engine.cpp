#include "sync/sync_engine.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/base/localization.h"
#include "core/base/log.h"
#include "core/settings/personalization_store.h"
#include "records/history_store.h"
#include "records/note_store.h"
#include "records/usage_stats.h"

namespace talvenor {

namespace fs = std::filesystem;

namespace {

struct Unit {};

std::string describeError(const std::exception& e) {
  if (auto* localizedError = dynamic_cast<const LocalizedError*>(&e)) return localizedError->localizedDescription();
  return e.what();
}

struct VaultState {
  bool present = false;
  std::optional<Vault> vault;
  bool otherProfiles = false;  // another computer's profile is in the folder
  bool keyOpensOther = false;
  bool pendingOpensOther = false;
};

bool opensProfile(const fs::path& file, const std::optional<SyncCrypto::Key>& key) {
  if (!key) return false;
  auto bytes = readCoordinated(file);
  if (!bytes) return false;
  try {
    SyncCrypto::openSyncFile(*bytes, *key);
    return true;
  } catch (...) {
    return false;
  }
}

bool fitsVault(const Vault& vault, const SyncCrypto::Key& key) {
  try {
    return SyncCrypto::openSyncFile(vault.check, key) == SyncEngine::kCheckConstant;
  } catch (...) {
    return false;
  }
}

struct ReadResult {
  std::vector<RemoteDevice> devices;
  std::vector<ReadProblem> problems;
};

struct WriteResult {
  std::map<std::string, std::string> written;
  WriteCounts counts;
};

// Folder work of a pass that sync was switched off for before it began.
struct SwitchedOff : std::runtime_error {
  SwitchedOff() : std::runtime_error("sync was switched off") {}
};

}  // namespace

// ---- Creation and observation ----

SyncEngine::SyncEngine(Environment environment) : env_(std::move(environment)) {
  SettingsFile& d = *env_.defaults;
  isEnabled_ = d.readBool(kEnabledKey).valueOr(false);
  syncsDictionary_ = d.readBool(kDictionaryKey).valueOr(true);
  syncsSettings_ = d.readBool(kSettingsKey).valueOr(true);
  syncsStatistics_ = d.readBool(kStatisticsKey).valueOr(true);
  syncsNotes_ = d.readBool(kNotesKey).valueOr(true);
  syncsHistory_ = d.readBool(kHistoryKey).valueOr(false);
  auto changed = d.readDouble(kHistoryChangedAtKey);
  if (changed.present())
    if (auto t = storedReferenceDate(changed.value)) syncsHistoryChangedAt_ = *t;
  ledger_ = loadLedger(env_.ledgerURL);
}

SyncEngine::~SyncEngine() {
  if (auto host = host_.lock()) {
    host->history().removeObserver(historyObserver_);
    host->history().onPruned = nullptr;
  }
  if (ledgerSave_.valid() && !ledgerSave_.isCancelled()) {
    ledgerSave_.cancel();
    saveLedger(ledger_, env_.ledgerURL);
  }
}

void SyncEngine::attach(std::weak_ptr<SyncHost> host) {
  host_ = host;
  auto h = host.lock();
  if (!h) return;
  std::weak_ptr<char> alive = life_;
  auto storeHook = [alive, this] {
    if (!alive.expired()) storeChanged();
  };
  h->store().onChange = storeHook;
  h->history().onChange = storeHook;
  h->notes().onChange = storeHook;
  h->stats().onChange = [alive, this] {
    if (!alive.expired()) statisticsChanged();
  };
  h->history().onPruned = [alive, this](const std::vector<Uuid>& ids) {
    if (!alive.expired()) historyPruned(ids);
  };
  std::weak_ptr<SyncHost> weakHost = host;
  historyObserver_ = h->history().addObserver([alive, weakHost, this](HistoryStore::Field field) {
    auto hostNow = weakHost.lock();
    if (alive.expired() || !hostNow || field != HistoryStore::Field::secrecy) return;
    if (hostNow->history().secrecy()) forgetKnownHistory();
  });
  if (h->history().secrecy()) forgetKnownHistory();
  // Before any change to a store can replace its unreadable file.
  forgetUnreadableStores(*h);
  if (isEnabled_) start();
}

int SyncEngine::addObserver(Observer observer) {
  observers_.emplace_back(nextObserverId_, std::move(observer));
  return nextObserverId_++;
}

void SyncEngine::removeObserver(int id) {
  std::erase_if(observers_, [id](const auto& o) { return o.first == id; });
}

void SyncEngine::notify(Field field) {
  auto observers = observers_;
  for (auto& [id, o] : observers) o(field);
}

template <class T>
void SyncEngine::assign(Field field, T& slot, T value) {
  if (slot == value) return;
  slot = std::move(value);
  notify(field);
}

void SyncEngine::setStatus(SyncStatus status) { assign(Field::status, status_, std::move(status)); }
void SyncEngine::setDevices(std::vector<SyncDevice> devices) { assign(Field::devices, devices_, std::move(devices)); }
void SyncEngine::setLocation(std::optional<fs::path> location) {
  assign(Field::location, location_, std::move(location));
}

void SyncEngine::setHeldBack(std::vector<std::string> files) { assign(Field::heldBack, heldBack_, std::move(files)); }

void SyncEngine::writeBool(const char* key, bool value) { env_.defaults->set(key, value); }

std::string SyncEngine::ownID() const { return env_.deviceID ? env_.deviceID() : std::string(); }

// ---- Switches ----

void SyncEngine::setEnabled(bool on) {
  writeBool(kEnabledKey, on);
  assign(Field::isEnabled, isEnabled_, on);
  if (on) {
    start();
    return;
  }
  switchedOffShared_->store(++switchedOff_);
  debounce_.cancel();
  poll_.cancel();
  pollToken_.cancel();
  setStatus(SyncStatus::off());
  setDevices({});
}

void SyncEngine::setSyncsDictionary(bool on) {
  writeBool(kDictionaryKey, on);
  assign(Field::syncsDictionary, syncsDictionary_, on);
  scheduleSync(kStoreDelay);
}

void SyncEngine::setSyncsSettings(bool on) {
  writeBool(kSettingsKey, on);
  assign(Field::syncsSettings, syncsSettings_, on);
  scheduleSync(kStoreDelay);
}

void SyncEngine::setSyncsStatistics(bool on) {
  writeBool(kStatisticsKey, on);
  assign(Field::syncsStatistics, syncsStatistics_, on);
  scheduleSync(kStoreDelay);
}

void SyncEngine::setSyncsNotes(bool on) {
  writeBool(kNotesKey, on);
  assign(Field::syncsNotes, syncsNotes_, on);
  scheduleSync(kStoreDelay);
}

void SyncEngine::setSyncsHistory(bool on) {
  writeBool(kHistoryKey, on);
  assign(Field::syncsHistory, syncsHistory_, on);
  if (!adoptingRemoteHistorySetting_) {
    const TimePoint now = wholeSeconds(env_.clock->now());
    syncsHistoryChangedAt_ = syncsHistoryChangedAt_ ? changeDate(*syncsHistoryChangedAt_, now) : now;
    env_.defaults->set(kHistoryChangedAtKey, secondsSinceReferenceDate(*syncsHistoryChangedAt_));
  }
  scheduleSync(kStoreDelay);
}

std::optional<fs::path> SyncEngine::folder() const {
  auto stored = env_.defaults->readString(kSyncFolderSettingKey);
  if (!stored.present() || stored.value.empty()) return std::nullopt;
  return fs::path(stored.value);
}

void SyncEngine::setFolder(std::optional<fs::path> chosen) {
  if (chosen && !chosen->empty()) env_.defaults->set(kSyncFolderSettingKey, chosen->string());
  else env_.defaults->remove(kSyncFolderSettingKey);
  notify(Field::folder);
  // The next pass looks the folder up anew; nothing seen in the old one counts.
  setLocation(std::nullopt);
  ledger_.seenRemote.clear();
  scheduleSync(0);
}

// ---- Schedule ----

void SyncEngine::start() {
  scheduleSync(0);
  poll_.cancel();
  pollToken_.cancel();
  pollToken_ = TaskHandle::make();
  startPoll();
}

void SyncEngine::startPoll() {
  std::weak_ptr<char> alive = life_;
  TaskHandle token = pollToken_;
  poll_ = env_.queue->postAfter(Seconds(kPollInterval), [alive, token, this] {
    if (alive.expired() || token.isCancelled()) return;
    remoteFilesChanged([alive, token, this](bool changed) {
      if (alive.expired() || token.isCancelled()) return;
      if (!changed) {
        startPoll();
        return;
      }
      syncNow([alive, token, this] {
        if (!alive.expired() && !token.isCancelled()) startPoll();
      });
    });
  });
}

void SyncEngine::scheduleSync(double delay) {
  if (!isEnabled_) return;
  debounce_.cancel();
  std::weak_ptr<char> alive = life_;
  debounce_ = env_.queue->postAfter(Seconds(delay), [alive, this] {
    if (!alive.expired()) syncNow();
  });
}

// ---- Background work ----

template <class T>
void SyncEngine::background(std::function<T()> work, std::function<void(Outcome<T>)> done) {
  std::weak_ptr<char> alive = life_;
  MainQueue* queue = env_.queue;
  env_.files->run([work = std::move(work), done = std::move(done), alive, queue]() mutable {
    auto outcome = std::make_shared<Outcome<T>>();
    try {
      outcome->value = work();
    } catch (const SyncCrypto::CryptoError& e) {
      outcome->failure = Failure{e.kind() == SyncCrypto::CryptoError::Kind::wrongKey, e.localizedDescription()};
    } catch (const std::exception& e) {
      outcome->failure = Failure{false, describeError(e)};
    }
    queue->post([alive, done = std::move(done), outcome]() mutable {
      if (!alive.expired()) done(std::move(*outcome));
    });
  });
}

void SyncEngine::resolveLocation(std::function<void(std::optional<fs::path>)> done) {
  if (location_) {
    done(location_);
    return;
  }
  auto chosen = folder();
  background<std::optional<fs::path>>([chosen] { return syncFolderLocation(chosen); },
                                       [done](Outcome<std::optional<fs::path>> o) {
                                         done(o.value ? *o.value : std::nullopt);
                                       });
}

// ---- The pass around the pass ----

void SyncEngine::syncNow(std::function<void()> done) {
  if (!isEnabled_ || host_.expired() || deleting_) {
    if (done) done();
    return;
  }
  if (isRunning_) {
    runAgain_ = true;
    if (done) done();
    return;
  }
  isRunning_ = true;
  switchedOffAtPassStart_ = switchedOff_;
  if (done) passDone_.push_back(std::move(done));
  setStatus(SyncStatus::syncing());
  auto chosen = folder();
  background<std::optional<fs::path>>([chosen] { return syncFolderLocation(chosen); },
                                       [this](Outcome<std::optional<fs::path>> o) {
                                         passFoundFolder(o.value ? *o.value : std::nullopt);
                                       });
}

void SyncEngine::passFoundFolder(std::optional<fs::path> found) {
  if (endIfSwitchedOff()) return;
  if (!found) {
    setStatus(SyncStatus::unavailable());
    setLocation(std::nullopt);
    finish();
    return;
  }
  setLocation(found);
  if (!isUsableDeviceFolderName(ownID())) {
    passFailed({false, localized("This computer's device ID cannot name a folder in the sync folder.")});
    return;
  }
  const fs::path folder = *found;
  ensureVault(folder, [this, folder](Outcome<SyncCrypto::Key> o) {
    if (endIfSwitchedOff()) return;
    if (o.failure) {
      passFailed(*o.failure);
    } else if (!o.value) {
      setStatus(SyncStatus::needsKey());
      finish();
    } else {
      passHasKey(folder, *o.value);
    }
  });
}

void SyncEngine::adoptKey(const SyncCrypto::Key& key) {
  if (!key_ || *key_ != key) {
    // Files sealed with the former key open nowhere else: every one is
    // written again, and the names stay so that stale ones are still removed.
    bool any = false;
    for (auto& [name, hash] : ledger_.written) {
      any = any || !hash.empty();
      hash.clear();
    }
    if (any) saveLedgerSoon();
  }
  assign(Field::key, key_, std::optional<SyncCrypto::Key>(key));
  KeyStorage storage = env_.keys->store(key);
  assign(Field::keyIsInICloudKeychain, keyIsInICloudKeychain_, storage == KeyStorage::synchronised);
  assign(Field::keyStoreFailed, keyStoreFailed_, storage == KeyStorage::failed);
}

void SyncEngine::ensureVault(const fs::path& folder, std::function<void(Outcome<SyncCrypto::Key>)> done) {
  if (!key_) {
    if (auto loaded = env_.keys->load()) assign(Field::key, key_, loaded);
  }
  const std::string id = ownID();
  const auto key = key_;
  const auto pending = pendingKey_;
  background<VaultState>(
      [folder, id, key, pending] {
        VaultState s;
        s.present = vaultPresent(folder);
        if (s.present) s.vault = readVault(folder);
        for (const auto& name : otherDeviceFolders(folder, id)) {
          const fs::path profile = folder / kDevicesFolder / name / kProfileFile;
          if (!readCoordinated(profile)) continue;
          s.otherProfiles = true;
          s.keyOpensOther = s.keyOpensOther || opensProfile(profile, key);
          s.pendingOpensOther = s.pendingOpensOther || opensProfile(profile, pending);
        }
        return s;
      },
      [this, folder, done](Outcome<VaultState> o) {
        // Switched off meanwhile: no key is taken and no vault written; the
        // pass ends at its next look.
        if (isRunning_ && switchedOff_ != switchedOffAtPassStart_) {
          done({std::nullopt, std::nullopt});
          return;
        }
        if (o.failure) {
          done({std::nullopt, o.failure});
          return;
        }
        const VaultState& s = *o.value;
        if (pendingKey_) {
          if (s.present) {
            if (s.vault && fitsVault(*s.vault, *pendingKey_)) adoptKey(*pendingKey_);
            else appLog().notice("sync: the recovery code entered earlier does not fit the sync folder");
            pendingKey_.reset();
          } else if (!s.otherProfiles || s.pendingOpensOther) {
            adoptKey(*pendingKey_);
            pendingKey_.reset();
          }
        }
        if (s.present) {
          // An unreadable vault cannot confirm any key: the user is asked for the code.
          if (!s.vault) appLog().error("sync: vault.json could not be read");
          const bool fits = key_ && s.vault && fitsVault(*s.vault, *key_);
          done({fits ? key_ : std::nullopt, std::nullopt});
          return;
        }
        if (s.otherProfiles && !(key_ && s.keyOpensOther)) {
          // Other computers' files without a vault: the vault is still on its
          // way, or was lost. A new key now would lock everyone out.
          appLog().notice("sync: the sync folder holds other devices' files but no vault yet");
          done({std::nullopt, std::nullopt});
          return;
        }
        SyncCrypto::Key key;
        Vault vault;
        try {
          key = key_ ? *key_ : SyncCrypto::randomKey();
          adoptKey(key);
          vault.createdAt = wholeSeconds(env_.clock->now());
          vault.keyID = SyncCrypto::keyIdentifier(key);
          vault.check = SyncCrypto::sealSyncFile(kCheckConstant, key);
        } catch (const std::exception& e) {
          done({std::nullopt, Failure{false, describeError(e)}});
          return;
        }
        background<Unit>(
            [vault, folder, off = switchedOffShared_, at = switchedOffAtPassStart_] {
              if (off->load() != at) throw SwitchedOff();
              writeVault(vault, folder);
              return Unit{};
            },
            [this, key, done](Outcome<Unit> written) {
              if (written.failure) {
                done({std::nullopt, written.failure});
                return;
              }
              appLog().notice("sync vault created, key in iCloud Keychain: %{bool,public}d", keyIsInICloudKeychain_);
              done({key, std::nullopt});
            });
      });
}

void SyncEngine::passHasKey(const fs::path& folder, const SyncCrypto::Key& key) {
  if (endIfSwitchedOff()) return;
  auto host = host_.lock();
  if (!host) {
    finish();
    return;
  }
  const bool secrecy = host->history().secrecy().has_value();
  const bool includeHistory = syncsHistory_ && !secrecy;
  const bool includeNotes = syncsNotes_ && !secrecy;
  const std::string id = ownID();
  const TimePoint now = env_.clock->now();
  // A ledger that was lost or is new knows nothing of what this computer
  // published: its own files are read back and count like another
  // computer's, so their deletions and newer states are not undone by stale
  // copies here.
  const bool readOwn = (!ledger_.profileHash && ledger_.written.empty()) || readOwnBack_;
  background<ReadResult>(
      [folder, id, key, includeHistory, includeNotes, now, readOwn] {
        ReadResult r;
        r.devices = readRemoteDevices(folder, id, key, includeHistory, includeNotes, now, &r.problems, readOwn);
        return r;
      },
      [this, folder, key, id, readOwn](Outcome<ReadResult> read) {
        if (endIfSwitchedOff()) return;
        if (read.failure) {
          passFailed(*read.failure);
          return;
        }
        for (const auto& p : read.value->problems)
          appLog().error("sync: %{public}s of %{public}s could not be read: %{public}s", p.file, p.device, p.reason);
        assign(Field::remoteProblems, remoteProblems_, read.value->problems);
        auto host = host_.lock();
        if (!host) {
          finish();
          return;
        }
        auto remote = std::make_shared<std::vector<RemoteDevice>>(std::move(read.value->devices));
        std::map<std::string, std::string> files;
        try {
          files = runSyncPass(*remote, *host);
        } catch (const std::exception& e) {
          passFailed({false, describeError(e)});
          return;
        }
        auto written = ledger_.written;
        // Own files of a held-back store that the pass could not build again
        // from what it read back stay as they are.
        auto keep = [kept = keptFiles_, allHistory = keepAllHistoryFiles_](const std::string& name) {
          return kept.count(name) > 0 || (allHistory && isHistoryFileName(name));
        };
        background<WriteResult>(
            [files = std::move(files), written, keep, key, folder, id, off = switchedOffShared_,
             at = switchedOffAtPassStart_] {
              // The folder thread looks too: the switch may come while this waits its turn.
              if (off->load() != at) throw SwitchedOff();
              WriteResult w;
              w.written = writeSyncFiles(files, written, key, folder, id, &w.counts, keep);
              return w;
            },
            [this, folder, id, remote, readOwn](Outcome<WriteResult> w) {
              if (!w.failure && w.value) {
                // What lies in the folder now, whatever comes next.
                ledger_.written = w.value->written;
              }
              if (endIfSwitchedOff()) return;
              if (w.failure) {
                passFailed(*w.failure);
                return;
              }
              if (readOwn && heldBack_.empty()) readOwnBack_ = false;
              lastWritten_ = static_cast<int>(w.value->counts.written);
              background<RemoteListing>([folder, id] { return listRemoteFiles(folder, id); },
                                        [this, remote](Outcome<RemoteListing> listing) {
                                          if (endIfSwitchedOff()) return;
                                          if (listing.value) ledger_.seenRemote = std::move(*listing.value);
                                          ledgerSave_.cancel();
                                          saveLedger(ledger_, env_.ledgerURL);
                                          setDevices(deviceList(*remote));
                                          // Another computer's file sealed with another key: the
                                          // user is asked for the recovery code, not told all is well.
                                          const bool foreignKey =
                                              std::any_of(remoteProblems_.begin(), remoteProblems_.end(),
                                                          [](const ReadProblem& p) { return p.wrongKey; });
                                          setStatus(foreignKey ? SyncStatus::needsKey()
                                                               : SyncStatus::synced(env_.clock->now()));
                                          finish();
                                        });
            });
      });
}

bool SyncEngine::endIfSwitchedOff() {
  if (switchedOff_ == switchedOffAtPassStart_) return false;
  appLog().notice("sync: switched off during a pass, the pass ends");
  finish();
  return true;
}

void SyncEngine::passFailed(const Failure& failure) {
  if (failure.wrongKey) {
    setStatus(SyncStatus::needsKey());
  } else {
    appLog().error("sync failed: %{public}s", failure.message);
    setStatus(SyncStatus::failed(failure.message));
  }
  finish();
}

void SyncEngine::finish() {
  isRunning_ = false;
  if (runAgain_) {
    runAgain_ = false;
    scheduleSync(kRunAgainDelay);
  }
  auto done = std::move(passDone_);
  passDone_.clear();
  for (auto& d : done) d();
  auto after = std::move(afterPass_);
  afterPass_.clear();
  for (auto& a : after) a();
}

std::vector<SyncDevice> SyncEngine::deviceList(const std::vector<RemoteDevice>& remote) const {
  std::vector<SyncDevice> others;
  for (const auto& r : remote)
    if (r.profile.deviceID != ownID())
      others.push_back({r.profile.deviceID, r.profile.deviceName, r.profile.updatedAt, r.profile.appVersion, false});
  std::stable_sort(others.begin(), others.end(),
                   [](const SyncDevice& a, const SyncDevice& b) { return a.updatedAt > b.updatedAt; });
  std::vector<SyncDevice> list{{ownID(), env_.deviceName, env_.clock->now(), env_.appVersion, true}};
  list.insert(list.end(), others.begin(), others.end());
  return list;
}

// ---- Recovery code, deleting, revealing, polling ----

void SyncEngine::useRecoveryCode(const std::string& code, std::function<void(bool)> done) {
  auto key = SyncCrypto::keyFromRecoveryCode(code);
  if (!key) {
    done(false);
    return;
  }
  resolveLocation([this, key = *key, done](std::optional<fs::path> found) {
    auto takeIt = [this, done] { syncNow([done] { done(true); }); };
    if (!found) {
      std::optional<SyncCrypto::Key> current = key_ ? key_ : env_.keys->load();
      if (current && *current != key) {
        // Nothing can check the code now: the stored key stays until a vault says the code fits.
        pendingKey_ = key;
        appLog().notice("sync: recovery code kept until the sync folder can check it");
      } else {
        adoptKey(key);
      }
      takeIt();
      return;
    }
    const fs::path folder = *found;
    background<VaultState>(
        [folder] {
          VaultState s;
          s.present = vaultPresent(folder);
          if (s.present) s.vault = readVault(folder);
          return s;
        },
        [this, key, done, takeIt](Outcome<VaultState> o) {
          if (o.value && o.value->present && !(o.value->vault && fitsVault(*o.value->vault, key))) {
            done(false);
            return;
          }
          pendingKey_.reset();
          adoptKey(key);
          takeIt();
        });
  });
}

void SyncEngine::deleteAllInICloud(std::function<void(SyncDeletion)> done) {
  if (isRunning_) {
    // The running pass would write this computer's files into the emptied folder again.
    afterPass_.push_back([this, done] { deleteAllInICloud(done); });
    return;
  }
  resolveLocation([this, done](std::optional<fs::path> found) {
    if (!found) {
      if (done) done(SyncDeletion::noFolder);
      return;
    }
    deleting_ = true;
    const fs::path folder = *found;
    background<bool>(
        [folder, remove = env_.removeFolder] { return remove ? remove(folder) : removeSyncFolder(folder); },
        [this, done](Outcome<bool> removed) {
          deleting_ = false;
          if (!removed.value || !*removed.value) {
            appLog().error("sync: the sync folder could not be removed completely");
            if (done) done(SyncDeletion::failed);
            return;
          }
          env_.keys->remove();
          pendingKey_.reset();
          assign(Field::key, key_, std::optional<SyncCrypto::Key>());
          ledgerSave_.cancel();
          ledger_ = SyncLedger{};
          saveLedger(ledger_, env_.ledgerURL);
          setDevices({});
          setEnabled(false);
          if (done) done(SyncDeletion::deleted);
        });
  });
}

void SyncEngine::showInFinder() {
  if (location_ && env_.reveal) env_.reveal(*location_);
}

void SyncEngine::remoteFilesChanged(std::function<void(bool)> done) {
  const std::string id = ownID();
  resolveLocation([this, id, done](std::optional<fs::path> found) {
    if (!found) {
      done(false);
      return;
    }
    const fs::path folder = *found;
    background<RemoteListing>([folder, id] { return listRemoteFiles(folder, id); },
                              [this, done](Outcome<RemoteListing> listing) {
                                done(listing.value && *listing.value != ledger_.seenRemote);
                              });
  });
}

// ---- History bookkeeping between passes ----

void SyncEngine::historyPruned(const std::vector<Uuid>& ids) {
  bool changed = false;
  for (const auto& id : ids) {
    ledger_.historyKnownChanged.erase(id);
    ledger_.historyUndecided.erase(id);
    changed = ledger_.historyKnown.erase(id) > 0 || changed;
  }
  if (changed) saveLedgerSoon();
}

void SyncEngine::forgetKnownHistory() {
  // While professional secrecy holds, the history's own limits remove items
  // that must not become deletions on the other computers.
  if (ledger_.historyKnown.empty()) return;
  ledger_.historyKnown.clear();
  ledger_.historyKnownChanged.clear();
  ledger_.historyUndecided.clear();
  saveLedgerSoon();
}

void SyncEngine::saveLedgerSoon() {
  if (ledgerSave_.valid() && !ledgerSave_.isCancelled()) return;
  std::weak_ptr<char> alive = life_;
  ledgerSave_ = env_.queue->postAfter(Seconds(2), [alive, this] {
    if (alive.expired()) return;
    ledgerSave_.cancel();
    saveLedger(ledger_, env_.ledgerURL);
  });
}

}  // namespace talvenor
