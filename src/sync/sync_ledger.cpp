#include "sync/sync_ledger.h"

#include <cmath>

#include "core/base/json_io.h"
#include "core/base/log.h"

namespace talvenor {
namespace {

OrderedJson entryJson(const SyncLedger::Entry& e) {
  OrderedJson j = OrderedJson::object();
  if (e.hash) j["hash"] = *e.hash;
  j["modifiedAt"] = secondsSinceReferenceDate(e.modifiedAt);
  return j;
}

OrderedJson entriesJson(const SyncLedger::Entries& entries) {
  OrderedJson list = OrderedJson::array();
  for (const auto& [id, e] : entries) {
    list.push_back(id.string());
    list.push_back(entryJson(e));
  }
  return list;
}

struct Bad {};

TimePoint dateFrom(const Json& j) {
  if (!j.is_number()) throw Bad{};
  auto t = storedReferenceDate(j.get<double>());
  if (!t) throw Bad{};
  return *t;
}

std::string textFrom(const Json& j) {
  if (!j.is_string()) throw Bad{};
  return j.get<std::string>();
}

const Json& required(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || it->is_null()) throw Bad{};
  return *it;
}

const Json* optional(const Json& j, const char* key) {
  auto it = j.find(key);
  return it == j.end() || it->is_null() ? nullptr : &*it;
}

template <class Value, class Read>
std::map<Uuid, Value> uuidMap(const Json& list, Read read) {
  if (!list.is_array() || list.size() % 2 != 0) throw Bad{};
  std::map<Uuid, Value> out;
  for (size_t i = 0; i < list.size(); i += 2) {
    auto id = Uuid::parse(textFrom(list[i]));
    if (!id) throw Bad{};
    out[*id] = read(list[i + 1]);
  }
  return out;
}

SyncLedger::Entry entryFrom(const Json& j) {
  if (!j.is_object()) throw Bad{};
  SyncLedger::Entry e;
  if (const Json* h = optional(j, "hash")) e.hash = textFrom(*h);
  e.modifiedAt = dateFrom(required(j, "modifiedAt"));
  return e;
}

template <class Value, class Read>
std::map<std::string, Value> textMap(const Json& object, Read read) {
  if (!object.is_object()) throw Bad{};
  std::map<std::string, Value> out;
  for (auto it = object.begin(); it != object.end(); ++it) out[it.key()] = read(it.value());
  return out;
}

}  // namespace

std::string encodeLedger(const SyncLedger& l) {
  OrderedJson j = OrderedJson::object();
  j["dictionary"] = entriesJson(l.dictionary);
  j["snippets"] = entriesJson(l.snippets);
  if (l.settingsHash) j["settingsHash"] = *l.settingsHash;
  if (l.settingsModifiedAt) j["settingsModifiedAt"] = secondsSinceReferenceDate(*l.settingsModifiedAt);
  OrderedJson known = OrderedJson::array();
  for (const auto& [id, date] : l.historyKnown) {
    known.push_back(id.string());
    known.push_back(secondsSinceReferenceDate(date));
  }
  j["historyKnown"] = std::move(known);
  OrderedJson marks = OrderedJson::object();
  for (const auto& [id, date] : l.historyTombstones) marks[id] = secondsSinceReferenceDate(date);
  j["historyTombstones"] = std::move(marks);
  if (l.notes) j["notes"] = entriesJson(*l.notes);
  if (l.profileHash) j["profileHash"] = *l.profileHash;
  if (l.profileUpdatedAt) j["profileUpdatedAt"] = secondsSinceReferenceDate(*l.profileUpdatedAt);
  OrderedJson written = OrderedJson::object();
  for (const auto& [name, hash] : l.written) written[name] = hash;
  j["written"] = std::move(written);
  OrderedJson seen = OrderedJson::object();
  for (const auto& [name, date] : l.seenRemote) seen[name] = secondsSinceReferenceDate(date);
  j["seenRemote"] = std::move(seen);
  if (!l.historyKnownChanged.empty()) {
    OrderedJson changed = OrderedJson::array();
    for (const auto& [id, date] : l.historyKnownChanged) {
      changed.push_back(id.string());
      changed.push_back(secondsSinceReferenceDate(date));
    }
    j["historyKnownChanged"] = std::move(changed);
  }
  if (!l.historyUndecided.empty()) {
    OrderedJson undecided = OrderedJson::array();
    for (const auto& id : l.historyUndecided) undecided.push_back(id.string());
    j["historyUndecided"] = std::move(undecided);
  }
  return encodeJson(j);
}

std::optional<SyncLedger> decodeLedger(std::string_view bytes) {
  try {
    Json j = Json::parse(bytes);
    if (!j.is_object()) return std::nullopt;
    SyncLedger l;
    l.dictionary = uuidMap<SyncLedger::Entry>(required(j, "dictionary"), entryFrom);
    l.snippets = uuidMap<SyncLedger::Entry>(required(j, "snippets"), entryFrom);
    if (const Json* v = optional(j, "settingsHash")) l.settingsHash = textFrom(*v);
    if (const Json* v = optional(j, "settingsModifiedAt")) l.settingsModifiedAt = dateFrom(*v);
    l.historyKnown = uuidMap<TimePoint>(required(j, "historyKnown"), dateFrom);
    l.historyTombstones = textMap<TimePoint>(required(j, "historyTombstones"), dateFrom);
    if (const Json* v = optional(j, "notes")) l.notes = uuidMap<SyncLedger::Entry>(*v, entryFrom);
    if (const Json* v = optional(j, "profileHash")) l.profileHash = textFrom(*v);
    if (const Json* v = optional(j, "profileUpdatedAt")) l.profileUpdatedAt = dateFrom(*v);
    l.written = textMap<std::string>(required(j, "written"), textFrom);
    l.seenRemote = textMap<TimePoint>(required(j, "seenRemote"), dateFrom);
    if (const Json* v = optional(j, "historyKnownChanged")) l.historyKnownChanged = uuidMap<TimePoint>(*v, dateFrom);
    if (const Json* v = optional(j, "historyUndecided")) {
      if (!v->is_array()) throw Bad{};
      for (const auto& item : *v) {
        auto id = Uuid::parse(textFrom(item));
        if (!id) throw Bad{};
        l.historyUndecided.insert(*id);
      }
    }
    return l;
  } catch (...) {
    return std::nullopt;
  }
}

SyncLedger loadLedger(const std::filesystem::path& file) {
  auto bytes = readWholeFile(file);
  if (!bytes) return {};
  return decodeLedger(*bytes).value_or(SyncLedger{});
}

bool saveLedger(const SyncLedger& ledger, const std::filesystem::path& file) {
  std::string error;
  if (writeFileAtomically(file, encodeLedger(ledger), &error)) return true;
  appLog().error("sync ledger could not be saved: %{public}s", error);
  return false;
}

}  // namespace talvenor
