#include "corrections/backup_file.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "core/base/json_io.h"
#include "core/base/unfinished_writes.h"
#include "core/base/paths.h"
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

// A file that is no whole backup of this program is named as such, not as
// an unreadable dictionary or snippet file.
[[noreturn]] void unreadable() { throw ImportError(ImportError::Kind::notABackup); }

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

// Builds one JSON value from parser events: a part's list element, or a
// top-level value other than the lists. A value of more than kMaxValues
// scalars, objects and lists is refused, so one record cannot make the
// reader build a document of the whole file after all.
class ValueBuilder {
 public:
  static constexpr std::size_t kMaxValues = 100000;

  void begin() {
    root_ = Json();
    open_.clear();
    values_ = 0;
  }
  bool add(Json value) {
    place(std::move(value));
    return values_ <= kMaxValues;
  }
  bool open(Json container) {
    open_.push_back(place(std::move(container)));
    return values_ <= kMaxValues;
  }
  void key(std::string& key) { key_ = std::move(key); }
  // True when the value that began last is complete.
  bool close() {
    open_.pop_back();
    return open_.empty();
  }
  Json take() { return std::move(root_); }

 private:
  // Where the new value goes: the root, the end of the open list, or the
  // open object under the last key (a repeated key keeps the last value, as
  // a parsed document does). A list's earlier elements may move when one is
  // added, but only the innermost open value is ever added to.
  Json* place(Json value) {
    ++values_;
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& into = *open_.back();
    if (into.is_array()) {
      into.push_back(std::move(value));
      return &into.back();
    }
    Json& slot = into[key_];
    slot = std::move(value);
    return &slot;
  }

  Json root_;
  std::vector<Json*> open_;
  std::string key_;
  std::size_t values_ = 0;
};

// Counts the elements of the parts' lists, so that the reader can give each
// list its room at once: growing a vector element by element would at times
// hold its records twice over.
class ListCounter {
 public:
  std::size_t dictionary = 0, snippets = 0, history = 0, notes = 0;

  bool null() { return value(); }
  bool boolean(bool) { return value(); }
  bool number_integer(std::int64_t) { return value(); }
  bool number_unsigned(std::uint64_t) { return value(); }
  bool number_float(double, const std::string&) { return value(); }
  bool string(std::string&) { return value(); }
  bool binary(Json::binary_t&) { return value(); }
  bool start_object(std::size_t) { return value(), ++depth_, true; }
  bool start_array(std::size_t) { return value(), ++depth_, true; }
  bool key(std::string& k) {
    if (depth_ == 1) counter_ = k == "dictionary" ? &dictionary : k == "snippets" ? &snippets
                              : k == "history"  ? &history    : k == "notes"    ? &notes
                                                                                  : nullptr;
    return true;
  }
  bool end_object() { return --depth_, true; }
  bool end_array() { return --depth_, true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  bool value() {
    if (depth_ == 2 && counter_) ++*counter_;
    return true;
  }

  int depth_ = 0;
  std::size_t* counter_ = nullptr;
};

// One item per id (the latest change wins, as in a sync merge), the newest
// HistoryStore::kMaximumItems of them; the ids of the others are noted. The
// items are moved within their list and sorted by index, so the list is not
// held twice over.
void keepNewestHistory(BackupFile& backup) {
  auto& items = *backup.history;
  {
    std::unordered_map<Uuid, size_t> best;
    best.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      auto [it, added] = best.emplace(items[i].id, i);
      if (!added && items[i].modifiedAt > items[it->second].modifiedAt) it->second = i;
    }
    size_t kept = 0;
    for (size_t i = 0; i < items.size(); ++i) {
      if (best.at(items[i].id) != i) continue;
      if (kept != i) items[kept] = std::move(items[i]);
      ++kept;
    }
    items.resize(kept);
  }
  std::vector<std::uint32_t> order(items.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return items[a].date > items[b].date; });
  std::vector<HistoryItem> newest;
  newest.reserve(std::min(order.size(), HistoryStore::kMaximumItems));
  for (size_t i = 0; i < order.size(); ++i) {
    if (i < HistoryStore::kMaximumItems) newest.push_back(std::move(items[order[i]]));
    else backup.historyNotKept.push_back(items[order[i]].id);
  }
  items = std::move(newest);
}

