#include "packs/pack_manager.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <system_error>

#include "cleanup/http_client.h"
#include "cleanup/service_endpoints.h"
#include "core/base/clock.h"
#include "core/base/json_io.h"
#include "core/base/localization.h"
#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/base/resources.h"
#include "core/base/settings_file.h"
#include "core/base/utf8.h"

namespace talvenor {

namespace {

constexpr const char* kCatalogRequest = "index.json";

const std::string kNetworkProblem = "%@ could not be reached. Check the internet connection and try again.";
const std::string kLocalServiceProblem =
    "The word-list service on this computer could not be reached. Check that it is running and try again.";
const std::string kVerificationProblem = "A pack could not be verified and was not used. Please try again later.";
const std::string kWriteProblem =
    "A pack could not be saved on this computer. Check that there is free disk space and try again.";

// "https://packs.example.com:8443/v1/" -> "packs.example.com".
std::string hostOf(const std::string& url) {
  std::string_view rest(url);
  if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (const auto at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  if (!rest.empty() && rest.front() == '[') return std::string(rest.substr(1, rest.find(']') - 1));
  return std::string(rest.substr(0, rest.find(':')));
}

// A host on this computer: no internet connection is involved in reaching it.
bool isLocalHost(std::string host) {
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  if (host.ends_with('.')) host.pop_back();
  if (host == "localhost" || host.ends_with(".localhost") || host == "::1" || host == "0:0:0:0:0:0:0:1") return true;
  return host.starts_with("127.") && host.find_first_not_of("0123456789.") == std::string::npos;
}

// The region part of a POSIX locale name ("en_GB.UTF-8" -> "GB").
std::optional<std::string> localeRegion() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (!value || !*value) continue;
    std::string name(value);
    name = name.substr(0, name.find_first_of(".@"));
    const auto underscore = name.find('_');
    if (underscore == std::string::npos) return std::nullopt;
    return name.substr(underscore + 1);
  }
  return std::nullopt;
}

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return text;
}

Json sortedArray(const std::set<std::string>& values) { return Json(std::vector<std::string>(values.begin(), values.end())); }

std::set<std::string> stringSet(const SettingsFile& settings, const char* key) {
  const auto read = settings.readStringList(key);
  if (!read.present()) return {};
  return {read.value.begin(), read.value.end()};
}

PackError verificationError(SignedPackFile::Failure failure) {
  return {PackError::Kind::verification, std::string(toString(failure))};
}

// Builds run at the utility priority of a background task.
void lowerThisThreadsPriority() {
  static thread_local bool lowered = false;
  if (lowered) return;
  lowered = true;
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
}

}  // namespace

// ---------------------------------------------------------------------------
// Free helpers

std::string packageDisplayName(const std::string& package) {
  if (package == "coding") return localized("Coding");
  if (package == "medical") return localized("Medical");
  if (package == "legal") return localized("Legal & Tax");
  return package;
}

