// The road from the pack service to a corrected dictation, with the project's
// own packs as the maker signed them and the program's built-in key: the
// catalogue and a pack come from a server on 127.0.0.1, the manager builds
// the tables, and the program's pipeline corrects misheard terms.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "cleanup/http_client.h"
#include "core/base/clock.h"
#include "core/base/json_io.h"
#include "core/base/resources.h"
#include "core/base/settings_file.h"
#include "packs/pack_manager.h"
#include "packs/pack_signing.h"
#include "packs/signed_pack_file.h"
#include "pipeline/dictation/dictation_pipeline.h"
#include "state/program_rule_passes.h"
#include "platform/language/cld2_language_recognizer.h"
#include "support/http_test_server.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

std::filesystem::path signedFolder() { return resourceFolder() / "packs" / "signed"; }
std::filesystem::path sourceFolder() { return resourceFolder() / "packs" / "source"; }

class PackRoadTest : public ::testing::Test {
 protected:
  PackRoadTest() {
    server.setHandler([this](const httplib::Request& request, httplib::Response& response) {
      if (serviceDown) {
        response.status = 503;
        return;
      }
      // The service answers "index.json" and "<id>.json" with the signed files.
      std::string name = request.path.substr(request.path.rfind('/') + 1);
      if (name.size() < 5 || name.compare(name.size() - 5, 5, ".json") != 0 || request.path.rfind("/v1/", 0) != 0) {
        response.status = 404;
        return;
      }
      name = name.substr(0, name.size() - 5) + ".tlp";
      const auto bytes = readWholeFile(signedFolder() / name);
      if (!bytes) {
        response.status = 404;
        return;
      }
      response.set_content(*bytes, "text/plain; charset=utf-8");
    });
  }

  PackManager& start(std::filesystem::path bundled = {}) {
    PackManager::Setup setup;
    setup.bundled = std::move(bundled);
    setup.settings = &settings;
    setup.directory = dir / "Packs";
    setup.base = server.url("/v1/");
    setup.keys = verificationKeys(packSigningKeys());
    setup.queue = &queue;
    setup.http = &http;
    setup.region = "DE";
    manager = std::make_unique<PackManager>(std::move(setup));
    return *manager;
  }

  void pumpUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
      queue.runReady();
      ASSERT_LT(std::chrono::steady_clock::now(), deadline);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void settle() {
    bool built = false;
    manager->whenLexiconsBuilt([&] { built = true; });
    pumpUntil([&] { return built; });
  }

  DictationResult dictate(const std::string& spoken, const std::string& language, std::set<std::string> rules) {
    PipelineOptions options;
    options.rules = std::move(rules);
    options.englishVariant = manager->englishVariant();
    options.byLanguage = languageSetups(manager->lexicons(), manager->enabled(), {}, SectionTable{},
                                        manager->englishVariant());
    DictationPipeline pipeline(nullptr, nullptr, PromptBuilder{},
                               programRulePasses(std::make_shared<Cld2LanguageRecognizer>()));
    return pipeline.process(spoken, 0, options, language, true);
  }

  testing::TempDir dir;
  SettingsFile settings{dir / "settings.json"};
  std::atomic<bool> serviceDown{false};
  testing::TestHttpServer server;
  ManualQueue queue;
  HttpClient http;
  std::unique_ptr<PackManager> manager;
};

