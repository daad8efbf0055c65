// The pack manager against a pack service on 127.0.0.1 whose catalogue and
// packs are signed with a key made for the test: settings, packages and
// rules, refresh and installation, the packs folder and the term tables.
#include "packs/pack_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "cleanup/http_client.h"
#include "core/base/clock.h"
#include "core/base/localization.h"
#include "core/base/settings_file.h"
#include "packs/pack_fixtures.h"
#include "packs/pack_signing.h"
#include "support/http_test_server.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

using testing::makePack;
using Clock = std::chrono::system_clock;

const Clock::time_point kNow = fromReferenceDate(800'000'000);

std::string packJson(const WordPack& pack) {
  nlohmann::ordered_json entries = nlohmann::ordered_json::array();
  for (const auto& entry : pack.entries) {
    nlohmann::ordered_json e{{"term", entry.term}};
    if (entry.aliases) e["aliases"] = *entry.aliases;
    entries.push_back(e);
  }
  return nlohmann::ordered_json{{"id", pack.id},           {"package", pack.package}, {"name", pack.name},
                                {"version", pack.version}, {"language", pack.language}, {"entries", entries}}
      .dump();
}

PackCatalog::Item rowOf(const WordPack& pack) {
  return {pack.id, pack.package, pack.name, pack.version, pack.language, static_cast<std::int64_t>(pack.entries.size())};
}

class PackManagerTest : public ::testing::Test {
 protected:
  PackManagerTest() {
    server.setHandler([this](const httplib::Request& request, httplib::Response& response) {
      std::unique_lock lock(mutex);
      if (request.path == "/v1/index.json") {
        catalogGate.wait_for(lock, std::chrono::seconds(10), [this] { return !holdCatalog; });
      }
      const auto it = served.find(request.path);
      if (it == served.end()) {
        response.status = 404;
        return;
      }
      response.status = it->second.first;
      response.set_content(it->second.second, "text/plain");
    });
  }

  ~PackManagerTest() override {
    releaseCatalog();
    manager.reset();
  }

  void serve(const std::string& path, std::string body, int status = 200) {
    std::lock_guard lock(mutex);
    served[path] = {status, std::move(body)};
  }
  void servePack(const WordPack& pack, std::int64_t version = -1) {
    WordPack copy = pack;
    if (version >= 0) copy.version = version;
    serve("/v1/" + pack.id + ".json", sign(packJson(copy)));
  }
  void serveCatalog(const std::vector<PackCatalog::Item>& rows, std::int64_t format = 1) {
    serve("/v1/index.json", sign(packCatalogToJson(PackCatalog{format, rows}).dump()));
  }
  void holdCatalogAnswer() {
    std::lock_guard lock(mutex);
    holdCatalog = true;
  }
  void releaseCatalog() {
    {
      std::lock_guard lock(mutex);
      holdCatalog = false;
    }
    catalogGate.notify_all();
  }
  std::string sign(const std::string& document) const { return makeSignedPackFile(document, "t1", key); }
  void installLocally(const WordPack& pack) {
    testing::writeFile(packsFolder() / (pack.id + ".tlp"), sign(packJson(pack)));
  }

  std::filesystem::path packsFolder() const { return dir / "Packs"; }
  SettingsFile& settings() {
    if (!settingsFile) settingsFile = std::make_unique<SettingsFile>(dir / "settings.json");
    return *settingsFile;
  }
  // A settings file as another start would read it.
  SettingsFile reread() { return SettingsFile(dir / "settings.json"); }

  PackManager& start(std::optional<std::string> region = std::string("DE")) {
    PackManager::Setup setup;
    setup.settings = &settings();
    setup.directory = packsFolder();
    setup.base = server.url("/v1/");
    setup.keys = verificationKeys({{"t1", key.publicKeyBase64()}});
    setup.queue = &queue;
    setup.http = &http;
    setup.region = std::move(region);
    setup.answerDeadline = answerDeadline;
    manager = std::make_unique<PackManager>(std::move(setup));
    settle();
    return *manager;
  }
  std::chrono::milliseconds answerDeadline{90000};

