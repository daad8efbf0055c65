// The rules of the packages page without a window: blocks, areas and their
// texts, the English variant by region, remote clients, practice software and
// the introduction links, against a real pack manager in a temporary folder.
#include "ui/packages/packages_model.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "cleanup/http_client.h"
#include "core/base/json_io.h"
#include "core/base/main_queue.h"
#include "core/base/settings_file.h"
#include "packs/pack_manager.h"
#include "packs/pack_signing.h"
#include "packs/signed_pack_file.h"
#include "support/interface_language.h"
#include "support/scoped_env.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

using Language = testing::InterfaceLanguage;

PackCatalog::Item item(std::string id, std::string package, std::string language, std::int64_t terms,
                       std::map<std::string, std::string> name) {
  return {std::move(id), std::move(package), std::move(name), 1, std::move(language), terms};
}

// A pack manager over a packs folder holding a signed catalogue and packs.
class PackFolder {
 public:
  explicit PackFolder(std::optional<std::string> region = std::string("DE")) : region_(std::move(region)) {}

  void catalog(const std::vector<PackCatalog::Item>& items) {
    write("index.tlp", packCatalogToJson(PackCatalog{1, items}).dump());
  }
  void installed(const std::string& id, const std::string& package, const std::string& language, int entries) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (int i = 0; i < entries; ++i) list.push_back({{"term", "Term" + std::to_string(i)}});
    write(id + ".tlp", nlohmann::ordered_json{{"id", id},
                                              {"package", package},
                                              {"name", {{"en", id + " name"}}},
                                              {"version", 1},
                                              {"language", language},
                                              {"entries", list}}
                           .dump());
  }
  PackManager& start() {
    PackManager::Setup setup;
    setup.settings = &settings;
    setup.directory = dir / "Packs";
    setup.base = "http://127.0.0.1:9/v1/";
    setup.keys = verificationKeys({{"t1", key.publicKeyBase64()}});
    setup.queue = &queue;
    setup.http = &http;
    setup.region = region_;
    manager = std::make_unique<PackManager>(std::move(setup));
    return *manager;
  }

  testing::TempDir dir;
  SettingsFile settings{dir / "settings.json"};

 private:
  void write(const std::string& name, const std::string& document) {
    testing::writeFile(dir / "Packs" / name, makeSignedPackFile(document, "t1", key));
  }
  std::optional<std::string> region_;
  PackSigningKey key = PackSigningKey::generate();
  ManualQueue queue;
  HttpClient http;

 public:
  std::unique_ptr<PackManager> manager;
};