TEST_F(PackRoadTest, AnInstalledPackCorrectsADictation) {
  PackManager& m = start();
  m.setPackage("medical", true);
  m.setPackage("legal", true);
  bool refreshed = false;
  m.refreshCatalog(std::chrono::system_clock::now(), [&] { refreshed = true; });
  pumpUntil([&] { return refreshed; });
  ASSERT_EQ(m.problem(), std::nullopt);
  ASSERT_TRUE(m.catalog());
  EXPECT_EQ(m.catalog()->packs.size(), 4u);

  for (const char* id : {"medical-de", "legal-en"}) {
    bool switched = false;
    m.setPack(id, true, [&] { switched = true; });
    pumpUntil([&] { return switched; });
  }
  settle();
  ASSERT_EQ(m.problem(), std::nullopt);
  EXPECT_TRUE(m.hasTerms());

  const auto german = dictate(
      "Der Patient erhält meto prolol siebenundvierzig komma fünf Milligramm, bekannte arterielle hyper tonie.", "de",
      {"medical"});
  EXPECT_EQ(german.finalText, "Der Patient erhält Metoprolol 47,5 mg, bekannte arterielle Hypertonie.");
  EXPECT_EQ(german.dictionaryHits, 2);

  const auto english = dictate("The doctrine of a stopple bars the claim under habeas corpse.", "en", {"legal"});
  EXPECT_EQ(english.finalText, "The doctrine of estoppel bars the claim under habeas corpus.");

  // A pack that is not switched on corrects nothing.
  EXPECT_EQ(dictate("Klage nach wider spruchs bescheid erhoben.", "de", {"legal"}).finalText,
            "Klage nach wider spruchs bescheid erhoben.");
}

// Without the pack service, the packs installed with the program are listed
// and installed, checked with the built-in key exactly as downloaded ones.
TEST_F(PackRoadTest, WithoutTheServiceTheInstalledPacksAreListedAndInstalled) {
  serviceDown = true;
  PackManager& m = start(signedFolder());
  ASSERT_TRUE(m.catalog()) << "the installed catalogue lists the packs";
  EXPECT_EQ(m.catalog()->packs.size(), 4u);
  m.setPackage("medical", true);
  bool refreshed = false;
  m.refreshCatalog(std::chrono::system_clock::now(), [&] { refreshed = true; });
  pumpUntil([&] { return refreshed; });
  ASSERT_TRUE(m.problem());
  EXPECT_NE(m.problem()->find("could not be reached"), std::string::npos) << *m.problem();
  EXPECT_FALSE(m.lastCheck()) << "the service was not checked";

  bool switched = false;
  m.setPack("medical-de", true, [&] { switched = true; });
  pumpUntil([&] { return switched; });
  settle();
  EXPECT_EQ(m.problem(), std::nullopt);
  EXPECT_TRUE(m.isPackActive("medical-de"));
  EXPECT_EQ(readWholeFile(dir / "Packs" / "medical-de.tlp"), readWholeFile(signedFolder() / "medical-de.tlp"));
  EXPECT_FALSE(std::filesystem::exists(dir / "Packs" / "index.tlp")) << "only the service's catalogue is stored";
  EXPECT_EQ(dictate("Der Patient erhält meto prolol siebenundvierzig komma fünf Milligramm, bekannte arterielle "
                    "hyper tonie.",
                    "de", {"medical"})
                .finalText,
            "Der Patient erhält Metoprolol 47,5 mg, bekannte arterielle Hypertonie.");

  // The next start reads the installed pack from the packs folder.
  manager.reset();
  PackManager& again = start();
  settle();
  EXPECT_TRUE(again.isPackActive("medical-de"));
}

// A bundled pack that is not signed with the built-in key, or none at all,
// installs nothing and the page says why.
TEST_F(PackRoadTest, WithoutTheServiceAnUntrustedOrMissingPackIsNotInstalled) {
  serviceDown = true;
  const PackSigningKey stranger = PackSigningKey::generate();
  const auto source = readWholeFile(sourceFolder() / "medical-de.json");
  ASSERT_TRUE(source);
  const auto forged = makePackRelease({*source}, "p1", stranger);
  struct Case {
    std::string name;
    std::map<std::string, std::string> files;
    std::string problem;
  };
  for (const Case& c : {Case{"signed with another key", forged, "could not be verified"},
                        Case{"not there", {}, "could not be reached"}}) {
    SCOPED_TRACE(c.name);
    const auto folder = dir / ("bundled " + c.name);
    std::filesystem::create_directories(folder);
    for (const auto& [file, text] : c.files) writeFileAtomically(folder / file, text);
    PackManager& m = start(folder);
    EXPECT_FALSE(m.catalog()) << "an untrusted catalogue lists nothing";
    m.setPackage("medical", true);
    bool switched = false;
    m.setPack("medical-de", true, [&] { switched = true; });
    pumpUntil([&] { return switched; });
    EXPECT_FALSE(m.installed().count("medical-de"));
    EXPECT_FALSE(std::filesystem::exists(dir / "Packs" / "medical-de.tlp"));
    ASSERT_TRUE(m.problem());
    EXPECT_NE(m.problem()->find(c.problem), std::string::npos) << *m.problem();
    manager.reset();
  }
}

