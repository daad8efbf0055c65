#pragma once
// The one owner of what the user decides about word packs: the packs and
// packages switched on, writing rules, automatic updates, the English
// spelling variant, professional secrecy and remote paste. It keeps the
// verified catalogue and packs of the packs folder, brings them up to date
// from the pack service and builds the term tables the pipeline reads.
//
// Lives on the main thread. Requests run on a network thread of its own and
// the term tables are built on a background thread; both hand their results
// back through the main queue, so every field changes on the main thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/base/cancellation.h"
#include "core/base/main_queue.h"
#include "core/base/serial_worker.h"
#include "core/types/secrecy_policy.h"
#include "packs/pack_catalog.h"
#include "packs/pack_lexicon.h"
#include "packs/signed_pack_file.h"
#include "packs/word_pack.h"
#include "pipeline/english_variant.h"
#include "pipeline/pipeline_options.h"

namespace talvenor {

class HttpClient;
class SettingsFile;

// The observable fields, for observers.
enum class PackField {
  catalog,
  installed,
  enabled,
  packagesOn,
  rulesOff,
  autoUpdate,
  lastCheck,
  isBusy,
  problem,
  lexicons,
  englishVariantChoice,
  secrecyOff,
  secrecyKeepsHistory,
  secrecyRetentionDays,
  remotePaste,
};

// Why a request, a check or a write failed; `description` is what the log
// line shows.
struct PackError {
  enum class Kind { network, verification, write };
  Kind kind = Kind::verification;
  std::string description;
  friend bool operator==(const PackError&, const PackError&) = default;
};

class PackManager {
 public:
  using Clock = std::chrono::system_clock;
  using Done = std::function<void()>;

  // Settings keys.
  static constexpr const char* kEnabledKey = "packsEnabled";
  static constexpr const char* kPackagesOnKey = "packagesOn";
  static constexpr const char* kRulesOffKey = "packsRulesOff";
  static constexpr const char* kAutoUpdateKey = "packsAutoUpdate";
  static constexpr const char* kLastCheckKey = "packsLastCheck";
  static constexpr const char* kEnglishVariantKey = "packsEnglishVariant";
  static constexpr const char* kSecrecyOffKey = "secrecyOff";
  static constexpr const char* kSecrecyKeepsHistoryKey = "secrecyKeepsHistory";
  static constexpr const char* kSecrecyRetentionDaysKey = "secrecyRetentionDays";
  static constexpr const char* kRemotePasteKey = "remotePaste";

  static constexpr const char* kCatalogFile = "index.tlp";
  static constexpr double kRefreshInterval = 86400;  // seconds between automatic refreshes
  // The longest answers of the pack service taken: a catalogue lists a few
  // dozen packs, a pack some thousand terms. Anything longer is no answer
  // of the service and is not read into memory.
  static constexpr std::size_t kMaxCatalogBytes = std::size_t{1} << 20;
  static constexpr std::size_t kMaxPackBytes = std::size_t{16} << 20;

  struct Setup {
    SettingsFile* settings = nullptr;
    std::filesystem::path directory;  // the packs folder, made when missing
    std::string base;                 // the pack service, ending in "/v1/"
    PackKeyTable keys;                // the trusted verification keys
    // The signed catalogue and packs installed with the program, as the
    // service serves them; taken when the service cannot be reached.
    std::filesystem::path bundled;
    MainQueue* queue = nullptr;
    HttpClient* http = nullptr;
    // The region of the current locale ("GB"); none: read from the locale.
    std::optional<std::string> region;
    // One request with its whole answer, however steadily bytes trickle in.
    std::chrono::milliseconds answerDeadline{90000};
  };

  // The program's set-up: the "Packs" folder in the data folder, the pack
  // service of the service endpoints, the built-in keys, the process's
  // client, and the packs installed with the program.
  static Setup programSetup(SettingsFile& settings, MainQueue& queue);

