#include "corrections/backup_file.h"

#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "core/base/json_io.h"
#include "core/base/localization.h"
#include "corrections/import_plan.h"
#include "corrections/transfer_files.h"
#include "records/device.h"
#include "records/json_fields.h"

#ifndef TALVENOR_VERSION
#define TALVENOR_VERSION ""
#endif

namespace talvenor {
namespace {

using TransferFormats::ImportError;

constexpr JsonFormat kFileLayout{.prettyPrinted = true, .sortedKeys = true, .withoutEscapingSlashes = true};

[[noreturn]] void unreadable() { throw ImportError(ImportError::Kind::unreadable); }

// JSON has no form for these; a file holding null in their place could not
// be read back.
bool holdsNonFiniteNumber(const OrderedJson& json) {
  if (json.is_number_float()) return !std::isfinite(json.get<double>());
  if (json.is_array() || json.is_object()) {
    for (const auto& v : json)
      if (holdsNonFiniteNumber(v)) return true;
  }
  return false;
}

template <class T, class Decode>
std::optional<std::vector<T>> listField(const Json& object, const char* key, Decode decode) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::nullopt;
  if (!it->is_array()) unreadable();
  std::vector<T> out;
  out.reserve(it->size());
  for (const auto& element : *it) {
    auto item = decode(element);
    if (!item) unreadable();
    out.push_back(std::move(*item));
  }
  return out;
}

// The backup's history items the store does not know yet, one per id (the
// latest change wins, as in a sync merge), dated as changed now: a deletion
// that device sync still remembers for an id must not remove the item again
// at the next pass.
std::vector<HistoryItem> unknownHistoryItems(const std::vector<HistoryItem>& stored,
                                             const std::vector<HistoryItem>& incoming, TimePoint now) {
  std::unordered_set<Uuid> known;
  for (const auto& item : stored) known.insert(item.id);
  std::vector<HistoryItem> out;
  std::unordered_map<Uuid, size_t> taken;
  for (const auto& item : incoming) {
    if (known.count(item.id)) continue;
    auto it = taken.find(item.id);
    if (it == taken.end()) {
      taken.emplace(item.id, out.size());
      out.push_back(item);
    } else if (item.modifiedAt > out[it->second].modifiedAt) {
      out[it->second] = item;
    }
  }
  for (auto& item : out) item.modifiedAt = now;
  return out;
}

const char* englishEncodingError(BackupEncodingError::Kind kind) {
  switch (kind) {
    case BackupEncodingError::Kind::invalidNumber:
      return "The backup could not be created because the history holds a number that cannot be saved.";
    case BackupEncodingError::Kind::tooLarge:
      return "The backup would be too large to be restored. Make it without the history.";
  }
  return "";
}

}  // namespace

std::string BackupEncodingError::localizedDescription() const { return localized(englishEncodingError(kind_)); }
const char* BackupEncodingError::what() const noexcept { return englishEncodingError(kind_); }

BackupFile BackupFile::empty(TimePoint now) {
  BackupFile backup;
  backup.exportedAt = now;
  return backup;
}

BackupFile BackupFile::make(const BackupStores& stores, bool includeHistory, TimePoint now,
                            std::optional<std::string> deviceName) {
  BackupFile backup = empty(now);
  if (std::string_view version = TALVENOR_VERSION; !version.empty()) backup.appVersion = std::string(version);
  backup.deviceName = deviceName ? std::move(*deviceName) : computerName();
  backup.settings = SyncedSettings::capture(stores.store, stores.history, stores.stats);
  backup.dictionary = stores.store.dictionary();
  backup.snippets = stores.store.snippets();
  backup.notes = stores.notes.notes();
  if (includeHistory) backup.history = stores.history.items();
  return backup;
}

std::string BackupFile::encoded() const {
  OrderedJson json = OrderedJson::object();
  json["format"] = format;
  json["version"] = version;
  json["exportedAt"] = iso8601UTC(exportedAt);
  if (appVersion) json["appVersion"] = *appVersion;
  if (deviceName) json["deviceName"] = *deviceName;
  if (settings) json["settings"] = OrderedJson(toJson(*settings));
  if (dictionary) json["dictionary"] = OrderedJson(toJson(*dictionary));
  if (snippets) json["snippets"] = OrderedJson(toJson(*snippets));
  if (history) {
    OrderedJson items = OrderedJson::array();
    for (const auto& item : *history) items.push_back(historyItemToJson(item, DateForm::iso8601));
    json["history"] = std::move(items);
  }
  if (notes) {
    OrderedJson list = OrderedJson::array();
    for (const auto& note : *notes) list.push_back(noteToJson(note, DateForm::iso8601));
    json["notes"] = std::move(list);
  }
  if (holdsNonFiniteNumber(json)) throw BackupEncodingError(BackupEncodingError::Kind::invalidNumber);
  std::string bytes = encodeJson(json, kFileLayout);
  if (bytes.size() > kMaximumFileBytes) throw BackupEncodingError(BackupEncodingError::Kind::tooLarge);
  return bytes;
}