TEST(ProjectPacks, TheSignedFilesAreTheSourcesSignedWithTheBuiltInKey) {
  const PackKeyTable keys = verificationKeys(packSigningKeys());
  std::vector<std::string> ids;
  for (const auto& entry : std::filesystem::directory_iterator(sourceFolder())) {
    const std::string id = entry.path().stem().string();
    ids.push_back(id);
    const auto source = readWholeFile(entry.path());
    const auto container = readWholeFile(signedFolder() / (id + ".tlp"));
    ASSERT_TRUE(source && container) << id;
    const auto payload = openSignedPackFile(*container, keys);
    ASSERT_TRUE(payload.ok()) << id << ": " << toString(*payload.failure());
    EXPECT_EQ(payload.value(), *source) << id << " was changed after signing: run scripts/make-word-packs.sh";
    EXPECT_TRUE(openPackFile(*container, keys).ok()) << id;
  }
  const auto catalog = openCatalogFile(*readWholeFile(signedFolder() / "index.tlp"), keys);
  ASSERT_TRUE(catalog.ok());
  EXPECT_EQ(catalog.value().format, 1);
  std::vector<std::string> listed;
  for (const auto& row : catalog.value().packs) listed.push_back(row.id);
  std::sort(ids.begin(), ids.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, ids);
}

TEST(PackRelease, SignsEachPackAndListsItInTheCatalogue) {
  const PackSigningKey key = PackSigningKey::generate();
  const PackKeyTable keys = verificationKeys({{"k9", key.publicKeyBase64()}});
  const std::string a = R"({"id":"legal-en","package":"legal","name":{"en":"Law"},"version":4,"language":"en",)"
                        R"("entries":[{"term":"estoppel"},{"term":"subpoena","aliases":["sub peena"]}]})";
  const std::string b = R"({"id":"coding-x","package":"coding","name":{},"version":1,"language":"en","entries":[]})";
  const auto files = makePackRelease({a, b}, "k9", key);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(openSignedPackFile(files.at("legal-en.tlp"), keys).value(), a);
  const auto catalog = openCatalogFile(files.at("index.tlp"), keys);
  ASSERT_TRUE(catalog.ok());
  EXPECT_EQ(catalog.value().format, 1);
  ASSERT_EQ(catalog.value().packs.size(), 2u);
  EXPECT_EQ(catalog.value().packs[0],
            (PackCatalog::Item{"legal-en", "legal", {{"en", "Law"}}, 4, "en", 2}));
  EXPECT_EQ(catalog.value().packs[1].id, "coding-x");

  // What the program would refuse is refused here already.
  for (const std::string& bad :
       {std::string("{}"), std::string("not json"),
        std::string(R"({"id":"Legal","package":"legal","name":{},"version":1,"language":"en","entries":[]})"),
        std::string(R"({"id":"index","package":"legal","name":{},"version":1,"language":"en","entries":[]})")}) {
    EXPECT_THROW(makePackRelease({bad}, "k9", key), std::invalid_argument) << bad;
  }
  EXPECT_THROW(makePackRelease({b, b}, "k9", key), std::invalid_argument);
}

}  // namespace
}  // namespace talvenor