TEST(PacksPageBlocksTest, FollowThePackagesSecrecyAndPreview) {
  using Set = std::set<std::string>;
  const std::vector<std::string> all{"coding", "medical", "legal"};
  struct Case {
    Set on;
    bool secrecyOff;
    std::optional<std::string> preview;
    PacksPageBlocks expected;
  };
  const Case cases[] = {
      {{}, false, std::nullopt, {false, false, false, all, true}},
      {{"coding"}, false, std::nullopt, {false, false, false, all, true}},
      {{"coding"}, true, std::nullopt, {false, false, false, all, true}},
      {{"medical"}, false, std::nullopt, {true, true, true, all, true}},
      {{"legal"}, false, std::nullopt, {true, true, true, all, true}},
      {{"legal"}, true, std::nullopt, {true, false, true, all, true}},
      {{"medical", "legal"}, true, std::nullopt, {true, false, true, all, true}},
      {{"medical"}, false, std::string("medical"), {false, false, false, {"medical"}, false}},
      {{"medical"}, false, std::string("dental"), {false, false, false, {}, false}},
      {{"medical"}, false, std::string(""), {false, false, false, {}, false}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(packsPageBlocks(c.on, c.secrecyOff, c.preview), c.expected)
        << c.on.size() << " on, secrecyOff " << c.secrecyOff << ", preview " << c.preview.value_or("none");
  }
}

TEST(PackageAreaTest, AreaKeysMergeOnlyMedicalAndLegalLanguageEndings) {
  const std::pair<const char*, const char*> cases[] = {
      {"medical-cardiology", "medical-cardiology"}, {"medical-cardiology-en", "medical-cardiology"},
      {"medical-cardiology-us", "medical-cardiology"}, {"legal-tax-uk", "legal-tax"},
      {"legal-tax-en-us", "legal-tax-en"},  // only the last ending goes
      {"coding-python-en", "coding-python-en"}, {"medical-en", "medical"},
      {"medicalx-en", "medicalx-en"},  // no "medical-" prefix
      {"legal-tax-de", "legal-tax-de"},
  };
  for (const auto& [id, key] : cases) EXPECT_EQ(areaKey(id), key) << id;
}

TEST(PackageAreaTest, LanguageRanksAndLabels) {
  const std::tuple<const char*, int, const char*, const char*> cases[] = {
      {"de", 0, "German", "Deutsch"},         {"en", 1, "English", "Englisch"},
      {"en-US", 2, "English (US)", "Englisch (US)"}, {"en-GB", 3, "English (UK)", "Englisch (UK)"},
      {"fr", 4, "English", "Englisch"},       {"", 4, "English", "Englisch"},
  };
  for (const auto& [code, rank, english, german] : cases) {
    EXPECT_EQ(languageRank(code), rank) << code;
    {
      Language language(AppLanguage::en);
      EXPECT_EQ(languageLabel(code), english) << code;
    }
    Language language(AppLanguage::de);
    EXPECT_EQ(languageLabel(code), german) << code;
  }
}

TEST(PackageAreaTest, CounterpartsFormOneAreaWithTitleAndDetails) {
  Language language(AppLanguage::en);
  const std::vector<PackCatalog::Item> items{
      item("medical-cardiology-us", "medical", "en-US", 300, {{"en", "Cardiology (English, US)"}}),
      item("medical-cardiology", "medical", "de", 1200, {{"en", "Cardiology"}, {"de", "Kardiologie"}}),
      item("medical-cardiology-en", "medical", "en", 34, {{"en", "Cardiology (English)"}}),
      item("medical-anaesthesia", "medical", "de", 10, {{"en", "Anaesthesia"}, {"de", "Anästhesie"}}),
  };
  const auto areas = packageAreas(items, "en");
  ASSERT_EQ(areas.size(), 2u);
  EXPECT_EQ(areas[0].id, "medical-anaesthesia");
  EXPECT_EQ(areas[1].id, "medical-cardiology");
  ASSERT_EQ(areas[1].items.size(), 3u);
  EXPECT_EQ(areas[1].items[0].language, "de");
  EXPECT_EQ(areas[1].items[1].language, "en");
  EXPECT_EQ(areas[1].items[2].language, "en-US");
  EXPECT_EQ(areaTitle(areas[1], "en"), "Cardiology");
  EXPECT_EQ(areaDetails(areas[1], "medical"), "German · English · English (US) · 1534 terms");
  EXPECT_EQ(areaTitle(areas[0], "de"), "Anästhesie");

  Language german(AppLanguage::de);
  EXPECT_EQ(areaDetails(areas[1], "medical"), "Deutsch · Englisch · Englisch (US) · 1534 Begriffe");
}

TEST(PackageAreaTest, TitlesLoseOnlyATrailingEnglishNote) {
  const std::pair<const char*, const char*> cases[] = {
      {"Cardiology (English)", "Cardiology"},
      {"Kardiologie (Englisch, UK)", "Kardiologie"},
      {"Tax (English) Law", "Tax (English) Law"},
      {"Tax(English)", "Tax(English)"},  // no space before the note
      {"Contracts (German)", "Contracts (German)"},
  };
  for (const auto& [name, title] : cases) {
    const PackageArea area{"a", {item("a", "legal", "en", 1, {{"en", name}})}};
    EXPECT_EQ(areaTitle(area, "en"), title) << name;
  }
}

TEST(PackageAreaTest, CodingDetailsCountTermsOnlyAndKeepEnglishIdsApart) {
  Language language(AppLanguage::en);
  const std::vector<PackCatalog::Item> items{
      item("coding-python", "coding", "en", 40, {{"en", "Python"}}),
      item("coding-python-en", "coding", "en", 2, {{"en", "Python extras"}}),
  };
  const auto areas = packageAreas(items, "en");
  ASSERT_EQ(areas.size(), 2u);
  EXPECT_EQ(areaDetails(areas[0], "coding"), "40 terms");
  EXPECT_EQ(areaDetails(areas[1], "coding"), "2 terms");
}

TEST(PackageItemsTest, CatalogueItemsThenInstalledPacksItNoLongerLists) {
  Language language(AppLanguage::en);
  PackFolder folder;
  folder.catalog({item("medical-b2", "medical", "de", 5, {{"en", "Item 10"}}),
                  item("medical-b1", "medical", "de", 5, {{"en", "Item 9"}}),
                  item("legal-x", "legal", "de", 5, {{"en", "Other package"}})});
  folder.installed("medical-old", "medical", "de", 3);
  PackManager& packs = folder.start();
  const auto items = packageItems(packs, "medical", "en");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].displayName("en"), "Item 9");  // digits compared by value
  EXPECT_EQ(items[1].displayName("en"), "Item 10");
  EXPECT_EQ(items[2].id, "medical-old");
  EXPECT_EQ(items[2].terms, 3);
  EXPECT_EQ(packageEmptyText(!items.empty(), true), std::nullopt);
}