BackupFile BackupFile::decode(std::string_view bytes, TimePoint readAt) {
  if (bytes.size() > kMaximumFileBytes) throw ImportError(ImportError::Kind::tooLarge);
  Json json;
  try {
    json = Json::parse(bytes.begin(), bytes.end());
  } catch (const std::exception&) {
    unreadable();
  }
  FieldReader<Json> r(json, nullptr);
  if (!r.isObject()) unreadable();
  BackupFile backup;
  auto format = r.string("format");
  auto version = r.integer("version");
  auto exportedAt = r.date("exportedAt", DateForm::iso8601);
  if (!r.ok() || *format != kFormat) unreadable();
  // A later version may have changed what its parts mean: refused whole,
  // before any part is looked at.
  if (*version > 1) throw ImportError(ImportError::Kind::newerVersion);
  backup.format = *format;
  backup.version = *version;
  backup.exportedAt = *exportedAt;
  backup.appVersion = r.optionalString("appVersion");
  backup.deviceName = r.optionalString("deviceName");
  if (!r.ok()) unreadable();

  if (auto it = json.find("settings"); it != json.end() && !it->is_null()) {
    auto settings = syncedSettingsFromJson(*it);
    if (!settings) unreadable();
    backup.settings = std::move(*settings);
  }
  backup.dictionary = listField<DictionaryEntry>(json, "dictionary", [](const Json& j) {
    return dictionaryEntryFromJson(j);
  });
  backup.snippets = listField<Snippet>(json, "snippets", [](const Json& j) { return snippetFromJson(j); });
  backup.history = listField<HistoryItem>(json, "history", [](const Json& j) {
    return historyItemFromJson(j, DateForm::iso8601);
  });
  backup.notes = listField<Note>(json, "notes", [readAt](const Json& j) {
    return noteFromJson(j, DateForm::iso8601, readAt);
  });
  return backup;
}

void BackupFile::restore(const std::set<Part>& parts, BackupStores& stores, const BackupReloads& reloads,
                         TimePoint now) const {
  auto chosen = [&](Part part) { return parts.count(part) > 0; };
  auto call = [](const std::function<void()>& f) {
    if (f) f();
  };

  if (chosen(Part::settings) && settings) {
    auto applied = settings->apply(stores.store, stores.history, stores.stats);
    if (applied.backendChanged) call(reloads.loadCleanupModel);
    if (applied.keysChanged) {
      call(reloads.applyHotkeySettings);
      call(reloads.refreshKeyConflicts);
    }
  }
  if (chosen(Part::dictionary) && dictionary)
    stores.store.setDictionary(TransferFormats::planDictionaryImport(stores.store.dictionary(), *dictionary, false).result);
  if (chosen(Part::snippets) && snippets)
    stores.store.setSnippets(TransferFormats::planSnippetImport(stores.store.snippets(), *snippets, false).result);
  if (chosen(Part::notes) && notes) stores.notes.merge(*notes);
  if (chosen(Part::history) && history && stores.history.isEnabled()) {
    std::vector<HistoryItem> items = stores.history.items();
    auto added = unknownHistoryItems(items, *history, now);
    items.insert(items.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
    HistoryStore::sortNewestFirst(items);
    stores.history.setItems(std::move(items));
    stores.history.prune(now, false);
    stores.history.save();
  }
}

std::optional<std::int64_t> BackupFile::itemCount(Part part) const {
  auto count = [](const auto& list) -> std::optional<std::int64_t> {
    if (!list) return std::nullopt;
    return static_cast<std::int64_t>(list->size());
  };
  switch (part) {
    case Part::settings: return std::nullopt;
    case Part::dictionary: return count(dictionary);
    case Part::snippets: return count(snippets);
    case Part::notes: return count(notes);
    case Part::history: return count(history);
  }
  return std::nullopt;
}

std::string_view BackupFile::toString(Part part) {
  switch (part) {
    case Part::settings: return "settings";
    case Part::dictionary: return "dictionary";
    case Part::snippets: return "snippets";
    case Part::notes: return "notes";
    case Part::history: return "history";
  }
  return "";
}

std::optional<BackupFile::Part> BackupFile::partFromString(std::string_view raw) {
  for (auto part : kAllParts)
    if (toString(part) == raw) return part;
  return std::nullopt;
}

std::string BackupFile::title(Part part) {
  switch (part) {
    case Part::settings: return localized("Settings and styles");
    case Part::dictionary: return localized("Dictionary");
    case Part::snippets: return localized("Snippets");
    case Part::notes: return localized("Notes");
    case Part::history: return localized("History");
  }
  return {};
}

const BackupFile::ContentType& BackupFile::contentType() {
  static const ContentType type{"com.talvenor.backup", "public.json",
                                FileType{localized("Talvenor Backup"), {"json"}}};
  return type;
}

std::string BackupFile::suggestedFileName(TimePoint today, const Calendar& calendar) {
  return "Talvenor-Backup-" + dayKey(today, calendar);
}

std::string BackupFile::restoredNotice() { return localized("Restored"); }

bool BackupFile::save(const BackupFile& backup, const FileDialogs& dialogs, TimePoint today,
                      const Calendar& calendar) {
  std::string bytes;
  try {
    bytes = backup.encoded();
  } catch (const BackupEncodingError& e) {
    dialogs.showAlert(localized("The backup could not be created."), e.localizedDescription());
    return false;
  }
  auto path = dialogs.chooseSavePath(suggestedFileName(today, calendar), contentType().fileType);
  if (!path) return false;
  std::string error;
  if (writeFileAtomically(*path, bytes, &error)) return true;
  dialogs.showAlert(localized("The backup could not be saved."), error);
  return false;
}

std::optional<BackupFile> BackupFile::open(const FileDialogs& dialogs, TimePoint readAt) {
  auto path = dialogs.chooseOpenPath({contentType().fileType});
  if (!path) return std::nullopt;
  try {
    return decode(TransferFormats::readImportFile(*path, kMaximumFileBytes), readAt);
  } catch (const ImportError& e) {
    dialogs.showAlert(TransferFormats::importFailedTitle(), e.localizedDescription());
  }
  return std::nullopt;
}

}  // namespace talvenor