  // Runs the main queue until the condition holds (or ten seconds passed).
  bool pumpUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      queue.runReady();
      if (condition()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void settle() {
    bool built = false;
    manager->whenLexiconsBuilt([&] { built = true; });
    ASSERT_TRUE(pumpUntil([&] { return built; }));
  }
  void refresh(Clock::time_point now = kNow) {
    bool done = false;
    manager->refreshCatalog(now, [&] { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    settle();
  }
  void setPack(const std::string& id, bool on) {
    bool done = false;
    manager->setPack(id, on, [&] { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    settle();
  }
  std::vector<std::string> requestedPaths() const {
    std::vector<std::string> paths;
    for (const auto& seen : server.requests()) paths.push_back(seen.path);
    return paths;
  }
  std::int64_t terms(const std::string& key) const {
    const auto it = manager->lexicons().find(key);
    return it == manager->lexicons().end() ? -1 : it->second->termCount;
  }
  bool tableHolds(const std::string& key, const std::string& compactKey) const {
    return manager->lexicons().at(key)->hasCompactKey(compactKey);
  }

  testing::TempDir dir;
  PackSigningKey key = PackSigningKey::generate();
  testing::TestHttpServer server;
  std::mutex mutex;
  std::condition_variable catalogGate;
  bool holdCatalog = false;
  std::map<std::string, std::pair<int, std::string>> served;
  ManualQueue queue;
  HttpClient http;
  std::unique_ptr<SettingsFile> settingsFile;
  std::unique_ptr<PackManager> manager;
  testing::LogCapture log;

  const WordPack medicalEn = makePack("medical-en", "medical", "en", {{"atrial fibrillation", {"a trial fib"}}});
  const WordPack medicalUs = makePack("medical-us", "medical", "en-US", {{"hemorrhage"}, {"anemia"}});
  const WordPack medicalUk = makePack("medical-uk", "medical", "en-GB", {{"haemorrhage"}, {"anaemia"}});
  const WordPack medicalDe = makePack("medical-de", "medical", "de", {{"Metoprolol", {"meto prolol"}}});
  const WordPack codingAb = makePack("coding-ab", "coding", "en", {{"Kubernetes", {"cooper netties"}}});
};

// ---------------------------------------------------------------------------
// Settings

TEST_F(PackManagerTest, WithoutSettings) {
  PackManager& m = start();
  EXPECT_TRUE(m.enabled().empty());
  EXPECT_TRUE(m.packagesOn().empty());
  EXPECT_TRUE(m.rulesOff().empty());
  EXPECT_TRUE(m.autoUpdate());
  EXPECT_EQ(m.lastCheck(), std::nullopt);
  EXPECT_FALSE(m.secrecyOff());
  EXPECT_FALSE(m.secrecyKeepsHistory());
  EXPECT_EQ(m.secrecyRetentionDays(), 7);
  EXPECT_EQ(m.englishVariantChoice(), std::nullopt);
  EXPECT_EQ(m.englishVariant(), EnglishVariant::us);
  EXPECT_EQ(m.catalog(), std::nullopt);
  EXPECT_FALSE(m.isBusy());
  EXPECT_EQ(m.problem(), std::nullopt);
  // Three empty tables after the first build.
  EXPECT_EQ(m.lexicons().size(), 3u);
  for (const char* key : {"de", "en", "*"}) EXPECT_EQ(terms(key), 0) << key;
  EXPECT_FALSE(m.hasTerms());
  EXPECT_TRUE(std::filesystem::is_directory(packsFolder()));
}

TEST_F(PackManagerTest, TablesAreEmptyUntilTheFirstBuildArrives) {
  PackManager::Setup setup;
  setup.settings = &settings();
  setup.directory = packsFolder();
  setup.base = server.url("/v1/");
  setup.queue = &queue;
  setup.http = &http;
  PackManager m(std::move(setup));
  EXPECT_TRUE(m.lexicons().empty());
  EXPECT_FALSE(m.hasTerms());
  EXPECT_FALSE(m.hasTrustedKeys());
}

TEST_F(PackManagerTest, TheRegionChoosesTheVariantUnlessTheUserDid) {
  const struct {
    std::optional<std::string> region;
    EnglishVariant variant;
  } cases[] = {
      {"GB", EnglishVariant::uk}, {"gb", EnglishVariant::uk}, {"IE", EnglishVariant::uk}, {"AU", EnglishVariant::uk},
      {"NZ", EnglishVariant::uk}, {"ZA", EnglishVariant::uk}, {"IN", EnglishVariant::uk}, {"US", EnglishVariant::us},
      {"CA", EnglishVariant::us}, {"DE", EnglishVariant::us}, {"", EnglishVariant::us},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(start(c.region).englishVariant(), c.variant) << *c.region;
    manager.reset();
  }
  start("GB").setEnglishVariantChoice(EnglishVariant::us);
  EXPECT_EQ(manager->englishVariant(), EnglishVariant::us);
}

TEST_F(PackManagerTest, StoredValuesOfTheWrongKindGiveTheDefaults) {
  settings().set("packsEnabled", 5);
  settings().set("packsRulesOff", Json::array({"legal", 3}));
  settings().set("packsAutoUpdate", "no");
  settings().set("secrecyOff", "true");
  settings().set("packsEnglishVariant", "au");
  settings().set("packsLastCheck", "yesterday");
  settings().set("remotePaste", Json::object());
  PackManager& m = start();
  EXPECT_TRUE(m.enabled().empty());
  EXPECT_TRUE(m.rulesOff().empty());
  EXPECT_TRUE(m.autoUpdate());
  EXPECT_FALSE(m.secrecyOff());
  EXPECT_EQ(m.englishVariantChoice(), std::nullopt);
  EXPECT_FALSE(reread().contains("packsEnglishVariant"));  // an unknown variant is removed at start
  EXPECT_EQ(m.lastCheck(), std::nullopt);
  EXPECT_TRUE(m.remotePaste().empty());
}

TEST_F(PackManagerTest, ALastCheckBeyondTheClockCountsAsNone) {
  serveCatalog({});
  for (double stored : {1e300, -1e300, 7.5e9}) {
    SCOPED_TRACE(stored);
    settings().set("packsLastCheck", stored);
    settings().set("packagesOn", Json::array({"coding"}));
    server.clearRequests();
    PackManager& m = start();
    EXPECT_EQ(m.lastCheck(), std::nullopt);
    bool done = false;
    m.refreshIfDue(kNow, [&] { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    EXPECT_EQ(requestedPaths(), std::vector<std::string>{"/v1/index.json"}) << "due, as never checked";
    EXPECT_EQ(m.lastCheck(), std::optional<Clock::time_point>(kNow));
    manager.reset();
  }
}

TEST_F(PackManagerTest, StoredValuesAreReadBack) {
  settings().set("packsEnabled", Json::array({"medical-de"}));
  settings().set("packagesOn", Json::array({"medical", "dental"}));
  settings().set("packsRulesOff", Json::array({"legal"}));
  settings().set("packsAutoUpdate", false);
  settings().set("packsLastCheck", secondsSinceReferenceDate(kNow));
  settings().set("packsEnglishVariant", "uk");
  settings().set("secrecyOff", true);
  settings().set("secrecyKeepsHistory", true);
  settings().set("secrecyRetentionDays", 30);
  settings().set("remotePaste", Json::array({"org.remmina.Remmina"}));
  PackManager& m = start();
  EXPECT_EQ(m.enabled(), (std::set<std::string>{"medical-de"}));
  EXPECT_EQ(m.packagesOn(), (std::set<std::string>{"dental", "medical"}));
  EXPECT_FALSE(m.isPackageOn("dental"));  // not a package the program knows
  EXPECT_TRUE(m.isPackageOn("medical"));
  EXPECT_EQ(m.rulesOff(), (std::set<std::string>{"legal"}));
  EXPECT_FALSE(m.autoUpdate());
  ASSERT_TRUE(m.lastCheck());
  EXPECT_NEAR(secondsSinceReferenceDate(*m.lastCheck()), secondsSinceReferenceDate(kNow), 1e-3);
  EXPECT_EQ(m.englishVariantChoice(), std::optional<EnglishVariant>(EnglishVariant::uk));
  EXPECT_TRUE(m.secrecyOff());
  EXPECT_TRUE(m.secrecyKeepsHistory());
  EXPECT_EQ(m.secrecyRetentionDays(), 30);
  EXPECT_EQ(m.remotePaste(), (std::set<std::string>{"org.remmina.Remmina"}));
}

TEST_F(PackManagerTest, PackagesComeFromEnabledPacksOnlyWhileUnset) {
  settings().set("packsEnabled", Json::array({"medical-xy", "coding-ab", "other-1"}));
  EXPECT_EQ(start().packagesOn(), (std::set<std::string>{"coding", "medical"}));
  EXPECT_FALSE(reread().contains("packagesOn"));
  manager.reset();

  settings().set("packagesOn", Json::array());
  EXPECT_TRUE(start().packagesOn().empty());
}

TEST_F(PackManagerTest, SecrecyRetentionIsStoredAsEveryStartReadsIt) {
  // The setter and the next start agree, and no value shortens the history.
  const struct {
    std::int64_t chosen;
    int kept;
  } cases[] = {{1, 1}, {7, 7}, {30, 30}, {14, 30}, {3, 7}, {0, 1}, {-5, 1}, {45, 30}};
  for (const auto& c : cases) {
    start().setSecrecyRetentionDays(c.chosen);
    EXPECT_EQ(manager->secrecyRetentionDays(), c.kept) << c.chosen;
    EXPECT_EQ(reread().readInt("secrecyRetentionDays").value, c.kept) << c.chosen;
    manager.reset();
    settingsFile.reset();
    EXPECT_EQ(start().secrecyRetentionDays(), c.kept) << c.chosen;
    manager.reset();
    settingsFile.reset();
  }
  // A value written by something else is read the same way.
  settings().set("secrecyRetentionDays", 14);
  EXPECT_EQ(start().secrecyRetentionDays(), 30);
}

TEST_F(PackManagerTest, PackagesRulesAndSecrecy) {
  PackManager& m = start();
  m.setPackage("coding", true);
  EXPECT_EQ(m.secrecyPolicy(), std::nullopt);
  EXPECT_FALSE(m.professionalPackageOn());

  m.setPackage("medical", true);
  m.setRules("medical", false);
  m.setSecrecyKeepsHistory(true);
  m.setSecrecyRetentionDays(30);
  // The policy holds while the package is on, its writing rules off or not.
  EXPECT_EQ(m.secrecyPolicy(), std::optional<SecrecyPolicy>(SecrecyPolicy{true, 30}));
  EXPECT_EQ(m.activeRulePackages({"medical", "legal"}), std::set<std::string>{});
  m.setRules("medical", true);
  EXPECT_EQ(m.activeRulePackages({"medical", "legal"}), std::set<std::string>{"medical"});
  EXPECT_TRUE(m.packageRulesApply("medical"));
  EXPECT_FALSE(m.packageRulesApply("legal"));

  m.setPackage("medical", false);
  m.setPackage("legal", true);
  m.setSecrecyOff(true);
  EXPECT_EQ(m.secrecyPolicy(), std::nullopt);
  EXPECT_TRUE(m.professionalPackageOn());

  const SettingsFile stored = reread();
  EXPECT_EQ(stored.readStringList("packagesOn").value, (std::vector<std::string>{"coding", "legal"}));
  EXPECT_EQ(stored.readStringList("packsRulesOff").value, std::vector<std::string>{});
  EXPECT_TRUE(stored.readBool("secrecyOff").value);
  EXPECT_TRUE(stored.readBool("secrecyKeepsHistory").value);
}

TEST_F(PackManagerTest, RemotePasteIsWrittenSorted) {
  PackManager& m = start();
  m.setRemotePaste({"org.remmina.Remmina", "com.anydesk.Anydesk", "Org.Freerdp"});
  EXPECT_EQ(reread().readStringList("remotePaste").value,
            (std::vector<std::string>{"Org.Freerdp", "com.anydesk.Anydesk", "org.remmina.Remmina"}));
}

TEST_F(PackManagerTest, ObserversHearOnlyOfChangesButTheEffectsAlwaysHappen) {
  PackManager& m = start();
  std::vector<PackField> heard;
  m.addObserver([&](PackField field) { heard.push_back(field); });
  m.setEnglishVariantChoice(EnglishVariant::uk);
  settle();
  EXPECT_EQ(heard, (std::vector<PackField>{PackField::englishVariantChoice, PackField::lexicons}));

  heard.clear();
  settings().remove("packsEnglishVariant");
  m.setEnglishVariantChoice(EnglishVariant::uk);  // the same value
  settle();
  EXPECT_EQ(heard, std::vector<PackField>{PackField::lexicons});  // rebuilt, without a variant change
  EXPECT_EQ(reread().readString("packsEnglishVariant").value, "uk");  // and written again

  heard.clear();
  m.setEnglishVariantChoice(std::nullopt);
  EXPECT_FALSE(reread().contains("packsEnglishVariant"));
  settle();
  heard.clear();
  m.setSecrecyOff(false);
  m.setAutoUpdate(true);
  EXPECT_TRUE(heard.empty());
}

TEST_F(PackManagerTest, TextsInBothInterfaceLanguages) {
  PackManager& m = start();
  const PackError network{PackError::Kind::network, "timedOut"};
  const PackError verification{PackError::Kind::verification, "signature"};
  const PackError write{PackError::Kind::write, "write: No space left on device"};
  EXPECT_EQ(packageDisplayName("coding"), "Coding");
  EXPECT_EQ(packageDisplayName("medical"), "Medical");
  EXPECT_EQ(packageDisplayName("legal"), "Legal & Tax");
  EXPECT_EQ(packageDisplayName("dental"), "dental");
  EXPECT_EQ(m.problemText(network), "The word-list service on this computer could not be reached. Check that it is running and try again.");

  setInterfaceLanguage(AppLanguage::de);
  EXPECT_EQ(packageDisplayName("coding"), "Programmieren");
  EXPECT_EQ(packageDisplayName("medical"), "Medizin");
  EXPECT_EQ(packageDisplayName("legal"), "Recht & Steuern");
  EXPECT_EQ(packageDisplayName("dental"), "dental");
  EXPECT_EQ(m.problemText(network), "Der Wortlisten-Dienst auf diesem Computer ist nicht erreichbar. Bitte prüfen "
                                    "Sie, ob er läuft, und versuchen Sie es noch einmal.");
  EXPECT_EQ(m.problemText(verification), "Ein Paket konnte nicht geprüft werden und wurde nicht verwendet. Bitte "
                                         "versuchen Sie es später noch einmal.");
  EXPECT_EQ(m.problemText(write), "Ein Paket konnte auf diesem Computer nicht gespeichert werden. Bitte prüfen Sie, "
                                  "ob genug Speicherplatz frei ist, und versuchen Sie es noch einmal.");
  setInterfaceLanguage(AppLanguage::en);
}

// A service on this computer is not reached through the internet: the text
// says so and leaves the raw address out; a service elsewhere is named.
TEST_F(PackManagerTest, TheNetworkTextNamesAServiceElsewhereAndNotOneOnThisComputer) {
  const std::string local =
      "The word-list service on this computer could not be reached. Check that it is running and try again.";
  const struct {
    const char* base;
    std::string text;
  } cases[] = {
      {"http://127.0.0.1:9/v1/", local},
      {"http://127.5.0.3/v1/", local},
      {"http://localhost:8080/v1/", local},
      {"http://LocalHost./v1/", local},
      {"http://packs.localhost/v1/", local},
      {"http://[::1]:9/v1/", local},
      {"https://packs.example.com:8443/v1/", "packs.example.com could not be reached. Check the internet connection "
                                             "and try again."},
      {"https://127.0.0.1.example.net/v1/", "127.0.0.1.example.net could not be reached. Check the internet "
                                            "connection and try again."},
      {"http://10.0.0.7/v1/", "10.0.0.7 could not be reached. Check the internet connection and try again."},
  };
  for (const auto& c : cases) {
    PackManager::Setup setup;
    setup.settings = &settings();
    setup.directory = packsFolder();
    setup.base = c.base;
    setup.keys = verificationKeys({{"t1", key.publicKeyBase64()}});
    setup.queue = &queue;
    setup.http = &http;
    PackManager m(std::move(setup));
    EXPECT_EQ(m.problemText(PackError{PackError::Kind::network, "cannotConnectToHost"}), c.text) << c.base;
  }
}

// ---------------------------------------------------------------------------
// Refresh and installation

TEST_F(PackManagerTest, ARefreshCompletesTheEnglishFamilyOfAnEnabledPack) {
  settings().set("packsEnabled", Json::array({"medical-en"}));
  settings().set("packagesOn", Json::array({"medical"}));
  installLocally(medicalEn);
  PackManager& m = start();
  serveCatalog({rowOf(medicalUs), rowOf(medicalUk), rowOf(medicalDe)});
  for (const auto& pack : {medicalUs, medicalUk, medicalDe}) servePack(pack);

  refresh();
  EXPECT_EQ(requestedPaths(), (std::vector<std::string>{"/v1/index.json", "/v1/medical-us.json", "/v1/medical-uk.json"}));
  EXPECT_EQ(m.enabled(), (std::set<std::string>{"medical-en", "medical-uk", "medical-us"}));
  EXPECT_EQ(m.installed().size(), 3u);
  EXPECT_TRUE(std::filesystem::exists(packsFolder() / "medical-us.tlp"));
  EXPECT_TRUE(std::filesystem::exists(packsFolder() / "index.tlp"));
  EXPECT_EQ(reread().readStringList("packsEnabled").value,
            (std::vector<std::string>{"medical-en", "medical-uk", "medical-us"}));
  ASSERT_TRUE(m.catalog());
  EXPECT_EQ(m.catalog()->packs.size(), 3u);
  EXPECT_EQ(m.lastCheck(), std::optional<Clock::time_point>(kNow));
  EXPECT_NEAR(reread().readDouble("packsLastCheck").value, 800'000'000, 1e-3);
  EXPECT_EQ(m.problem(), std::nullopt);
  EXPECT_FALSE(m.isBusy());
  EXPECT_TRUE(log.contains("pack medical-us v1 installed (2 terms)"));
  EXPECT_TRUE(log.contains("pack medical-uk v1 installed (2 terms)"));
  // The variant (us here) picks the English pack of the "en" table.
  EXPECT_TRUE(tableHolds("en", "hemorrhage"));
  EXPECT_FALSE(tableHolds("en", "haemorrhage"));
  m.setEnglishVariantChoice(EnglishVariant::uk);
  settle();
  EXPECT_TRUE(tableHolds("en", "haemorrhage"));
  EXPECT_FALSE(tableHolds("en", "hemorrhage"));
}

TEST_F(PackManagerTest, NewerVersionsAreFetchedWhetherSwitchedOnOrNot) {
  installLocally(medicalDe);  // version 1, not enabled
  installLocally(codingAb);
  PackManager& m = start();
  serveCatalog({rowOf(medicalDe), rowOf(codingAb)});
  servePack(medicalDe, 2);
  servePack(codingAb, 1);
  // Same version: nothing; a newer one: fetched.
  WordPack newer = medicalDe;
  newer.version = 2;
  serveCatalog({rowOf(newer), rowOf(codingAb)});
  refresh();
  EXPECT_EQ(requestedPaths(), (std::vector<std::string>{"/v1/index.json", "/v1/medical-de.json"}));
  EXPECT_EQ(m.installed().at("medical-de").version, 2);
  EXPECT_TRUE(m.enabled().empty());

  // A lower version in the catalogue downloads nothing either.
  server.clearRequests();
  serveCatalog({rowOf(medicalDe)});
  refresh();
  EXPECT_EQ(requestedPaths(), std::vector<std::string>{"/v1/index.json"});
  EXPECT_EQ(m.installed().at("medical-de").version, 2);
}

TEST_F(PackManagerTest, ACatalogueOfAnotherFormatChangesNothing) {
  serveCatalog({rowOf(medicalDe)});
  start();
  refresh();
  const std::string stored = testing::readFile(packsFolder() / "index.tlp");
  server.clearRequests();

  serveCatalog({rowOf(medicalDe), rowOf(codingAb)}, 2);
  refresh(kNow + std::chrono::hours(48));
  EXPECT_EQ(manager->problem(), std::optional<std::string>(
                                    "A pack could not be verified and was not used. Please try again later."));
  EXPECT_TRUE(log.contains("pack catalog failed: content"));
  EXPECT_EQ(manager->catalog()->packs.size(), 1u);
  EXPECT_EQ(manager->lastCheck(), std::optional<Clock::time_point>(kNow));
  EXPECT_EQ(testing::readFile(packsFolder() / "index.tlp"), stored);
  EXPECT_FALSE(manager->isBusy());
}

TEST_F(PackManagerTest, FailuresShowTheNetworkOrTheVerificationText) {
  const std::string network = "The word-list service on this computer could not be reached. Check that it is running and try again.";
  const std::string verification = "A pack could not be verified and was not used. Please try again later.";
  const PackSigningKey stranger = PackSigningKey::generate();
  const struct {
    const char* what;
    int status;
    std::string body;
    std::string problem;
    std::string line;
  } cases[] = {
      {"404", 404, "", network, "pack catalog failed: badServerResponse: HTTP 404"},
      {"500 with a signed catalogue", 500, sign(R"({"format":1,"packs":[]})"), network,
       "pack catalog failed: badServerResponse: HTTP 500"},
      {"not UTF-8", 200, "tlp1.t1.\xff\xfe.x", network, "pack catalog failed: badServerResponse: HTTP 200"},
      {"unknown signer", 200, makeSignedPackFile(R"({"format":1,"packs":[]})", "t1", stranger), verification,
       "pack catalog failed: signature"},
      {"not a container", 200, "<html>maintenance</html>", verification, "pack catalog failed: format"},
      {"not a catalogue", 200, sign(packJson(medicalDe)), verification, "pack catalog failed: content"},
  };
  start();
  for (const auto& c : cases) {
    log.clear();
    serve("/v1/index.json", c.body, c.status);
    refresh();
    EXPECT_EQ(manager->problem(), std::optional<std::string>(c.problem)) << c.what;
    EXPECT_TRUE(log.contains(c.line)) << c.what << ": " << (log.messages().empty() ? "" : log.messages().back());
    EXPECT_EQ(manager->lastCheck(), std::nullopt) << c.what;
    EXPECT_EQ(manager->catalog(), std::nullopt) << c.what;
  }
}

TEST_F(PackManagerTest, AnUnreachableServiceIsANetworkFailure) {
  PackManager::Setup setup;
  setup.settings = &settings();
  setup.directory = packsFolder();
  setup.base = "http://127.0.0.1:1/v1/";
  setup.keys = verificationKeys({{"t1", key.publicKeyBase64()}});
  setup.queue = &queue;
  setup.http = &http;
  manager = std::make_unique<PackManager>(std::move(setup));
  refresh();
  EXPECT_EQ(manager->problem(),
            std::optional<std::string>("The word-list service on this computer could not be reached. Check that it is running and try again."));
  ASSERT_FALSE(log.messages().empty());
  EXPECT_EQ(log.messages().back().rfind("pack catalog failed: cannotConnectToHost", 0), 0u) << log.messages().back();
}

// The service's answers are small; one that is not, in size or in time, is
// given up without being read whole, and the refresh ends as unreachable.
TEST_F(PackManagerTest, AnAnswerTooLongOrTooSlowEndsTheRefresh) {
  const std::string network = "The word-list service on this computer could not be reached. Check that it is running and try again.";
  struct Case {
    const char* label;
    std::size_t bytes;     // the answer's length
    int pauseMs;           // before each piece
    std::size_t piece;     // bytes per piece
    const char* line;      // start of the log line
  };
  const Case cases[] = {
      // 256 MB without pauses; the catalogue bound is 1 MB.
      {"too long", std::size_t{256} << 20, 0, 64 * 1024, "pack catalog failed: badServerResponse: answer longer than"},
      // A byte every 100 ms for a minute; the deadline is one second.
      {"trickling", 600, 100, 1, "pack catalog failed: timedOut"},
  };
  answerDeadline = std::chrono::milliseconds(1000);
  start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    log.clear();
    auto sent = std::make_shared<std::atomic<std::size_t>>(0);
    server.setHandler([c, sent](const httplib::Request&, httplib::Response& response) {
      response.status = 200;
      response.set_chunked_content_provider("text/plain", [c, sent](std::size_t offset, httplib::DataSink& sink) {
        if (offset >= c.bytes) {
          sink.done();
          return true;
        }
        if (c.pauseMs) std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
        const std::string piece(std::min(c.piece, c.bytes - offset), 'x');
        *sent += piece.size();
        return sink.write(piece.data(), piece.size());
      });
    });
    const auto begun = std::chrono::steady_clock::now();
    refresh();
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(8));
    EXPECT_EQ(manager->problem(), std::optional<std::string>(network));
    const auto lines = log.messages();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(c.line); }))
        << (lines.empty() ? "" : lines.back());
    EXPECT_LT(sent->load(), c.bytes) << "the answer was read to its end";
    EXPECT_EQ(manager->catalog(), std::nullopt);
  }
}

TEST_F(PackManagerTest, AutomaticRefreshOnlyWhenDue) {
  const auto refreshIfDue = [this](Clock::time_point now) {
    bool done = false;
    manager->refreshIfDue(now, [&] { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
  };
  serveCatalog({});
  start();
  refreshIfDue(kNow);  // no package on
  EXPECT_TRUE(server.requests().empty());

  manager->setPackage("coding", true);
  manager->setAutoUpdate(false);
  refreshIfDue(kNow);
  EXPECT_TRUE(server.requests().empty());

  manager->setAutoUpdate(true);
  refreshIfDue(kNow);  // never checked
  EXPECT_EQ(server.requests().size(), 1u);
  refreshIfDue(kNow + std::chrono::seconds(86'399));
  EXPECT_EQ(server.requests().size(), 1u);
  refreshIfDue(kNow + std::chrono::seconds(86'400));
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(manager->lastCheck(), std::optional<Clock::time_point>(kNow + std::chrono::seconds(86'400)));

  // Only a known package counts.
  manager->setPackage("coding", false);
  manager->setPackage("dental", true);
  refreshIfDue(kNow + std::chrono::hours(100));
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(PackManagerTest, ABusyRefreshTurnsAwayRefreshesAndDownloads) {
  serveCatalog({rowOf(medicalDe)});
  servePack(medicalDe);
  servePack(codingAb);
  PackManager& m = start();
  holdCatalogAnswer();
  bool firstDone = false;
  m.refreshCatalog(kNow, [&] { firstDone = true; });
  EXPECT_TRUE(m.isBusy());
  ASSERT_TRUE(pumpUntil([&] { return !server.requests().empty(); }));

  bool secondDone = false;
  m.refreshCatalog(kNow, [&] { secondDone = true; });
  EXPECT_TRUE(secondDone);  // at once
  bool switched = false;
  m.setPack("coding-ab", true, [&] { switched = true; });
  EXPECT_TRUE(switched);
  EXPECT_TRUE(m.enabled().empty());
  EXPECT_EQ(m.problem(), std::nullopt);

  releaseCatalog();
  ASSERT_TRUE(pumpUntil([&] { return firstDone; }));
  settle();
  EXPECT_EQ(requestedPaths(), std::vector<std::string>{"/v1/index.json"});
  EXPECT_FALSE(m.isBusy());
}

TEST_F(PackManagerTest, SwitchingAPackOnDownloadsItOnce) {
  servePack(codingAb);
  PackManager& m = start();
  m.setPackage("coding", true);
  std::vector<PackField> heard;
  m.addObserver([&](PackField field) { heard.push_back(field); });
  setPack("coding-ab", true);
  EXPECT_EQ(requestedPaths(), std::vector<std::string>{"/v1/coding-ab.json"});
  EXPECT_EQ(m.enabled(), std::set<std::string>{"coding-ab"});
  EXPECT_TRUE(m.isPackActive("coding-ab"));
  EXPECT_TRUE(m.hasTerms());
  // A coding pack reaches every table.
  for (const char* key : {"de", "en", "*"}) EXPECT_TRUE(tableHolds(key, "kubernetes")) << key;
  EXPECT_NE(std::find(heard.begin(), heard.end(), PackField::isBusy), heard.end());

  setPack("coding-ab", false);
  EXPECT_TRUE(m.enabled().empty());
  EXPECT_EQ(m.installed().count("coding-ab"), 1u);  // the file stays
  EXPECT_FALSE(m.hasTerms());
  setPack("coding-ab", true);  // installed: no request
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(PackManagerTest, ARefreshFetchesAnEnabledPackWhoseFileVanished) {
  settings().set("packsEnabled", Json::array({"medical-de"}));
  settings().set("packagesOn", Json::array({"medical"}));
  serveCatalog({rowOf(medicalDe)});
  servePack(medicalDe);
  PackManager& m = start();
  refresh();
  EXPECT_EQ(requestedPaths(), (std::vector<std::string>{"/v1/index.json", "/v1/medical-de.json"}));
  EXPECT_TRUE(m.isPackActive("medical-de"));
  EXPECT_TRUE(tableHolds("de", "metoprolol"));
  EXPECT_FALSE(tableHolds("en", "metoprolol"));
  setPack("medical-de", true);  // installed now: no request
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(PackManagerTest, PacksSwitchedOnInTheSettingsAreInstalledAtStart) {
  // Not due for a refresh: the start fetches only what is missing.
  settings().set("packsEnabled", Json::array({"medical-de", "coding-ab", "Bad Id"}));
  settings().set("packagesOn", Json::array({"medical", "coding"}));
  settings().set("packsLastCheck", secondsSinceReferenceDate(kNow) - 3600);
  servePack(medicalDe);
  servePack(codingAb);
  installLocally(codingAb);
  PackManager& m = start();
  bool done = false;
  m.refreshAtStart(kNow, [&] { done = true; });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  settle();
  EXPECT_EQ(requestedPaths(), std::vector<std::string>{"/v1/medical-de.json"});
  EXPECT_TRUE(m.isPackActive("medical-de"));
  EXPECT_TRUE(tableHolds("de", "metoprolol"));
  EXPECT_TRUE(std::filesystem::exists(packsFolder() / "medical-de.tlp"));
  EXPECT_FALSE(m.isBusy());
  EXPECT_EQ(m.problem(), std::nullopt);

  // The next start finds it on disk.
  manager.reset();
  PackManager& again = start();
  done = false;
  again.refreshAtStart(kNow, [&] { done = true; });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(PackManagerTest, AMissingPackFollowsItsPackageAndWaitsForARunningRefresh) {
  settings().set("packsEnabled", Json::array({"medical-de", "coding-ab"}));
  settings().set("packagesOn", Json::array({"coding"}));
  serveCatalog({rowOf(medicalDe), rowOf(codingAb)});
  servePack(medicalDe);
  servePack(codingAb);
  PackManager& m = start();
  // The automatic refresh is due and held; a package switched on meanwhile
  // must wait for it rather than be dropped.
  holdCatalogAnswer();
  bool refreshed = false;
  m.refreshAtStart(kNow, [&] { refreshed = true; });
  ASSERT_TRUE(pumpUntil([&] { return !server.requests().empty(); }));
  m.setPackage("medical", true);
  EXPECT_TRUE(m.enabled().count("medical-de"));
  releaseCatalog();
  ASSERT_TRUE(pumpUntil([&] { return refreshed; }));
  ASSERT_TRUE(pumpUntil([&] { return m.installed().count("medical-de") == 1 && !m.isBusy(); }));
  settle();
  auto paths = requestedPaths();
  EXPECT_EQ(paths.front(), "/v1/index.json");
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/v1/medical-de.json"), 1);
  EXPECT_EQ(std::count(paths.begin(), paths.end(), "/v1/coding-ab.json"), 1);
  EXPECT_TRUE(m.isPackActive("coding-ab"));
  EXPECT_TRUE(m.isPackActive("medical-de"));
}

TEST_F(PackManagerTest, AMissingPackOfAPackageThatIsOffIsNotFetched) {
  settings().set("packsEnabled", Json::array({"medical-de"}));
  settings().set("packagesOn", Json::array({"coding"}));
  settings().set("packsLastCheck", secondsSinceReferenceDate(kNow) - 3600);
  servePack(medicalDe);
  PackManager& m = start();
  bool done = false;
  m.refreshAtStart(kNow, [&] { done = true; });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  EXPECT_TRUE(server.requests().empty());
  m.setPackage("medical", true);  // switching the package on brings its pack
  ASSERT_TRUE(pumpUntil([&] { return m.installed().count("medical-de") == 1 && !m.isBusy(); }));
  EXPECT_EQ(requestedPaths(), std::vector<std::string>{"/v1/medical-de.json"});
}

TEST_F(PackManagerTest, AMissingPackThatCannotBeFetchedStaysSwitchedOnAndIsShown) {
  settings().set("packsEnabled", Json::array({"medical-de"}));
  settings().set("packagesOn", Json::array({"medical"}));
  settings().set("packsLastCheck", secondsSinceReferenceDate(kNow) - 3600);
  PackManager& m = start();  // the service answers 404
  bool done = false;
  m.refreshAtStart(kNow, [&] { done = true; });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  EXPECT_EQ(requestedPaths(), std::vector<std::string>{"/v1/medical-de.json"});
  EXPECT_EQ(m.enabled(), std::set<std::string>{"medical-de"});
  EXPECT_TRUE(m.installed().empty());
  ASSERT_TRUE(m.problem());
  EXPECT_NE(m.problem()->find("could not be reached"), std::string::npos) << *m.problem();
  EXPECT_FALSE(m.isBusy());
  EXPECT_EQ(reread().readStringList("packsEnabled").value, std::vector<std::string>{"medical-de"});
}

TEST_F(PackManagerTest, InstallFailures) {
  const std::string verification = "A pack could not be verified and was not used. Please try again later.";
  PackManager& m = start();
  const auto install = [&](const std::string& id) {
    std::optional<bool> result;
    m.installPack(id, [&](bool installed) { result = installed; });
    EXPECT_TRUE(pumpUntil([&] { return result.has_value(); }));
    return result.value_or(false);
  };

  // Ids that are no file names are refused before any request, silently.
  for (const char* id : {"Medical", "a b", "", "../settings", "medical_de", "médical"}) {
    log.clear();
    EXPECT_FALSE(install(id)) << id;
    EXPECT_TRUE(log.messages().empty()) << id;
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(m.problem(), std::nullopt);

  // Another pack under the requested name.
  serve("/v1/medical-de.json", sign(packJson(codingAb)));
  EXPECT_FALSE(install("medical-de"));
  EXPECT_EQ(m.problem(), std::optional<std::string>(verification));
  EXPECT_TRUE(log.contains("pack medical-de failed: content"));

  // A pack that cannot be stored is a write failure, and nothing is installed.
  servePack(medicalDe);
  std::filesystem::create_directories(packsFolder() / "medical-de.tlp" / "in-the-way");
  EXPECT_FALSE(install("medical-de"));
  EXPECT_EQ(m.problem(), std::optional<std::string>("A pack could not be saved on this computer. Check that there "
                                                   "is free disk space and try again."));
  EXPECT_FALSE(log.messages().empty());
  EXPECT_EQ(log.messages().back().rfind("pack medical-de failed: write: ", 0), 0u) << log.messages().back();
  EXPECT_TRUE(m.installed().empty());

  // A success clears the problem.
  std::filesystem::remove_all(packsFolder() / "medical-de.tlp");
  EXPECT_TRUE(install("medical-de"));
  EXPECT_EQ(m.problem(), std::nullopt);
  EXPECT_EQ(testing::readFile(packsFolder() / "medical-de.tlp"), sign(packJson(medicalDe)));
}

TEST_F(PackManagerTest, TheLastFailedInstallOfARefreshStaysShown) {
  settings().set("packsEnabled", Json::array({"legal-en"}));
  const WordPack legalUs = makePack("legal-us", "legal", "en-US", {{"attorney"}});
  const WordPack legalUk = makePack("legal-uk", "legal", "en-GB", {{"barrister"}});
  serveCatalog({rowOf(legalUs), rowOf(legalUk)});
  servePack(legalUs);  // legal-uk answers 404
  PackManager& m = start();
  refresh();
  EXPECT_EQ(m.enabled(), (std::set<std::string>{"legal-en", "legal-us"}));
  EXPECT_EQ(m.problem(),
            std::optional<std::string>("The word-list service on this computer could not be reached. Check that it is running and try again."));
  EXPECT_TRUE(log.contains("pack legal-uk failed: badServerResponse: HTTP 404"));
  EXPECT_EQ(m.lastCheck(), std::optional<Clock::time_point>(kNow));  // the catalogue itself was refreshed
}

TEST_F(PackManagerTest, ThePacksFolderAtStart) {
  installLocally(medicalDe);
  testing::writeFile(packsFolder() / "abc.tlp", sign(packJson(codingAb)));       // another pack's content
  testing::writeFile(packsFolder() / "coding-ab.json", sign(packJson(codingAb)));  // not a pack file
  testing::writeFile(packsFolder() / "legal-en.tlp", "tlp1.t1.broken.x");
  testing::writeFile(packsFolder() / "Upper.tlp", sign(packJson(makePack("Upper", "coding", "en", {{"Term"}}))));
  testing::writeFile(packsFolder() / "index.tlp", sign(R"({"format":2,"packs":[]})"));
  PackManager& m = start();
  EXPECT_EQ(m.installed().size(), 1u);
  EXPECT_EQ(m.installed().count("medical-de"), 1u);
  ASSERT_TRUE(m.catalog());
  EXPECT_EQ(m.catalog()->format, 2);  // accepted as it stands at start
  EXPECT_EQ(m.problem(), std::nullopt);
  EXPECT_TRUE(log.messages().empty());
}

TEST_F(PackManagerTest, RemovingAPackDeletesItsFileOnly) {
  settings().set("packsEnabled", Json::array({"medical-de"}));
  settings().set("packagesOn", Json::array({"medical"}));
  installLocally(medicalDe);
  testing::writeFile(dir / "settings.tlp", "kept");
  PackManager& m = start();
  EXPECT_TRUE(m.hasTerms());
  m.removePack("medical-de");
  settle();
  EXPECT_FALSE(std::filesystem::exists(packsFolder() / "medical-de.tlp"));
  EXPECT_TRUE(m.installed().empty());
  EXPECT_TRUE(m.enabled().empty());
  EXPECT_FALSE(m.hasTerms());
  EXPECT_EQ(m.packagesOn(), std::set<std::string>{"medical"});
  // An id that is no file name reaches no file.
  m.removePack("../settings");
  EXPECT_TRUE(std::filesystem::exists(dir / "settings.tlp"));
  // A missing file is no error.
  m.removePack("legal-de");
  EXPECT_EQ(reread().readStringList("packsEnabled").value, std::vector<std::string>{});
}

// ---------------------------------------------------------------------------
// Term tables

TEST_F(PackManagerTest, OnlyActivePacksReachTheTables) {
  settings().set("packsEnabled", Json::array({"medical-de", "coding-ab", "dental-de"}));
  settings().set("packagesOn", Json::array({"medical", "dental"}));
  installLocally(medicalDe);
  installLocally(codingAb);
  installLocally(makePack("dental-de", "dental", "de", {{"Parodontitis"}}));
  PackManager& m = start();
  EXPECT_TRUE(m.isPackActive("medical-de"));
  EXPECT_FALSE(m.isPackActive("coding-ab"));  // package off
  EXPECT_FALSE(m.isPackActive("dental-de"));  // unknown package
  EXPECT_FALSE(m.isPackActive("legal-de"));   // not installed
  EXPECT_EQ(terms("de"), 1);
  EXPECT_EQ(terms("en"), 0);
  m.setPackage("coding", true);
  settle();
  EXPECT_EQ(terms("de"), 2);
  EXPECT_EQ(terms("*"), 1);
}

TEST_F(PackManagerTest, OnlyTheNewestRebuildIsAssigned) {
  settings().set("packagesOn", Json::array({"medical", "coding"}));
  installLocally(medicalDe);
  installLocally(codingAb);
  PackManager& m = start();
  int assignments = 0;
  m.addObserver([&](PackField field) { assignments += field == PackField::lexicons; });
  m.setPack("medical-de", true);
  m.setPack("coding-ab", true);
  settle();
  EXPECT_EQ(assignments, 1);
  EXPECT_EQ(terms("de"), 2);
}

TEST(BuildLexicons, EachTableTakesItsLanguagesAndTheCodingPacks) {
  const std::vector<WordPack> packs = {
      makePack("coding-fr", "coding", "fr", {{"Kubernetes"}}),
      makePack("medical-de", "medical", "de", {{"Metoprolol"}}),
      makePack("medical-at", "medical", "de-AT", {{"Paradeiser"}}),
      makePack("medical-en", "medical", "en", {{"amoxicillin"}}),
      makePack("medical-us", "medical", "en-US", {{"hemorrhage"}}),
      makePack("medical-uk", "medical", "en-GB", {{"haemorrhage"}}),
      makePack("legal-fr", "legal", "fr", {{"avocat"}}),
  };
  const struct {
    EnglishVariant variant;
    const char* key;
    std::vector<std::string> holds;
    std::vector<std::string> lacks;
  } cases[] = {
      {EnglishVariant::us, "de", {"kubernetes", "metoprolol"}, {"paradeiser", "amoxicillin", "avocat"}},
      {EnglishVariant::us, "en", {"kubernetes", "amoxicillin", "hemorrhage"}, {"haemorrhage", "metoprolol"}},
      {EnglishVariant::uk, "en", {"kubernetes", "amoxicillin", "haemorrhage"}, {"hemorrhage"}},
      {EnglishVariant::uk, "*", {"kubernetes"}, {"metoprolol", "amoxicillin", "avocat"}},
  };
  for (const auto& c : cases) {
    const auto tables = PackManager::buildLexicons(packs, c.variant);
    ASSERT_EQ(tables.size(), 3u);
    for (const auto& key : c.holds) EXPECT_TRUE(tables.at(c.key)->hasCompactKey(key)) << c.key << " " << key;
    for (const auto& key : c.lacks) EXPECT_FALSE(tables.at(c.key)->hasCompactKey(key)) << c.key << " " << key;
  }
}

TEST(BuildLexicons, ThePacksOrderDoesNotDecideWhoKeepsAnAlias) {
  // Both packs claim "meto prolol"; the lower id keeps it in any order given.
  const WordPack a = makePack("medical-a", "medical", "de", {{"Metoprolol", {"meto prolol"}}});
  const WordPack b = makePack("medical-b", "medical", "de", {{"Metoprololsuccinat", {"meto prolol"}}});
  for (const auto& order : {std::vector<WordPack>{a, b}, std::vector<WordPack>{b, a}}) {
    const auto tables = PackManager::buildLexicons(order, EnglishVariant::us);
    EXPECT_EQ(tables.at("de")->aliases.at("meto prolol"), "Metoprolol");
    // The one table of all packs (the evaluation's) agrees.
    EXPECT_EQ(PackManager::buildLexicon(order)->aliases.at("meto prolol"), "Metoprolol");
  }
}

TEST(PackFamily, EnglishMedicalAndLegalVariantsShareOne) {
  const struct {
    const char* id;
    const char* family;
  } cases[] = {
      {"medical-en", "medical"},        {"medical-us", "medical"},     {"medical-uk", "medical"},
      {"legal-uk", "legal"},            {"medical-de", "medical-de"},  {"coding-en", "coding-en"},
      {"medical-cardio-us", "medical-cardio"}, {"medical", "medical"}, {"medical-", "medical-"},
  };
  for (const auto& c : cases) EXPECT_EQ(packFamily(c.id), c.family) << c.id;
}

}  // namespace
}  // namespace talvenor