// Reads a backup event by event. The parts' lists are decoded element by
// element, each element built on its own and dropped once decoded, so a file
// needs the memory of its records, not of a parsed document of the whole
// file (some thirty times its size for a list of small records). Other
// top-level values are kept as they are; unknown keys are skipped unbuilt.
class BackupReader {
 public:
  BackupReader(TimePoint readAt, const ListCounter& sizes) : readAt_(readAt), sizes_(sizes) {}

  Json header = Json::object();
  BackupFile backup;

  bool null() { return scalar(Json(nullptr)); }
  bool boolean(bool v) { return scalar(Json(v)); }
  bool number_integer(std::int64_t v) { return scalar(Json(v)); }
  bool number_unsigned(std::uint64_t v) { return scalar(Json(v)); }
  bool number_float(double v, const std::string&) { return scalar(Json(v)); }
  bool string(std::string& v) { return scalar(Json(std::move(v))); }
  bool binary(Json::binary_t&) { return false; }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool key(std::string& k) {
    if (depth_ == 1) {
      member_ = memberOf(k);
      memberKey_ = std::move(k);
    } else if (building_) {
      builder_.key(k);
    }
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  enum class Member { dictionary, snippets, history, notes, kept, skipped };

  static Member memberOf(std::string_view key) {
    if (key == "dictionary") return Member::dictionary;
    if (key == "snippets") return Member::snippets;
    if (key == "history") return Member::history;
    if (key == "notes") return Member::notes;
    for (const char* kept : {"format", "version", "exportedAt", "appVersion", "deviceName", "settings"})
      if (key == kept) return Member::kept;
    return Member::skipped;
  }
  bool isList() const { return member_ <= Member::notes; }

  // A list part starts anew (a repeated key keeps the last, as a parsed
  // document does), or is absent for null.
  void resetList(bool present) {
    switch (member_) {
      case Member::dictionary: reset(backup.dictionary, present, sizes_.dictionary); break;
      case Member::snippets: reset(backup.snippets, present, sizes_.snippets); break;
      case Member::history:
        backup.historyNotKept.clear();
        backup.historyHeld = present ? std::optional<std::size_t>(sizes_.history) : std::nullopt;
        reset(backup.history, present, std::min(sizes_.history, 2 * HistoryStore::kMaximumItems));
        break;
      case Member::notes: reset(backup.notes, present, sizes_.notes); break;
      default: break;
    }
  }
  template <class T>
  static void reset(std::optional<std::vector<T>>& list, bool present, std::size_t size) {
    list.reset();
    if (!present) return;
    list.emplace();
    list->reserve(size);
  }

  template <class T, class Decoded>
  static bool append(std::optional<std::vector<T>>& list, Decoded decoded) {
    if (!decoded) return false;
    list->push_back(std::move(*decoded));
    return true;
  }

  // The history is read to its newest items: the buffer is cut back each
  // time it holds twice the store's cap, so a file of a million items needs
  // the memory of forty thousand.
  bool appendHistory(const Json& json) {
    auto item = historyItemFromJson(json, DateForm::iso8601);
    if (!item) return false;
    backup.history->push_back(std::move(*item));
    if (backup.history->size() >= 2 * HistoryStore::kMaximumItems) keepNewestHistory(backup);
    return true;
  }

  bool element(const Json& json) {
    switch (member_) {
      case Member::dictionary: return append(backup.dictionary, dictionaryEntryFromJson(json));
      case Member::snippets: return append(backup.snippets, snippetFromJson(json));
      case Member::history: return appendHistory(json);
      case Member::notes: return append(backup.notes, noteFromJson(json, DateForm::iso8601, readAt_));
      default: return false;
    }
  }

  bool scalar(Json value) {
    if (depth_ == 0) return false;  // the file is no object
    if (depth_ == 1) {
      if (isList()) {
        if (!value.is_null()) return false;
        resetList(false);
      } else if (member_ == Member::kept) {
        header[memberKey_] = std::move(value);
      }
      return true;
    }
    if (depth_ == 2 && isList()) return element(value);
    if (building_) return builder_.add(std::move(value));
    return true;
  }

  bool open(Json container) {
    const int depth = depth_++;
    if (depth == 0) return container.is_object();
    if (depth == 1) {
      if (isList()) {
        if (!container.is_array()) return false;
        resetList(true);
        return true;
      }
      if (member_ != Member::kept) return true;
    } else if (!(depth == 2 && isList()) && !building_) {
      return true;  // inside a skipped value
    }
    if (!building_) {
      builder_.begin();
      building_ = true;
    }
    return builder_.open(std::move(container));
  }

  bool close() {
    --depth_;
    if (!building_ || !builder_.close()) return true;
    building_ = false;
    if (depth_ == 1) {
      header[memberKey_] = builder_.take();
      return true;
    }
    return element(builder_.take());
  }

  TimePoint readAt_;
  const ListCounter& sizes_;
  int depth_ = 0;
  Member member_ = Member::skipped;
  std::string memberKey_;
  bool building_ = false;
  ValueBuilder builder_;
};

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

// The history here with the file's unknown items, newest first, cut to the
// store's cap. What is left out counts every dictation of either side that
// the result does not hold, those the reader did not keep included.
void planHistory(BackupFile::RestorePlan& out, std::vector<HistoryItem> here, const std::vector<HistoryItem>& incoming,
                 const std::vector<Uuid>& notKept, TimePoint now) {
  auto added = unknownHistoryItems(here, incoming, now);
  std::vector<Uuid> ids;
  ids.reserve(here.size() + incoming.size() + notKept.size());
  for (const auto& item : here) ids.push_back(item.id);
  for (const auto& item : incoming) ids.push_back(item.id);
  ids.insert(ids.end(), notKept.begin(), notKept.end());
  std::sort(ids.begin(), ids.end());
  const std::size_t distinct = static_cast<std::size_t>(std::unique(ids.begin(), ids.end()) - ids.begin());
  ids = {};

  std::vector<HistoryItem> items = here;
  items.insert(items.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  HistoryStore::sortNewestFirst(items);
  if (items.size() > HistoryStore::kMaximumItems) {
    std::unordered_set<Uuid> wasHere;
    for (const auto& item : here) wasHere.insert(item.id);
    for (size_t i = HistoryStore::kMaximumItems; i < items.size(); ++i)
      if (wasHere.count(items[i].id)) out.historyDroppedHere.push_back(items[i].id);
    items.resize(HistoryStore::kMaximumItems);
  }
  out.historyLeftOut = distinct - items.size();
  out.history = std::move(items);
  out.historyBase = std::move(here);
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
  // Written piece by piece in the layout of one encoded document (keys in
  // sorted order), so that a long history never stands in memory as a
  // document of its own as well.
  std::string out = "{";
  bool first = true;
  const auto member = [&](std::string_view key) {
    if (!first) out += ',';
    first = false;
    appendJsonNewline(out, kFileLayout, 1);
    appendJsonString(out, key, kFileLayout);
    out += " : ";
  };
  const auto value = [&](const OrderedJson& json, int depth) {
    if (holdsNonFiniteNumber(json)) throw BackupEncodingError(BackupEncodingError::Kind::invalidNumber);
    appendJson(out, json, kFileLayout, depth);
    if (out.size() > kMaximumFileBytes) throw BackupEncodingError(BackupEncodingError::Kind::tooLarge);
  };
  const auto list = [&](const auto& items, const auto& toRecord) {
    if (items.empty()) {
      out += "[]";
      return;
    }
    out += '[';
    for (size_t i = 0; i < items.size(); ++i) {
      if (i) out += ',';
      appendJsonNewline(out, kFileLayout, 2);
      value(toRecord(items[i]), 2);
    }
    appendJsonNewline(out, kFileLayout, 1);
    out += ']';
  };

  if (appVersion) {
    member("appVersion");
    value(*appVersion, 1);
  }
  if (deviceName) {
    member("deviceName");
    value(*deviceName, 1);
  }
  if (dictionary) {
    member("dictionary");
    list(*dictionary, [](const DictionaryEntry& e) { return OrderedJson(toJson(e)); });
  }
  member("exportedAt");
  value(iso8601UTC(exportedAt), 1);
  member("format");
  value(format, 1);
  if (history) {
    member("history");
    list(*history, [](const HistoryItem& i) { return historyItemToJson(i, DateForm::iso8601); });
  }
  if (notes) {
    member("notes");
    list(*notes, [](const Note& n) { return noteToJson(n, DateForm::iso8601); });
  }
  if (settings) {
    member("settings");
    value(OrderedJson(toJson(*settings)), 1);
  }
  if (snippets) {
    member("snippets");
    list(*snippets, [](const Snippet& s) { return OrderedJson(toJson(s)); });
  }
  member("version");
  value(version, 1);
  appendJsonNewline(out, kFileLayout, 0);
  out += '}';
  return out;
}

BackupFile BackupFile::decode(std::string_view bytes, TimePoint readAt) {
  if (bytes.size() > kMaximumFileBytes) throw ImportError(ImportError::Kind::tooLarge);
  ListCounter sizes;
  std::optional<BackupReader> reader;
  try {
    if (!Json::sax_parse(bytes, &sizes)) unreadable();
    // The import's limits hold for a restore too: a list that no import
    // would take is refused before any of it is built.
    if (sizes.dictionary > TransferFormats::kMaximumEntries || sizes.snippets > TransferFormats::kMaximumEntries ||
        sizes.notes > TransferFormats::kMaximumEntries)
      throw ImportError(ImportError::Kind::tooManyEntries);
    reader.emplace(readAt, sizes);
    if (!Json::sax_parse(bytes, &*reader)) unreadable();
  } catch (const ImportError&) {
    throw;
  } catch (const std::exception&) {
    unreadable();
  }
  const Json& json = reader->header;
  FieldReader<Json> r(json, nullptr);
  BackupFile backup = std::move(reader->backup);
  auto format = r.string("format");
  auto version = r.integer("version");
  auto exportedAt = r.date("exportedAt", DateForm::iso8601);
  // The version is not looked at: a later one is read as far as its keys
  // are known.
  if (!r.ok() || *format != kFormat) unreadable();
  backup.format = *format;
  backup.version = *version;
  backup.exportedAt = *exportedAt;
  backup.appVersion = r.optionalString("appVersion");
  backup.deviceName = r.optionalString("deviceName");
  if (!r.ok()) unreadable();

  if (backup.history && backup.history->size() > HistoryStore::kMaximumItems) keepNewestHistory(backup);
  // The import's limit on a term's length holds for a restore too.
  if (backup.dictionary) TransferFormats::checkTermLengths(*backup.dictionary);
  if (backup.snippets) TransferFormats::checkTermLengths(*backup.snippets);
  if (auto it = json.find("settings"); it != json.end() && !it->is_null()) {
    auto settings = syncedSettingsFromJson(*it);
    if (!settings) unreadable();
    backup.settings = std::move(*settings);
  }
  return backup;
}

BackupFile::RestorePlan BackupFile::plan(const std::set<Part>& parts, std::vector<DictionaryEntry> dictionaryHere,
                                         std::vector<Snippet> snippetsHere, std::vector<HistoryItem> historyHere,
                                         TimePoint now) const {
  RestorePlan out;
  if (parts.count(Part::history) && history) planHistory(out, std::move(historyHere), *history, historyNotKept, now);
  if (parts.count(Part::dictionary) && dictionary) {
    out.dictionary = TransferFormats::planDictionaryImport(dictionaryHere, *dictionary, false).result;
    out.dictionaryBase = std::move(dictionaryHere);
  }
  if (parts.count(Part::snippets) && snippets) {
    out.snippets = TransferFormats::planSnippetImport(snippetsHere, *snippets, false).result;
    out.snippetsBase = std::move(snippetsHere);
  }
  return out;
}

BackupFile::RestoreOutcome BackupFile::restore(const std::set<Part>& parts, BackupStores& stores,
                                              const BackupReloads& reloads, TimePoint now,
                                              RestorePlan* planned) const {
  RestoreOutcome outcome;
  auto chosen = [&](Part part) { return parts.count(part) > 0; };
  auto call = [](const std::function<void()>& f) {
    if (f) f();
  };

  if (chosen(Part::settings) && settings) {
    outcome.restored.insert(Part::settings);
    // The history switch and retention stay this computer's: taking them from
    // a backup made where the history was off or short would delete
    // dictations here, and a restore only ever adds.
    SyncedSettings kept = *settings;
    kept.historyEnabled.reset();
    kept.historyRetention.reset();
    auto applied = kept.apply(stores.store, stores.history, stores.stats);
    if (applied.backendChanged) call(reloads.loadCleanupModel);
    if (applied.keysChanged) {
      call(reloads.applyHotkeySettings);
      call(reloads.refreshKeyConflicts);
    }
  }
  if (chosen(Part::dictionary) && dictionary) outcome.restored.insert(Part::dictionary);
  if (chosen(Part::snippets) && snippets) outcome.restored.insert(Part::snippets);
  if (chosen(Part::notes) && notes) outcome.restored.insert(Part::notes);
  // A merge worked out elsewhere is taken when the list it started from is
  // still the list here; otherwise it is worked out again.
  if (chosen(Part::dictionary) && dictionary) {
    if (planned && planned->dictionary && planned->dictionaryBase == stores.store.dictionary())
      stores.store.setDictionary(planned->dictionary.value());
    else
      stores.store.setDictionary(TransferFormats::planDictionaryImport(stores.store.dictionary(), *dictionary, false).result);
  }
  if (chosen(Part::snippets) && snippets) {
    if (planned && planned->snippets && planned->snippetsBase == stores.store.snippets())
      stores.store.setSnippets(planned->snippets.value());
    else
      stores.store.setSnippets(TransferFormats::planSnippetImport(stores.store.snippets(), *snippets, false).result);
  }
  if (chosen(Part::notes) && notes) outcome.notesKeptBeside = stores.notes.merge(*notes);
  // Professional secrecy that keeps no history forbids bringing one back.
  const auto& secrecy = stores.history.secrecy();
  const bool secrecyKeepsNone = secrecy && !secrecy->keepsHistory;
  if (chosen(Part::history) && history && (!stores.history.isEnabled() || secrecyKeepsNone))
    outcome.skipped[Part::history] = secrecyKeepsNone ? SkipReason::secrecy : SkipReason::historyOff;
  if (chosen(Part::history) && history && stores.history.isEnabled() && !secrecyKeepsNone) {
    outcome.restored.insert(Part::history);
    // A merge worked out elsewhere is taken when it started from the list here.
    RestorePlan merged;
    RestorePlan* use = planned;
    if (!planned || !planned->history || planned->historyBase != stores.history.items()) {
      planHistory(merged, stores.history.items(), *history, historyNotKept, now);
      use = &merged;
    }
    stores.history.setItems(std::move(*use->history));
    use->history.reset();
    if (!use->historyDroppedHere.empty() && stores.history.onPruned) stores.history.onPruned(use->historyDroppedHere);
    outcome.historyLeftOut = use->historyLeftOut;
    stores.history.prune(now, false);
    stores.history.save();
  }
  return outcome;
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
    case Part::history:
      if (!history) return std::nullopt;
      return static_cast<std::int64_t>(historyHeld ? *historyHeld : history->size());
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

std::string BackupFile::restoredNotice(const RestoreOutcome& outcome) {
  std::string notice;
  if (outcome.skipped.empty()) {
    notice = restoredNotice();
  } else {
    // Only history is ever skipped; say which part and why.
    const bool secrecy = outcome.skipped.begin()->second == SkipReason::secrecy;
    const std::string why = secrecy ? localized("History skipped: professional secrecy keeps no history.")
                                    : localized("History skipped: the history is off.");
    notice = outcome.restored.empty() ? why : localized("Restored") + ". " + why;
  }
  if (outcome.historyLeftOut > 0) {
    notice += notice.ends_with('.') ? " " : ". ";
    notice += localizedFormat("The history keeps the newest %lld dictations; %lld older ones were left out.",
                              {std::to_string(HistoryStore::kMaximumItems), std::to_string(outcome.historyLeftOut)});
  }
  if (outcome.notesKeptBeside > 0) notice += notice.ends_with('.') ? " " : ". ";
  if (outcome.notesKeptBeside == 1)
    notice += localized("1 note differed from the one here and was kept beside it.");
  else if (outcome.notesKeptBeside > 1)
    notice += localizedFormat("%lld notes differed from the ones here and were kept beside them.",
                                    {std::to_string(outcome.notesKeptBeside)});
  return notice;
}

void BackupFile::save(const BackupFile& backup, const FileDialogs& dialogs, TimePoint today,
                      const Calendar& calendar, std::function<void(bool)> done) {
  std::string bytes;
  try {
    bytes = backup.encoded();
  } catch (const BackupEncodingError& e) {
    dialogs.showAlert(localized("The backup could not be created."), e.localizedDescription());
    if (done) done(false);
    return;
  }
  TransferFormats::saveToChosenFile(std::move(bytes), suggestedFileName(today, calendar), contentType().fileType, dialogs,
                                    localized("The backup could not be saved."), std::move(done));
}

void BackupFile::open(const FileDialogs& dialogs, TimePoint readAt,
                      std::function<void(std::optional<BackupFile>)> done) {
  dialogs.chooseOpenPath({contentType().fileType}, [readAt, alert = dialogs.showAlert,
                                                    done = std::move(done)](std::optional<std::filesystem::path> path) {
    std::optional<BackupFile> backup;
    if (path) {
      ReadResult result = read(*path, readAt);
      if (result.problem) alert(result.problem->title, result.problem->message);
      backup = std::move(result.backup);
    }
    if (done) done(std::move(backup));
  });
}

std::optional<BackupFile::Problem> BackupFile::write(const BackupFile& backup, const std::filesystem::path& path) {
  std::string bytes;
  try {
    bytes = backup.encoded();
  } catch (const BackupEncodingError& e) {
    return Problem{localized("The backup could not be created."), e.localizedDescription()};
  }
  std::string error;
  // Nothing readable may stay in the user's folder if the program dies now.
  if (writeFileOutside(path, bytes, dataFolder(), &error)) return std::nullopt;
  return Problem{localized("The backup could not be saved."), error};
}

BackupFile::ReadResult BackupFile::read(const std::filesystem::path& path, TimePoint readAt) {
  try {
    return {decode(TransferFormats::readImportFile(path, kMaximumFileBytes), readAt), std::nullopt};
  } catch (const ImportError& e) {
    return {std::nullopt, Problem{TransferFormats::importFailedTitle(), e.localizedDescription()}};
  }
}

}  // namespace talvenor