TEST(PackageItemsTest, EmptyTextsTellMissingCatalogueFromEmptyPackage) {
  Language language(AppLanguage::en);
  PackFolder none;
  PackManager& withoutCatalog = none.start();
  EXPECT_TRUE(packageItems(withoutCatalog, "legal", "en").empty());
  EXPECT_EQ(packageEmptyText(false, withoutCatalog.catalog().has_value()), "Check for updates to see the word lists.");

  PackFolder other;
  other.catalog({item("medical-a", "medical", "de", 1, {{"en", "A"}})});
  PackManager& withCatalog = other.start();
  EXPECT_TRUE(packageItems(withCatalog, "legal", "en").empty());
  EXPECT_EQ(packageEmptyText(false, withCatalog.catalog().has_value()), "No word lists for this package yet.");
}

TEST(PackageAreaTest, AreaIsOnWhenOneOfItsPacksIsEnabledAndInstalled) {
  PackFolder folder;
  folder.installed("medical-c", "medical", "de", 2);
  folder.settings.set(PackManager::kEnabledKey, Json::array({"medical-c", "medical-c-en"}));
  PackManager& packs = folder.start();
  const PackageArea area{"medical-c",
                         {item("medical-c", "medical", "de", 2, {}), item("medical-c-en", "medical", "en", 2, {}),
                          item("medical-c-us", "medical", "en-US", 2, {})}};
  EXPECT_TRUE(areaIsOn(area, packs));
  EXPECT_TRUE(areaHasInstalled(area, packs));
  const PackageArea missing{"medical-d", {item("medical-d-en", "medical", "en", 2, {})}};
  EXPECT_FALSE(areaIsOn(missing, packs));
  EXPECT_FALSE(areaHasInstalled(missing, packs));

  removeArea(packs, area);
  EXPECT_FALSE(areaHasInstalled(area, packs));
  EXPECT_FALSE(packs.enabled().count("medical-c-en"));  // removed whether installed or not
}

TEST(EnglishVariantChoiceTest, AutomaticChoiceNamesTheRegionsVariant) {
  Language language(AppLanguage::en);
  struct Case {
    std::optional<std::string> region;
    const char* automatic;
  };
  testing::ScopedEnv all("LC_ALL", "C");  // "none": a locale without a region
  const Case cases[] = {{std::nullopt, "Automatic (US English)"},
                        {std::string("GB"), "Automatic (British English)"},
                        {std::string("gb"), "Automatic (British English)"},
                        {std::string("IN"), "Automatic (British English)"},
                        {std::string("DE"), "Automatic (US English)"}};
  for (const auto& c : cases) {
    PackFolder folder(c.region);
    PackManager& packs = folder.start();
    packs.setEnglishVariantChoice(EnglishVariant::us);  // a stored choice does not change the label
    const auto choices = englishVariantChoices(packs);
    ASSERT_EQ(choices.size(), 3u);
    EXPECT_EQ(choices[0], c.automatic) << c.region.value_or("none");
    EXPECT_EQ(choices[1], "US English");
    EXPECT_EQ(choices[2], "British English");
  }
}

TEST(PackageTextsTest, HelpIdsDescriptionsAndRulesByPackage) {
  Language language(AppLanguage::en);
  EXPECT_EQ(packageHelpId("coding"), "packCoding");
  EXPECT_EQ(packageHelpId("medical"), "packMedical");
  EXPECT_EQ(packageHelpId("legal"), "packLegal");
  EXPECT_EQ(packageHelpId("dental"), "packCoding");
  EXPECT_EQ(packageDescription("medical"), "Word lists and writing rules for medicine, care and therapy.");
  EXPECT_EQ(packageDescription("dental"), "Word lists and writing rules for law and tax.");
  EXPECT_EQ(writingRuleExamples("medical"), "50 mg, 140/90 mmHg, PRN; in German also 1-0-1, Z. n., V. a.");
  EXPECT_TRUE(isProfessionalPackage("legal"));
  EXPECT_FALSE(isProfessionalPackage("coding"));
  EXPECT_EQ(practiceTitle("medical"), "Practice software");
  EXPECT_EQ(practiceTitle("legal"), "Law and tax office software");
}

