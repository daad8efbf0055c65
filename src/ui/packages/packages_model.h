#pragma once
// The rules of the packages page, without a window: which blocks it shows,
// the word-list areas of a package and their texts, the remote-desktop
// clients, the practice software of a package and the introduction links.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "packs/pack_catalog.h"

namespace talvenor {

class PackManager;

// The package keys in the page's order.
const std::vector<std::string>& pageOrderPackages();

// ---- Blocks of the page ----
struct PacksPageBlocks {
  bool secrecy = false;      // the secrecy section at all
  bool secrecyFull = false;  // with every row, not the switch alone
  bool remote = false;
  std::vector<std::string> packages;
  bool updates = false;

  friend bool operator==(const PacksPageBlocks&, const PacksPageBlocks&) = default;
};
PacksPageBlocks packsPageBlocks(const std::set<std::string>& packagesOn, bool secrecyOff,
                                const std::optional<std::string>& previewPackage);
// "TALVENOR_PREVIEW_PACKAGE", read once per process; set but empty counts as set.
const std::optional<std::string>& previewPackage();

// ---- Word-list areas ----
struct PackageArea {
  std::string id;
  std::vector<PackCatalog::Item> items;  // never empty
};

// The catalogue's items of the package, then installed packs it no longer
// lists, sorted by display name in the language ("en" or "de").
std::vector<PackCatalog::Item> packageItems(const PackManager& packs, const std::string& package,
                                            const std::string& languageCode);
// Medical and legal ids lose one "-en", "-us" or "-uk" ending; others stay.
std::string areaKey(const std::string& id);
int languageRank(const std::string& code);
// "German", "English (US)", … in the interface language.
std::string languageLabel(const std::string& code);
std::vector<PackageArea> packageAreas(const std::vector<PackCatalog::Item>& items, const std::string& languageCode);
// The first item's name without a trailing " (English …)" or " (Englisch …)".
std::string areaTitle(const PackageArea& area, const std::string& languageCode);
// "1,234 terms" for coding; "German · English · 1,234 terms" for the others.
std::string areaDetails(const PackageArea& area, const std::string& package);
bool areaIsOn(const PackageArea& area, const PackManager& packs);
bool areaHasInstalled(const PackageArea& area, const PackManager& packs);
// Switches every pack of the area, one after another; `done` after the last.
void switchArea(PackManager& packs, const PackageArea& area, bool on, std::function<void()> done = {});
void removeArea(PackManager& packs, const PackageArea& area);
// Shown instead of areas when the package has none; none when it has some.
std::optional<std::string> packageEmptyText(bool hasItems, bool hasCatalog);

// ---- Texts of a package ----
std::string packageHelpId(const std::string& package);
std::string packageDescription(const std::string& package);
std::string writingRuleExamples(const std::string& package);
// "medical" and "legal": writing rules, English variant, practice software.
bool isProfessionalPackage(const std::string& package);
// The three choices of the English picker: automatic (naming the variant
// that applies without a choice), US, British.
std::vector<std::string> englishVariantChoices(const PackManager& packs);

// ---- Updates ----
// "Not checked yet" or "Last checked: …" in the interface language.
std::string lastCheckText(const PackManager& packs);
std::string updatesFooter(const std::string& packServiceBase);

// ---- Remote-desktop clients ----
// The catalogue lists a client under several window classes and ids; one row
// stands for all the ids that lead to one installed application.
struct RemoteClientRow {
  std::string key;               // the desktop-file id, else the first id
  std::string name;              // from the desktop file, else the id
  std::vector<std::string> ids;  // the catalogue's ids of the client
  bool installed = false;
};
using DesktopLookup = std::function<std::optional<std::pair<std::string, std::string>>(const std::string&)>;
// `lookup` gives (desktop-file id, name) of an installed application. Rows
// for installed clients and for clients whose ids are in `remotePaste`, in
// catalogue order.
std::vector<RemoteClientRow> remoteClientRows(const std::vector<std::string>& catalogIds,
                                              const std::set<std::string>& remotePaste,
                                              const DesktopLookup& lookup);
bool remoteRowPastes(const RemoteClientRow& row, const std::set<std::string>& remotePaste);
// Puts every id of the row in or out of the set and saves it.
void setRemoteRowPastes(PackManager& packs, const RemoteClientRow& row, bool paste);

// ---- Practice software ----
// The application ids whose category is the package, in plain string order.
std::vector<std::string> practiceApps(const std::map<std::string, std::string>& appCategories,
                                      const std::string& package);
std::string practiceTitle(const std::string& package);
// The application id of a chosen desktop file ("…/org.gnome.Evince.desktop"
// gives "org.gnome.Evince"); none for anything that is no desktop file.
// The application id of a chosen desktop file: its path below the applications
// folder that holds it (one of `applicationFolders`, else the nearest folder
// named "applications") with "/" made "-"; outside one, its file name. None
// for a file that is not a desktop file.
std::optional<std::string> applicationIdOfDesktopFile(const std::string& path,
                                                      const std::vector<std::filesystem::path>& applicationFolders = {});
// Where "Add app …" looks: the system's applications folder first, then the
// other folders of installed applications (the user's own among them), each once.
std::vector<std::filesystem::path> practiceAppFolders(const std::vector<std::filesystem::path>& applicationFolders);

// ---- Introduction ----
std::string onlineGuidePath(const std::string& package, bool english);
std::optional<std::string> cheatSheetPath(const std::string& package);
// The website with the path appended; none unless it is an https address,
// so that a changed setting can never make a link open anything else.
std::optional<std::string> introLink(const std::string& website, const std::string& path);
// The chapter of the package in the guide ("12-medical"); none for others.
std::optional<std::string> packageChapter(const std::string& package);
// The package's introduction is offered once, on first switching it on.
bool shouldOfferIntroduction(const std::string& package, bool turnedOn);

}  // namespace talvenor