  // Loads the settings and reads the packs folder; the first term tables
  // follow on the main queue.
  explicit PackManager(Setup setup);
  ~PackManager();
  PackManager(const PackManager&) = delete;
  PackManager& operator=(const PackManager&) = delete;

  // ---- Observation ----
  int addObserver(std::function<void(PackField)> observer);
  void removeObserver(int id);

  // ---- Fields ----
  const std::optional<PackCatalog>& catalog() const { return catalog_; }
  const std::map<std::string, WordPack>& installed() const { return installed_; }
  const std::set<std::string>& enabled() const { return enabled_; }
  const std::set<std::string>& packagesOn() const { return packagesOn_; }
  const std::set<std::string>& rulesOff() const { return rulesOff_; }
  bool autoUpdate() const { return autoUpdate_; }
  void setAutoUpdate(bool on);
  std::optional<Clock::time_point> lastCheck() const { return lastCheck_; }
  bool isBusy() const { return isBusy_; }
  const std::optional<std::string>& problem() const { return problem_; }
  // "de", "en" and "*" once the first build is done; empty before.
  const std::map<std::string, PackLexiconRef>& lexicons() const { return lexicons_; }
  std::optional<EnglishVariant> englishVariantChoice() const { return englishVariantChoice_; }
  // Writes the key and rebuilds the tables, also when the value is the same.
  void setEnglishVariantChoice(std::optional<EnglishVariant> choice);
  bool secrecyOff() const { return secrecyOff_; }
  void setSecrecyOff(bool off);
  bool secrecyKeepsHistory() const { return secrecyKeepsHistory_; }
  void setSecrecyKeepsHistory(bool keeps);
  int secrecyRetentionDays() const { return secrecyRetentionDays_; }
  // 1, 7 or 30; another value is stored as the next of these that keeps the
  // history at least as long (30 at most), the value every later start reads.
  void setSecrecyRetentionDays(std::int64_t days);
  const std::set<std::string>& remotePaste() const { return remotePaste_; }
  void setRemotePaste(std::set<std::string> bundleIds);
  void saveRemotePaste();

  const std::string& base() const { return base_; }
  const std::filesystem::path& directory() const { return directory_; }
  bool hasTrustedKeys() const { return !keys_.empty(); }

  // ---- Packages and writing rules ----
  static const std::set<std::string>& knownPackages();  // "coding", "medical", "legal"
  bool isPackageOn(const std::string& package) const;
  void setPackage(const std::string& package, bool on);
  void setRules(const std::string& package, bool on);
  bool packageRulesApply(const std::string& package) const;
  std::set<std::string> activeRulePackages(const std::set<std::string>& packages) const;
  // "medical" or "legal" is switched on.
  bool professionalPackageOn() const;

  EnglishVariant englishVariant() const;
  // The variant of the locale's region, whatever the choice.
  EnglishVariant automaticEnglishVariant() const;
  std::optional<SecrecyPolicy> secrecyPolicy() const;

  // ---- Catalogue and packs ----
  // Each calls `done` on the main thread when it has finished.
  void refreshIfDue(Clock::time_point now, Done done = {});
  void refreshCatalog(Clock::time_point now, Done done = {});
  void installPack(const std::string& id, std::function<void(bool installed)> done);
  void setPack(const std::string& id, bool on, Done done = {});
  // Downloads the packs switched on in the settings whose files are missing
  // (never installed here, or deleted), as far as their package is on; while
  // another download or refresh runs, it follows when that one ends.
  void installMissingPacks(Done done = {});
  // The work of the program's start: the automatic refresh when it is due,
  // then the switched-on packs that are missing.
  void refreshAtStart(Clock::time_point now, Done done = {});
  void removePack(const std::string& id);
  // What `problem` shows for the error, in the interface language.
  std::string problemText(const PackError& error) const;

