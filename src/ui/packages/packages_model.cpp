#include "ui/packages/packages_model.h"

#include <QCollator>
#include <QDateTime>
#include <QUrl>
#include <QLocale>
#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <cstdlib>

#include "core/base/localization.h"
#include "help/help_library.h"
#include "packs/pack_manager.h"

namespace talvenor {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Names in the order a file browser shows them: by the interface language,
// digits by value.
QCollator nameCollator() {
  QCollator collator(QLocale(interfaceLanguage() == AppLanguage::de ? "de" : "en"));
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  return collator;
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
bool startsWith(const std::string& s, const std::string& head) { return s.rfind(head, 0) == 0; }

}  // namespace

const std::vector<std::string>& pageOrderPackages() {
  static const std::vector<std::string> order{"coding", "medical", "legal"};
  return order;
}

PacksPageBlocks packsPageBlocks(const std::set<std::string>& packagesOn, bool secrecyOff,
                                const std::optional<std::string>& preview) {
  PacksPageBlocks blocks;
  const bool professional = packagesOn.count("medical") > 0 || packagesOn.count("legal") > 0;
  if (!preview) {
    blocks.secrecy = professional;
    blocks.secrecyFull = professional && !secrecyOff;
    blocks.remote = professional;
    blocks.updates = true;
  }
  for (const auto& package : pageOrderPackages()) {
    if (!preview || *preview == package) blocks.packages.push_back(package);
  }
  return blocks;
}

const std::optional<std::string>& previewPackage() {
  static const std::optional<std::string> value = []() -> std::optional<std::string> {
    const char* raw = std::getenv("TALVENOR_PREVIEW_PACKAGE");
    if (raw == nullptr) return std::nullopt;
    return std::string(raw);
  }();
  return value;
}

std::vector<PackCatalog::Item> packageItems(const PackManager& packs, const std::string& package,
                                            const std::string& languageCode) {
  std::vector<PackCatalog::Item> items;
  std::set<std::string> seen;
  if (const auto& catalog = packs.catalog()) {
    for (const auto& item : catalog->packs) {
      if (item.package == package && seen.insert(item.id).second) items.push_back(item);
    }
  }
  for (const auto& [id, pack] : packs.installed()) {
    if (pack.package != package || seen.count(id)) continue;
    seen.insert(id);
    items.push_back({pack.id, pack.package, pack.name, pack.version, pack.language,
                     static_cast<std::int64_t>(pack.entries.size())});
  }
  const QCollator collator = nameCollator();
  std::stable_sort(items.begin(), items.end(), [&](const auto& a, const auto& b) {
    return collator.compare(qs(a.displayName(languageCode)), qs(b.displayName(languageCode))) < 0;
  });
  return items;
}

std::string areaKey(const std::string& id) {
  if (!startsWith(id, "medical-") && !startsWith(id, "legal-")) return id;
  for (const char* suffix : {"-en", "-us", "-uk"}) {
    if (endsWith(id, suffix)) return id.substr(0, id.size() - std::char_traits<char>::length(suffix));
  }
  return id;
}

int languageRank(const std::string& code) {
  if (code == "de") return 0;
  if (code == "en") return 1;
  if (code == "en-US") return 2;
  if (code == "en-GB") return 3;
  return 4;
}

std::string languageLabel(const std::string& code) {
  if (code == "de") return localized("German");
  if (code == "en-US") return localized("English (US)");
  if (code == "en-GB") return localized("English (UK)");
  return localized("English");
}

std::vector<PackageArea> packageAreas(const std::vector<PackCatalog::Item>& items, const std::string& languageCode) {
  std::vector<PackageArea> areas;
  std::map<std::string, std::size_t> index;
  for (const auto& item : items) {
    const std::string key = areaKey(item.id);
    auto [it, added] = index.emplace(key, areas.size());
    if (added) areas.push_back({key, {}});
    areas[it->second].items.push_back(item);
  }
  for (auto& area : areas) {
    std::stable_sort(area.items.begin(), area.items.end(),
                     [](const auto& a, const auto& b) { return languageRank(a.language) < languageRank(b.language); });
  }
  const QCollator collator = nameCollator();
  std::stable_sort(areas.begin(), areas.end(), [&](const PackageArea& a, const PackageArea& b) {
    return collator.compare(qs(areaTitle(a, languageCode)), qs(areaTitle(b, languageCode))) < 0;
  });
  return areas;
}

std::string areaTitle(const PackageArea& area, const std::string& languageCode) {
  if (area.items.empty()) return area.id;
  static const QRegularExpression languageNote(QStringLiteral("\\s\\((English|Englisch)[^)]*\\)$"));
  QString name = qs(area.items.front().displayName(languageCode));
  name.replace(languageNote, QString());
  return name.toStdString();
}

std::string areaDetails(const PackageArea& area, const std::string& package) {
  std::int64_t terms = 0;
  for (const auto& item : area.items) terms += item.terms;
  const std::string count = std::to_string(terms);
  if (package == "coding") return localizedFormat("%lld terms", {count});
  std::string languages;
  for (const auto& item : area.items) {
    if (!languages.empty()) languages += " · ";
    languages += languageLabel(item.language);
  }
  return localizedFormat("%@ · %lld terms", {languages, count});
}

bool areaIsOn(const PackageArea& area, const PackManager& packs) {
  return std::any_of(area.items.begin(), area.items.end(), [&](const auto& item) {
    return packs.enabled().count(item.id) > 0 && packs.installed().count(item.id) > 0;
  });
}

bool areaHasInstalled(const PackageArea& area, const PackManager& packs) {
  return std::any_of(area.items.begin(), area.items.end(),
                     [&](const auto& item) { return packs.installed().count(item.id) > 0; });
}

namespace {
void switchNext(PackManager& packs, std::shared_ptr<std::vector<std::string>> ids, std::size_t next, bool on,
                std::function<void()> done) {
  if (next >= ids->size()) {
    if (done) done();
    return;
  }
  const std::string id = (*ids)[next];
  packs.setPack(id, on, [&packs, ids, next, on, done = std::move(done)]() mutable {
    switchNext(packs, ids, next + 1, on, std::move(done));
  });
}
}  // namespace

void switchArea(PackManager& packs, const PackageArea& area, bool on, std::function<void()> done) {
  auto ids = std::make_shared<std::vector<std::string>>();
  for (const auto& item : area.items) ids->push_back(item.id);
  switchNext(packs, std::move(ids), 0, on, std::move(done));
}

void removeArea(PackManager& packs, const PackageArea& area) {
  for (const auto& item : area.items) packs.removePack(item.id);
}

std::optional<std::string> packageEmptyText(bool hasItems, bool hasCatalog) {
  if (hasItems) return std::nullopt;
  return hasCatalog ? localized("No word lists for this package yet.")
                    : localized("Check for updates to see the word lists.");
}

std::string packageHelpId(const std::string& package) {
  if (package == "medical") return "packMedical";
  if (package == "legal") return "packLegal";
  return "packCoding";
}

std::string packageDescription(const std::string& package) {
  if (package == "coding") {
    return localized(
        "Word lists, project names, terminal commands, English prompts and spoken casing. The Coding page appears in "
        "the sidebar.");
  }
  if (package == "medical") return localized("Word lists and writing rules for medicine, care and therapy.");
  return localized("Word lists and writing rules for law and tax.");
}

std::string writingRuleExamples(const std::string& package) {
  if (package == "medical") return localized("50 mg, 140/90 mmHg, PRN; in German also 1-0-1, Z. n., V. a.");
  return localized("42 U.S.C. § 1983, [2024] UKSC 12, $2,400; in German § 823 Abs. 1 BGB, Az. 1 BvR 12/24");
}

bool isProfessionalPackage(const std::string& package) { return package == "medical" || package == "legal"; }

std::vector<std::string> englishVariantChoices(const PackManager& packs) {
  const std::string automatic =
      localized(packs.automaticEnglishVariant() == EnglishVariant::uk ? "British English" : "US English");
  return {localizedFormat("Automatic (%@)", {automatic}), localized("US English"), localized("British English")};
}

std::string lastCheckText(const PackManager& packs) {
  const auto last = packs.lastCheck();
  if (!last) return localized("Not checked yet");
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(last->time_since_epoch()).count();
  const QDateTime when = QDateTime::fromSecsSinceEpoch(seconds);
  const QLocale locale(interfaceLanguage() == AppLanguage::de ? "de_DE" : "en_US");
  const QString text = locale.toString(when.date(), QLocale::ShortFormat) + ", " +
                       locale.toString(when.time(), QLocale::ShortFormat);
  return localizedFormat("Last checked: %@", {text.toStdString()});
}

std::string updatesFooter(const std::string& packServiceBase) {
  const QString host = QUrl(qs(packServiceBase)).host();
  // A service on this computer (a test or a mirror of one's own) has no
  // name a reader would recognise; its address says nothing to them.
  if (host == QLatin1String("localhost") || host.startsWith(QLatin1String("127.")) || host == QLatin1String("::1"))
    return localized(
        "The word lists come signed from a service on this computer. Nothing you dictate is sent; which lists "
        "apply is decided on this computer.");
  return localizedFormat(
      "The word lists come signed from %@. Nothing you dictate is sent; which lists apply is decided on this "
      "computer.",
      {host.isEmpty() ? packServiceBase : host.toStdString()});
}

std::vector<RemoteClientRow> remoteClientRows(const std::vector<std::string>& catalogIds,
                                              const std::set<std::string>& remotePaste,
                                              const DesktopLookup& lookup) {
  std::vector<RemoteClientRow> rows;
  std::map<std::string, std::size_t> index;
  for (const auto& id : catalogIds) {
    const auto found = lookup ? lookup(id) : std::nullopt;
    if (!found && !remotePaste.count(id)) continue;
    const std::string key = found ? found->first : id;
    auto [it, added] = index.emplace(key, rows.size());
    if (added) rows.push_back({key, found ? found->second : id, {}, found.has_value()});
    rows[it->second].ids.push_back(id);
  }
  return rows;
}

bool remoteRowPastes(const RemoteClientRow& row, const std::set<std::string>& remotePaste) {
  return std::any_of(row.ids.begin(), row.ids.end(), [&](const auto& id) { return remotePaste.count(id) > 0; });
}

void setRemoteRowPastes(PackManager& packs, const RemoteClientRow& row, bool paste) {
  std::set<std::string> set = packs.remotePaste();
  for (const auto& id : row.ids) {
    if (paste) {
      set.insert(id);
    } else {
      set.erase(id);
    }
  }
  packs.setRemotePaste(std::move(set));
  packs.saveRemotePaste();
}

std::vector<std::string> practiceApps(const std::map<std::string, std::string>& appCategories,
                                      const std::string& package) {
  std::vector<std::string> apps;
  for (const auto& [id, category] : appCategories) {
    if (category == package) apps.push_back(id);  // the map keeps plain string order
  }
  return apps;
}

std::string practiceTitle(const std::string& package) {
  return package == "medical" ? localized("Practice software") : localized("Law and tax office software");
}

std::optional<std::string> applicationIdOfDesktopFile(const std::string& path,
                                                      const std::vector<std::filesystem::path>& applicationFolders) {
  const std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  if (!endsWith(name, ".desktop") || name.size() == 8) return std::nullopt;
  // The desktop index and the front window name an application by the path
  // below its applications folder with "/" made "-": a file in a sub-folder
  // stored by its bare name would never match them.
  const std::filesystem::path file = std::filesystem::path(path).lexically_normal();
  std::optional<std::filesystem::path> below;
  auto consider = [&](const std::filesystem::path& folder) {
    const std::filesystem::path relative = file.lexically_relative(folder.lexically_normal());
    if (relative.empty() || *relative.begin() == ".." || relative.is_absolute()) return;
    if (!below || std::distance(relative.begin(), relative.end()) < std::distance(below->begin(), below->end()))
      below = relative;
  };
  for (const auto& folder : applicationFolders) consider(folder);
  // A file in an applications folder the environment does not list.
  if (!below && file.has_parent_path())
    for (auto folder = file.parent_path(); folder.has_relative_path(); folder = folder.parent_path())
      if (folder.filename() == "applications") {
        consider(folder);
        break;
      }
  std::string id = below ? below->string() : name;
  id.resize(id.size() - 8);
  std::replace(id.begin(), id.end(), '/', '-');
  return id;
}

std::vector<std::filesystem::path> practiceAppFolders(const std::vector<std::filesystem::path>& applicationFolders) {
  std::vector<std::filesystem::path> folders{"/usr/share/applications"};
  for (const auto& folder : applicationFolders) {
    auto normal = folder.lexically_normal();
    if (!normal.has_filename() && normal.has_parent_path() && normal != normal.root_path()) normal = normal.parent_path();
    if (std::find(folders.begin(), folders.end(), normal) == folders.end()) folders.push_back(normal);
  }
  return folders;
}

std::string onlineGuidePath(const std::string& package, bool english) {
  if (package == "medical") return english ? "docs/medical" : "de/anleitung/medizin";
  if (package == "legal") return english ? "docs/legal" : "de/anleitung/recht-steuern";
  if (package == "coding") return english ? "docs/coding" : "de/anleitung/coding";
  return english ? "docs" : "de/anleitung";
}

std::optional<std::string> cheatSheetPath(const std::string& package) {
  if (package == "medical") return "de/medizin/spickzettel";
  if (package == "legal") return "de/recht-steuern/spickzettel";
  return std::nullopt;
}

std::optional<std::string> introLink(const std::string& website, const std::string& path) {
  const QUrl base(qs(website));
  if (!base.isValid() || base.scheme().toLower() != "https" || base.host().isEmpty()) return std::nullopt;
  std::string address = website;
  if (address.empty() || address.back() != '/') address += '/';
  return address + path;
}

std::optional<std::string> packageChapter(const std::string& package) {
  for (const auto& [chapter, key] : HelpChapter::packages()) {
    if (key == package) return chapter;
  }
  return std::nullopt;
}

bool shouldOfferIntroduction(const std::string& package, bool turnedOn) {
  return turnedOn && isProfessionalPackage(package);
}

}  // namespace talvenor