TEST(RemoteClientTest, OneRowPerInstalledClientAndForStoredChoices) {
  const std::vector<std::string> catalog{"org.remmina.Remmina", "remmina", "Remmina", "xfreerdp", "krdc", "Wfica"};
  const DesktopLookup lookup = [](const std::string& id) -> std::optional<std::pair<std::string, std::string>> {
    if (id == "org.remmina.Remmina" || id == "remmina" || id == "Remmina") {
      return std::make_pair(std::string("org.remmina.Remmina"), std::string("Remmina"));
    }
    if (id == "xfreerdp") return std::make_pair(std::string("xfreerdp"), std::string("FreeRDP"));
    return std::nullopt;
  };
  const auto rows = remoteClientRows(catalog, {"krdc"}, lookup);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].name, "Remmina");
  EXPECT_EQ(rows[0].ids, (std::vector<std::string>{"org.remmina.Remmina", "remmina", "Remmina"}));
  EXPECT_EQ(rows[1].name, "FreeRDP");
  EXPECT_EQ(rows[2].name, "krdc");  // not installed, kept while it pastes
  EXPECT_FALSE(rows[2].installed);
  EXPECT_TRUE(remoteRowPastes(rows[2], {"krdc"}));
  EXPECT_FALSE(remoteRowPastes(rows[0], {"krdc"}));
  EXPECT_TRUE(remoteClientRows({}, {}, lookup).empty());
}

TEST(RemoteClientTest, ClipboardAndBackLeaveTheStoredListSortedWithoutTheClient) {
  PackFolder folder;
  PackManager& packs = folder.start();
  const RemoteClientRow remmina{"org.remmina.Remmina", "Remmina", {"org.remmina.Remmina", "remmina"}, true};
  const RemoteClientRow citrix{"Wfica", "Wfica", {"Wfica"}, true};
  setRemoteRowPastes(packs, citrix, true);
  setRemoteRowPastes(packs, remmina, true);
  EXPECT_EQ(SettingsFile(folder.dir / "settings.json").readJson(PackManager::kRemotePasteKey),
            std::optional<Json>(Json::array({"Wfica", "org.remmina.Remmina", "remmina"})));
  setRemoteRowPastes(packs, remmina, false);
  EXPECT_EQ(SettingsFile(folder.dir / "settings.json").readJson(PackManager::kRemotePasteKey),
            std::optional<Json>(Json::array({"Wfica"})));
  EXPECT_FALSE(remoteRowPastes(remmina, packs.remotePaste()));
}

TEST(PracticeSoftwareTest, ListsThePackagesAppsByIdAndReadsDesktopFiles) {
  const std::map<std::string, std::string> categories{
      {"org.zeta.Doc", "medical"}, {"com.alpha.Praxis", "medical"}, {"org.law.Office", "legal"}, {"code", "coding"}};
  EXPECT_EQ(practiceApps(categories, "medical"), (std::vector<std::string>{"com.alpha.Praxis", "org.zeta.Doc"}));
  EXPECT_EQ(practiceApps(categories, "legal"), (std::vector<std::string>{"org.law.Office"}));
  EXPECT_TRUE(practiceApps({}, "medical").empty());

  const std::pair<const char*, std::optional<std::string>> files[] = {
      {"/usr/share/applications/org.gnome.Evince.desktop", "org.gnome.Evince"},
      {"praxis.desktop", "praxis"},
      {"/usr/bin/praxis", std::nullopt},
      {"/tmp/.desktop", std::nullopt},
      {"/tmp/app.desktop.bak", std::nullopt},
  };
  for (const auto& [path, id] : files) EXPECT_EQ(applicationIdOfDesktopFile(path), id) << path;
}