  // ---- Term tables ----
  void rebuildLexicons();
  // One table each for "de", "en" and "*". The packs are taken in ascending
  // order of their ids whatever order they come in, so that a term claimed
  // by two packs goes to the same pack wherever the tables are built.
  static std::map<std::string, PackLexiconRef> buildLexicons(std::vector<WordPack> packs, EnglishVariant variant);
  // One table of all the packs, taken in the same order.
  static PackLexiconRef buildLexicon(std::vector<WordPack> packs);
  bool isPackActive(const std::string& id) const;
  bool hasTerms() const;
  // Calls `done` on the main thread once the tables of every rebuild asked
  // for so far have been assigned or dropped.
  void whenLexiconsBuilt(Done done);

 private:
  using Fetched = std::variant<std::string, PackError>;

  void loadSettings();
  void loadLocal();
  void notify(PackField field);
  template <class T>
  void assign(PackField field, T& slot, T value);
  void writeEnabled();
  void setBusy(bool busy);
  void setProblem(std::optional<std::string> problem);
  void fetchPackText(const std::string& path, std::function<void(Fetched)> done);
  // The text of a file of the bundled folder; none when it has no such file.
  std::optional<std::string> bundledText(const std::string& file) const;

  void catalogArrived(Clock::time_point now, Fetched fetched, Done done);
  void failRefresh(const PackError& error, Done done);
  void installEach(std::shared_ptr<std::vector<std::string>> ids, std::size_t next, bool enableInstalled,
                   Done then);
  void finishRefresh(std::shared_ptr<const PackCatalog> catalog, Done done);
  // The switched-on ids without a pack whose package is on (or, for an id
  // that names no package, while any package is on), in ascending order.
  std::vector<std::string> missingEnabledPacks() const;

  SettingsFile& settings_;
  MainQueue& queue_;
  HttpClient& http_;
  std::string base_;
  std::string host_;
  std::chrono::milliseconds answerDeadline_;
  std::filesystem::path directory_;
  std::filesystem::path bundled_;
  PackKeyTable keys_;
  std::optional<std::string> region_;

  std::optional<PackCatalog> catalog_;
  std::map<std::string, WordPack> installed_;
  std::set<std::string> enabled_;
  std::set<std::string> packagesOn_;
  std::set<std::string> rulesOff_;
  bool autoUpdate_ = true;
  std::optional<Clock::time_point> lastCheck_;
  bool isBusy_ = false;
  bool missingPacksWaiting_ = false;  // installMissingPacks came while busy
  std::optional<std::string> problem_;
  std::map<std::string, PackLexiconRef> lexicons_;
  std::optional<EnglishVariant> englishVariantChoice_;
  bool secrecyOff_ = false;
  bool secrecyKeepsHistory_ = false;
  int secrecyRetentionDays_ = 7;
  std::set<std::string> remotePaste_;

  std::uint64_t rebuildGeneration_ = 0;
  std::shared_ptr<std::atomic<std::uint64_t>> latestRebuild_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  int nextObserverId_ = 1;
  std::vector<std::pair<int, std::function<void(PackField)>>> observers_;
  std::shared_ptr<char> life_ = std::make_shared<char>();
  CancellationSource requests_;
  // Last, so that they stop before anything their jobs might reach.
  SerialWorker network_{"packs-network"};
  SerialWorker builder_{"packs-lexicon"};
};

// "Coding", "Medical", "Legal & Tax" in the interface language; any other
// name as it is.
std::string packageDisplayName(const std::string& package);

// The pack ids that may be requested and stored: [a-z0-9-]+.
bool isValidPackId(const std::string& id);

// English medical and legal packs for general, US and British spelling
// ("medical-en", "medical-us", "medical-uk") form one family; every other id
// is its own.
std::string packFamily(const std::string& id);

// The professional-secrecy retention the setting allows (1, 7 or 30 days)
// for a stored or chosen number of days: the next allowed one up, 30 at most.
int allowedRetentionDays(std::int64_t days);

}  // namespace talvenor