bool isValidPackId(const std::string& id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

std::string packFamily(const std::string& id) {
  if (id.rfind("medical-", 0) != 0 && id.rfind("legal-", 0) != 0) return id;
  for (const char* ending : {"-en", "-us", "-uk"}) {
    const std::string_view e(ending);
    if (id.size() >= e.size() && id.compare(id.size() - e.size(), e.size(), e) == 0) {
      return id.substr(0, id.size() - e.size());
    }
  }
  return id;
}

int allowedRetentionDays(std::int64_t days) {
  if (days <= 1) return 1;
  if (days <= 7) return 7;
  return 30;
}

// ---------------------------------------------------------------------------
// Creation

PackManager::Setup PackManager::programSetup(SettingsFile& settings, MainQueue& queue) {
  Setup setup;
  setup.settings = &settings;
  setup.directory = dataFolder() / "Packs";
  setup.base = serviceEndpoints().packService;
  setup.keys = verificationKeys(packSigningKeys());
  setup.bundled = resourceFolder() / "packs" / "signed";
  setup.queue = &queue;
  setup.http = &HttpClient::shared();
  return setup;
}

PackManager::PackManager(Setup setup)
    : settings_(*setup.settings),
      queue_(*setup.queue),
      http_(*setup.http),
      base_(std::move(setup.base)),
      host_(hostOf(base_)),
      answerDeadline_(setup.answerDeadline),
      directory_(std::move(setup.directory)),
      bundled_(std::move(setup.bundled)),
      keys_(std::move(setup.keys)),
      region_(setup.region ? setup.region : localeRegion()) {
  std::error_code ignored;
  std::filesystem::create_directories(directory_, ignored);
  loadSettings();
  loadLocal();
}

PackManager::~PackManager() {
  life_.reset();
  requests_.cancel();
}

void PackManager::loadSettings() {
  enabled_ = stringSet(settings_, kEnabledKey);
  const auto packages = settings_.readStringList(kPackagesOnKey);
  if (packages.present()) {
    packagesOn_ = {packages.value.begin(), packages.value.end()};
  } else {
    // Older settings only knew the packs: their ids name the packages.
    for (const auto& id : enabled_) {
      for (const char* package : {"coding", "medical", "legal"}) {
        if (id.rfind(std::string(package) + "-", 0) == 0) {
          packagesOn_.insert(package);
          break;
        }
      }
    }
  }
  rulesOff_ = stringSet(settings_, kRulesOffKey);
  autoUpdate_ = settings_.readBool(kAutoUpdateKey).valueOr(true);
  secrecyKeepsHistory_ = settings_.readBool(kSecrecyKeepsHistoryKey).valueOr(false);
  secrecyOff_ = settings_.readBool(kSecrecyOffKey).valueOr(false);
  const auto days = settings_.readInt(kSecrecyRetentionDaysKey);
  secrecyRetentionDays_ = days.present() ? allowedRetentionDays(days.value) : 7;
  remotePaste_ = stringSet(settings_, kRemotePasteKey);
  const auto variant = settings_.readString(kEnglishVariantKey);
  setEnglishVariantChoice(variant.present() ? englishVariantFromString(variant.value) : std::nullopt);
  const auto lastCheck = settings_.readDouble(kLastCheckKey);
  // A date beyond what the clock holds counts as no check: the refresh is due.
  if (lastCheck.present()) lastCheck_ = storedReferenceDate(lastCheck.value);
}

// ---------------------------------------------------------------------------
// Observation

int PackManager::addObserver(std::function<void(PackField)> observer) {
  const int id = nextObserverId_++;
  observers_.emplace_back(id, std::move(observer));
  return id;
}

void PackManager::removeObserver(int id) {
  std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

void PackManager::notify(PackField field) {
  // A copy: an observer may add or remove observers.
  const auto observers = observers_;
  for (const auto& [id, observer] : observers) observer(field);
}

template <class T>
void PackManager::assign(PackField field, T& slot, T value) {
  if (slot == value) return;
  slot = std::move(value);
  notify(field);
}

// ---------------------------------------------------------------------------
// Settings

void PackManager::setAutoUpdate(bool on) {
  assign(PackField::autoUpdate, autoUpdate_, on);
  settings_.set(kAutoUpdateKey, on);
}

void PackManager::setEnglishVariantChoice(std::optional<EnglishVariant> choice) {
  assign(PackField::englishVariantChoice, englishVariantChoice_, choice);
  if (choice) {
    settings_.set(kEnglishVariantKey, std::string(toString(*choice)));
  } else {
    settings_.remove(kEnglishVariantKey);
  }
  rebuildLexicons();
}

void PackManager::setSecrecyOff(bool off) {
  assign(PackField::secrecyOff, secrecyOff_, off);
  settings_.set(kSecrecyOffKey, off);
}

void PackManager::setSecrecyKeepsHistory(bool keeps) {
  assign(PackField::secrecyKeepsHistory, secrecyKeepsHistory_, keeps);
  settings_.set(kSecrecyKeepsHistoryKey, keeps);
}

void PackManager::setSecrecyRetentionDays(std::int64_t days) {
  // Stored as the next start will read it, so the history is never cut
  // shorter than the user chose.
  const int allowed = allowedRetentionDays(days);
  assign(PackField::secrecyRetentionDays, secrecyRetentionDays_, allowed);
  settings_.set(kSecrecyRetentionDaysKey, allowed);
}

void PackManager::setRemotePaste(std::set<std::string> bundleIds) {
  assign(PackField::remotePaste, remotePaste_, std::move(bundleIds));
  saveRemotePaste();
}

void PackManager::saveRemotePaste() { settings_.set(kRemotePasteKey, sortedArray(remotePaste_)); }

void PackManager::writeEnabled() { settings_.set(kEnabledKey, sortedArray(enabled_)); }

void PackManager::setBusy(bool busy) {
  assign(PackField::isBusy, isBusy_, busy);
  if (busy || !missingPacksWaiting_) return;
  missingPacksWaiting_ = false;
  std::weak_ptr<char> life = life_;
  queue_.post([this, life] {
    if (life.lock()) installMissingPacks();
  });
}

void PackManager::setProblem(std::optional<std::string> problem) {
  assign(PackField::problem, problem_, std::move(problem));
}

// ---------------------------------------------------------------------------
// Packages and rules

const std::set<std::string>& PackManager::knownPackages() {
  static const std::set<std::string> packages{"coding", "medical", "legal"};
  return packages;
}

bool PackManager::isPackageOn(const std::string& package) const {
  return packagesOn_.count(package) && knownPackages().count(package);
}

void PackManager::setPackage(const std::string& package, bool on) {
  if (on) {
    packagesOn_.insert(package);
  } else {
    packagesOn_.erase(package);
  }
  notify(PackField::packagesOn);
  settings_.set(kPackagesOnKey, sortedArray(packagesOn_));
  rebuildLexicons();
  // Packs of the package that were switched on before but never arrived.
  if (on) installMissingPacks();
}

void PackManager::setRules(const std::string& package, bool on) {
  if (on) {
    rulesOff_.erase(package);
  } else {
    rulesOff_.insert(package);
  }
  notify(PackField::rulesOff);
  settings_.set(kRulesOffKey, sortedArray(rulesOff_));
}

bool PackManager::packageRulesApply(const std::string& package) const {
  return packagesOn_.count(package) && !rulesOff_.count(package);
}

std::set<std::string> PackManager::activeRulePackages(const std::set<std::string>& packages) const {
  std::set<std::string> out;
  for (const auto& package : packages) {
    if (packageRulesApply(package)) out.insert(package);
  }
  return out;
}

bool PackManager::professionalPackageOn() const { return packagesOn_.count("medical") || packagesOn_.count("legal"); }

EnglishVariant PackManager::englishVariant() const {
  if (englishVariantChoice_) return *englishVariantChoice_;
  return automaticEnglishVariant();
}

EnglishVariant PackManager::automaticEnglishVariant() const {
  static const std::set<std::string> british{"GB", "IE", "AU", "NZ", "ZA", "IN"};
  return region_ && british.count(upper(*region_)) ? EnglishVariant::uk : EnglishVariant::us;
}

std::optional<SecrecyPolicy> PackManager::secrecyPolicy() const {
  if (!professionalPackageOn() || secrecyOff_) return std::nullopt;
  return SecrecyPolicy{secrecyKeepsHistory_, secrecyRetentionDays_};
}

// ---------------------------------------------------------------------------
// The packs folder

void PackManager::loadLocal() {
  std::error_code error;
  std::vector<std::filesystem::path> files;
  for (std::filesystem::directory_iterator it(directory_, error), end; !error && it != end; it.increment(error)) {
    files.push_back(it->path());
  }
  for (const auto& file : files) {
    if (file.extension() != ".tlp") continue;
    const auto bytes = readWholeFile(file);
    if (!bytes || !isWellFormedUtf8(*bytes)) continue;
    if (file.filename() == kCatalogFile) {
      auto opened = openCatalogFile(*bytes, keys_);
      assign(PackField::catalog, catalog_, opened ? std::optional<PackCatalog>(std::move(opened.value())) : std::nullopt);
      continue;
    }
    auto opened = openPackFile(*bytes, keys_);
    // A pack is only taken from the file its id names, and only under an id
    // the program could have stored it under.
    if (!opened || opened.value().id != file.stem().string() || !isValidPackId(opened.value().id)) continue;
    const std::string id = opened.value().id;
    installed_[id] = std::move(opened.value());
    notify(PackField::installed);
  }
  // Until the service has answered once, the catalogue installed with the
  // program lists what can be switched on. It is checked as a downloaded one
  // and kept in memory only: the service's catalogue replaces it.
  if (!catalog_) {
    if (const auto text = bundledText(kCatalogFile)) {
      auto opened = openCatalogFile(*text, keys_);
      if (opened && opened.value().format == 1)
        assign(PackField::catalog, catalog_, std::optional<PackCatalog>(std::move(opened.value())));
    }
  }
  rebuildLexicons();
}

std::optional<std::string> PackManager::bundledText(const std::string& file) const {
  if (bundled_.empty()) return std::nullopt;
  auto bytes = readWholeFile(bundled_ / file);
  if (!bytes || !isWellFormedUtf8(*bytes)) return std::nullopt;
  return bytes;
}

// ---------------------------------------------------------------------------
// Requests

void PackManager::fetchPackText(const std::string& path, std::function<void(Fetched)> done) {
  HttpRequest request;
  request.url = appendingPath(base_, path);
  request.timeout = std::chrono::seconds(60);
  request.deadline = answerDeadline_;
  request.maxBodyBytes = path == kCatalogRequest ? kMaxCatalogBytes : kMaxPackBytes;
  request.cancellation = requests_.token();
  std::weak_ptr<char> life = life_;
  HttpClient* http = &http_;
  MainQueue* queue = &queue_;
  network_.submit([request = std::move(request), http, queue, life, done = std::move(done)]() mutable {
    Fetched fetched;
    try {
      HttpResponse response = http->send(request);
      if (response.status != 200 || !isWellFormedUtf8(response.body)) {
        throw NetworkError(NetworkError::Code::badServerResponse, "HTTP " + std::to_string(response.status));
      }
      fetched = std::move(response.body);
    } catch (const NetworkError& e) {
      fetched = PackError{PackError::Kind::network, e.what()};
    } catch (const std::exception& e) {
      fetched = PackError{PackError::Kind::network, e.what()};
    }
    queue->post([life, done = std::move(done), fetched = std::move(fetched)]() mutable {
      if (life.lock()) done(std::move(fetched));
    });
  });
}

std::string PackManager::problemText(const PackError& error) const {
  switch (error.kind) {
    case PackError::Kind::network:
      return isLocalHost(host_) ? localized(kLocalServiceProblem) : localizedFormat(kNetworkProblem, {host_});
    case PackError::Kind::verification: return localized(kVerificationProblem);
    case PackError::Kind::write: return localized(kWriteProblem);
  }
  return localized(kVerificationProblem);
}

// ---------------------------------------------------------------------------
// Refresh

void PackManager::refreshIfDue(Clock::time_point now, Done done) {
  const bool packageOn = std::any_of(packagesOn_.begin(), packagesOn_.end(),
                                     [this](const std::string& p) { return isPackageOn(p); });
  const bool due = !lastCheck_ || Seconds(now - *lastCheck_).count() >= kRefreshInterval;
  if (!autoUpdate_ || !packageOn || !due) {
    if (done) done();
    return;
  }
  refreshCatalog(now, std::move(done));
}

void PackManager::refreshCatalog(Clock::time_point now, Done done) {
  if (isBusy_) {
    if (done) done();
    return;
  }
  setBusy(true);
  fetchPackText(kCatalogRequest, [this, now, done = std::move(done)](Fetched fetched) mutable {
    catalogArrived(now, std::move(fetched), std::move(done));
  });
}

void PackManager::catalogArrived(Clock::time_point now, Fetched fetched, Done done) {
  if (auto* error = std::get_if<PackError>(&fetched)) return failRefresh(*error, std::move(done));
  const std::string& text = std::get<std::string>(fetched);
  auto opened = openCatalogFile(text, keys_);
  if (!opened) return failRefresh(verificationError(*opened.failure()), std::move(done));
  if (opened.value().format != 1) return failRefresh(verificationError(SignedPackFile::Failure::content), std::move(done));

  auto catalog = std::make_shared<const PackCatalog>(std::move(opened.value()));
  assign(PackField::catalog, catalog_, std::optional<PackCatalog>(*catalog));
  writeFileAtomically(directory_ / kCatalogFile, text);  // the catalogue in memory is what counts
  assign(PackField::lastCheck, lastCheck_, std::optional<Clock::time_point>(now));
  settings_.set(kLastCheckKey, secondsSinceReferenceDate(now));
  setProblem(std::nullopt);

  // Newer versions of the installed packs, switched on or not.
  auto updates = std::make_shared<std::vector<std::string>>();
  for (const auto& row : catalog->packs) {
    const auto it = installed_.find(row.id);
    if (it != installed_.end() && it->second.version < row.version) updates->push_back(row.id);
  }
  installEach(updates, 0, false, [this, catalog, done = std::move(done)]() mutable {
    finishRefresh(catalog, std::move(done));
  });
}

void PackManager::installEach(std::shared_ptr<std::vector<std::string>> ids, std::size_t next, bool enableInstalled,
                              Done then) {
  if (next >= ids->size()) return then();
  const std::string id = (*ids)[next];
  installPack(id, [this, ids, next, enableInstalled, id, then = std::move(then)](bool installed) mutable {
    if (installed && enableInstalled) {
      enabled_.insert(id);
      notify(PackField::enabled);
    }
    installEach(ids, next + 1, enableInstalled, std::move(then));
  });
}

void PackManager::finishRefresh(std::shared_ptr<const PackCatalog> catalog, Done done) {
  // The language variants of an English pack the user switched on come along.
  std::set<std::string> families;
  for (const auto& id : enabled_) families.insert(packFamily(id));
  auto missing = std::make_shared<std::vector<std::string>>();
  for (const auto& row : catalog->packs) {
    if (installed_.count(row.id) || enabled_.count(row.id)) continue;
    if (families.count(packFamily(row.id))) missing->push_back(row.id);
  }
  installEach(missing, 0, true, [this, done = std::move(done)]() mutable {
    // Switched-on packs whose files are missing come along too.
    auto vanished = std::make_shared<std::vector<std::string>>(missingEnabledPacks());
    installEach(vanished, 0, false, [this, done = std::move(done)]() mutable {
      writeEnabled();
      rebuildLexicons();
      setBusy(false);
      if (done) done();
    });
  });
}

void PackManager::failRefresh(const PackError& error, Done done) {
  setProblem(problemText(error));
  appLog().notice("pack catalog failed: %{public}s", error.description);
  setBusy(false);
  if (done) done();
}

// ---------------------------------------------------------------------------
// Packs

void PackManager::installPack(const std::string& id, std::function<void(bool)> done) {
  if (!isValidPackId(id)) return done(false);
  fetchPackText(id + ".json", [this, id, done = std::move(done)](Fetched fetched) {
    const auto fail = [&](const PackError& error) {
      setProblem(problemText(error));
      appLog().notice("pack %{public}s failed: %{public}s", id, error.description);
      done(false);
    };
    if (const auto* error = std::get_if<PackError>(&fetched)) {
      // Out of reach: the copy installed with the program, when there is one
      // and no pack of this id is installed yet (never an older one over a
      // newer). It goes through the same checks as a download.
      std::optional<std::string> bundled;
      if (error->kind == PackError::Kind::network && !installed_.count(id)) bundled = bundledText(id + ".tlp");
      if (!bundled) return fail(*error);
      appLog().notice("pack %{public}s: service not reached (%{public}s), using the installed copy", id,
                      error->description);
      fetched = std::move(*bundled);
    }
    const std::string& text = std::get<std::string>(fetched);
    auto opened = openPackFile(text, keys_);
    if (!opened) return fail(verificationError(*opened.failure()));
    if (opened.value().id != id) return fail(verificationError(SignedPackFile::Failure::content));
    std::string reason;
    if (!writeFileAtomically(directory_ / (id + ".tlp"), text, &reason)) {
      return fail(PackError{PackError::Kind::write, "write: " + reason});
    }
    WordPack& pack = installed_[id] = std::move(opened.value());
    notify(PackField::installed);
    setProblem(std::nullopt);
    appLog().notice("pack %{public}s v%{public}ld installed (%{public}ld terms)", id, pack.version,
                    static_cast<std::int64_t>(pack.entries.size()));
    rebuildLexicons();
    done(true);
  });
}

void PackManager::setPack(const std::string& id, bool on, Done done) {
  if (on && !installed_.count(id)) {
    if (isBusy_) {
      if (done) done();
      return;
    }
    setBusy(true);
    installPack(id, [this, id, done = std::move(done)](bool installed) {
      setBusy(false);
      if (installed) {
        enabled_.insert(id);
        notify(PackField::enabled);
        writeEnabled();
        rebuildLexicons();
      }
      if (done) done();
    });
    return;
  }
  if (on) {
    enabled_.insert(id);
  } else {
    enabled_.erase(id);
  }
  notify(PackField::enabled);
  writeEnabled();
  rebuildLexicons();
  if (done) done();
}

std::vector<std::string> PackManager::missingEnabledPacks() const {
  const bool anyPackageOn = std::any_of(packagesOn_.begin(), packagesOn_.end(),
                                        [this](const std::string& p) { return isPackageOn(p); });
  std::vector<std::string> ids;
  for (const auto& id : enabled_) {
    if (installed_.count(id) || !isValidPackId(id)) continue;
    // The catalogue tells the package; without it the id's beginning does,
    // as with the settings of older versions.
    std::optional<std::string> package;
    if (catalog_) {
      for (const auto& row : catalog_->packs)
        if (row.id == id) package = row.package;
    }
    if (!package) {
      for (const auto& known : knownPackages())
        if (id.rfind(known + "-", 0) == 0) package = known;
    }
    if (package ? isPackageOn(*package) : anyPackageOn) ids.push_back(id);
  }
  return ids;
}

void PackManager::installMissingPacks(Done done) {
  auto ids = std::make_shared<std::vector<std::string>>(missingEnabledPacks());
  if (ids->empty()) {
    if (done) done();
    return;
  }
  if (isBusy_) {
    missingPacksWaiting_ = true;
    if (done) done();
    return;
  }
  setBusy(true);
  installEach(ids, 0, false, [this, done = std::move(done)]() mutable {
    setBusy(false);
    if (done) done();
  });
}

void PackManager::refreshAtStart(Clock::time_point now, Done done) {
  refreshIfDue(now, [this, done = std::move(done)]() mutable { installMissingPacks(std::move(done)); });
}

void PackManager::removePack(const std::string& id) {
  // The id names a file only when it is one the program could have stored.
  if (isValidPackId(id)) {
    std::error_code ignored;
    std::filesystem::remove(directory_ / (id + ".tlp"), ignored);
  }
  installed_.erase(id);
  notify(PackField::installed);
  enabled_.erase(id);
  notify(PackField::enabled);
  writeEnabled();
  rebuildLexicons();
}

// ---------------------------------------------------------------------------
// Term tables

bool PackManager::isPackActive(const std::string& id) const {
  const auto it = installed_.find(id);
  return it != installed_.end() && enabled_.count(id) && isPackageOn(it->second.package);
}

bool PackManager::hasTerms() const {
  return std::any_of(lexicons_.begin(), lexicons_.end(),
                     [](const auto& entry) { return entry.second && entry.second->termCount != 0; });
}

namespace {

void sortById(std::vector<WordPack>& packs) {
  std::stable_sort(packs.begin(), packs.end(), [](const WordPack& a, const WordPack& b) { return a.id < b.id; });
}

}  // namespace

PackLexiconRef PackManager::buildLexicon(std::vector<WordPack> packs) {
  sortById(packs);
  return std::make_shared<const PackLexicon>(packs);
}

std::map<std::string, PackLexiconRef> PackManager::buildLexicons(std::vector<WordPack> packs, EnglishVariant variant) {
  sortById(packs);
  const std::string variantLanguage = variant == EnglishVariant::uk ? "en-GB" : "en-US";
  const auto select = [&](auto takes) {
    std::vector<WordPack> chosen;
    for (const auto& pack : packs) {
      if (pack.package == "coding" || takes(pack)) chosen.push_back(pack);
    }
    return std::make_shared<const PackLexicon>(chosen);
  };
  std::map<std::string, PackLexiconRef> tables;
  tables["de"] = select([](const WordPack& p) { return p.language == "de"; });
  tables["en"] = select([&](const WordPack& p) { return p.language == "en" || p.language == variantLanguage; });
  tables["*"] = select([](const WordPack&) { return false; });
  return tables;
}

void PackManager::rebuildLexicons() {
  std::vector<WordPack> packs;
  for (const auto& [id, pack] : installed_) {  // ascending ids
    if (isPackActive(id)) packs.push_back(pack);
  }
  const EnglishVariant variant = englishVariant();
  const std::uint64_t generation = ++rebuildGeneration_;
  latestRebuild_->store(generation);
  std::weak_ptr<char> life = life_;
  MainQueue* queue = &queue_;
  builder_.submit([this, packs = std::move(packs), variant, generation, latest = latestRebuild_, life,
                   queue]() mutable {
    // A newer rebuild was asked for before this one started: its result
    // would be thrown away.
    if (latest->load() != generation) return;
    lowerThisThreadsPriority();
    auto tables = std::make_shared<std::map<std::string, PackLexiconRef>>(buildLexicons(std::move(packs), variant));
    queue->post([this, tables, generation, life]() mutable {
      if (!life.lock() || generation != rebuildGeneration_) return;
      std::swap(lexicons_, *tables);
      // The tables they replace are taken apart on the builder's thread, not here.
      builder_.submit([old = std::move(tables)] {});
      notify(PackField::lexicons);
    });
  });
}

void PackManager::whenLexiconsBuilt(Done done) {
  // The builder runs its jobs in order, and each posts its result before the
  // next starts: this job's post comes after all of theirs.
  std::weak_ptr<char> life = life_;
  MainQueue* queue = &queue_;
  builder_.submit([queue, life, done = std::move(done)]() mutable {
    queue->post([life, done = std::move(done)] {
      if (life.lock()) done();
    });
  });
}

}  // namespace talvenor