// The id of a desktop file in a sub-folder is its path below the applications
// folder with "/" made "-", as the desktop index and the front window name it.
TEST(PracticeSoftwareTest, ADesktopFileInASubFolderIsNamedByItsPathBelowTheApplicationsFolder) {
  const std::vector<std::filesystem::path> folders{"/usr/share/applications", "/home/ada/.local/share/applications/"};
  struct Case {
    const char* path;
    std::optional<std::string> id;
  };
  for (const Case& c : {
           Case{"/usr/share/applications/kde4/kate.desktop", "kde4-kate"},
           Case{"/home/ada/.local/share/applications/wine/Programs/Praxis Pro.desktop", "wine-Programs-Praxis Pro"},
           Case{"/usr/share/applications/org.gnome.Evince.desktop", "org.gnome.Evince"},
           Case{"/usr/share/applications/../applications/vendor/app.desktop", "vendor-app"},
           // An applications folder the environment does not list.
           Case{"/opt/praxis/share/applications/vendor/praxis.desktop", "vendor-praxis"},
           // Outside any applications folder: the file's own name.
           Case{"/opt/praxis/bin/praxis.desktop", "praxis"},
           Case{"/usr/share/applications/kde4/.desktop", std::nullopt},
       })
    EXPECT_EQ(applicationIdOfDesktopFile(c.path, folders), c.id) << c.path;
}

TEST(PracticeSoftwareTest, TheDialogStartsInTheSystemsApplicationsAndReachesTheOthersOnce) {
  using Folders = std::vector<std::filesystem::path>;
  const Folders home{"/home/ada/.local/share/applications"};
  struct Case {
    Folders installed;
    Folders offered;
  };
  for (const Case& c : {
           Case{{home[0], "/usr/local/share/applications", "/usr/share/applications"},
                {"/usr/share/applications", home[0], "/usr/local/share/applications"}},
           Case{{home[0], "/usr/share/applications/", "/var/lib/flatpak/exports/share/applications"},
                {"/usr/share/applications", home[0], "/var/lib/flatpak/exports/share/applications"}},
           Case{{}, {"/usr/share/applications"}},
       })
    EXPECT_EQ(practiceAppFolders(c.installed), c.offered);
}

TEST(IntroductionTest, LinksOpenOnlyHttpsAddresses) {
  const std::tuple<const char*, const char*, std::optional<std::string>> cases[] = {
      {"https://talvenor.app/", "docs/medical", "https://talvenor.app/docs/medical"},
      {"https://talvenor.app", "de/medizin/spickzettel", "https://talvenor.app/de/medizin/spickzettel"},
      {"HTTPS://talvenor.app/", "docs", "HTTPS://talvenor.app/docs"},
      {"http://talvenor.app/", "docs/medical", std::nullopt},
      {"file:///etc/", "passwd", std::nullopt},
      {"javascript:alert(1)//", "docs", std::nullopt},
      {"https:///nohost", "docs", std::nullopt},
      {"", "docs", std::nullopt},
  };
  for (const auto& [website, path, link] : cases) EXPECT_EQ(introLink(website, path), link) << website;
}

TEST(IntroductionTest, PathsChaptersAndWhenToOffer) {
  EXPECT_EQ(onlineGuidePath("medical", true), "docs/medical");
  EXPECT_EQ(onlineGuidePath("medical", false), "de/anleitung/medizin");
  EXPECT_EQ(onlineGuidePath("legal", false), "de/anleitung/recht-steuern");
  EXPECT_EQ(onlineGuidePath("coding", true), "docs/coding");
  EXPECT_EQ(onlineGuidePath("dental", false), "de/anleitung");
  EXPECT_EQ(cheatSheetPath("legal"), "de/recht-steuern/spickzettel");
  EXPECT_EQ(cheatSheetPath("coding"), std::nullopt);
  EXPECT_EQ(packageChapter("medical"), "12-medical");
  EXPECT_EQ(packageChapter("coding"), "14-coding");
  EXPECT_EQ(packageChapter("dental"), std::nullopt);
  EXPECT_TRUE(shouldOfferIntroduction("medical", true));
  EXPECT_FALSE(shouldOfferIntroduction("medical", false));
  EXPECT_FALSE(shouldOfferIntroduction("coding", true));
}

// The footer names the service's host; an address on this computer names
// nothing a reader knows, so it says where the lists come from instead.
TEST(PackagesFooterTest, NamesTheHostOrAServiceOnThisComputer) {
  testing::InterfaceLanguage english(AppLanguage::en);
  EXPECT_EQ(updatesFooter("https://packs.talvenor.com/v1/").rfind("The word lists come signed from packs.talvenor.com.", 0),
            0u);
  for (const char* local : {"http://127.0.0.1:9/v1/", "http://localhost:8080/", "http://[::1]:9/"})
    EXPECT_EQ(updatesFooter(local).rfind("The word lists come signed from a service on this computer.", 0), 0u)
        << local;
}

}  // namespace
}  // namespace talvenor
