#include "sync/sync_documents.h"

#include <openssl/sha.h>

#include <cmath>
#include <cstdio>

#include "core/base/localization.h"

namespace talvenor {
namespace {

OrderedJson ordered(const Json& j) {
  switch (j.type()) {
    case Json::value_t::object: {
      OrderedJson o = OrderedJson::object();
      for (auto it = j.begin(); it != j.end(); ++it) o[it.key()] = ordered(it.value());
      return o;
    }
    case Json::value_t::array: {
      OrderedJson a = OrderedJson::array();
      for (const auto& e : j) a.push_back(ordered(e));
      return a;
    }
    case Json::value_t::string: return j.get<std::string>();
    case Json::value_t::boolean: return j.get<bool>();
    case Json::value_t::number_integer: return j.get<std::int64_t>();
    case Json::value_t::number_unsigned: return j.get<std::uint64_t>();
    case Json::value_t::number_float: return j.get<double>();
    default: return nullptr;
  }
}

OrderedJson dateJson(TimePoint t, DateForm form) {
  if (form == DateForm::iso8601) return iso8601UTC(t);
  return secondsSinceReferenceDate(t);
}

template <class J>
void checkFinite(const J& j) {
  if (j.is_number_float()) {
    if (!std::isfinite(j.template get<double>())) throw SyncEncodingError("a number is not finite");
  } else if (j.is_structured()) {
    for (const auto& e : j) checkFinite(e);
  }
}

template <class T, class ValueJson>
OrderedJson recordJson(const SyncRecord<T>& r, DateForm dates, ValueJson valueJson) {
  OrderedJson j = OrderedJson::object();
  j["id"] = r.id.string();
  j["modifiedAt"] = dateJson(r.modifiedAt, dates);
  if (r.value) j["value"] = valueJson(*r.value);
  return j;
}

// Reads the members of one document; the first failure names the file and
// the member.
class DocReader {
 public:
  DocReader(const Json& json, std::string file) : json_(json), file_(std::move(file)) {
    if (!json_.is_object()) fail("the document is not an object");
  }
  [[noreturn]] void fail(const std::string& why) const { throw SyncDecodingError(file_ + ": " + why); }
  const Json* member(const char* key) const {
    auto it = json_.find(key);
    return it == json_.end() || it->is_null() ? nullptr : &*it;
  }
  const Json& required(const char* key) const {
    const Json* v = member(key);
    if (!v) fail(std::string("\"") + key + "\" is missing");
    return *v;
  }
  std::string text(const Json& v, const char* key) const {
    if (!v.is_string()) fail(std::string("\"") + key + "\" is not a string");
    return v.get<std::string>();
  }
  std::int64_t integer(const Json& v, const char* key) const {
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
      return static_cast<std::int64_t>(v.get<std::uint64_t>());
    fail(std::string("\"") + key + "\" is not a whole number");
  }
  TimePoint date(const Json& v, const char* key) const {
    if (v.is_string())
      if (auto t = parseISO8601(v.get_ref<const std::string&>())) return *t;
    fail(std::string("\"") + key + "\" is not an ISO 8601 date");
  }
  const std::string& file() const { return file_; }

 private:
  const Json& json_;
  std::string file_;
};

Json parse(std::string_view bytes, const std::string& file) {
  try {
    return Json::parse(bytes);
  } catch (const std::exception& e) {
    throw SyncDecodingError(file + ": " + jsonParseErrorDescription(e));
  }
}

template <class T, class Decode>
std::vector<SyncRecord<T>> recordsFrom(const DocReader& doc, const Json& list, const char* key, Decode decode) {
  if (!list.is_array()) doc.fail(std::string("\"") + key + "\" is not a list");
  std::vector<SyncRecord<T>> out;
  out.reserve(list.size());
  for (const auto& element : list) {
    DocReader r(element, doc.file());
    SyncRecord<T> record;
    auto id = Uuid::parse(r.text(r.required("id"), "id"));
    if (!id) r.fail(std::string("a record of \"") + key + "\" has no valid id");
    record.id = *id;
    record.modifiedAt = r.date(r.required("modifiedAt"), "modifiedAt");
    if (const Json* value = r.member("value")) {
      std::string why;
      record.value = decode(*value, &why);
      if (!record.value) r.fail(std::string("a record of \"") + key + "\": " + why);
      // A record speaks for its own item only: another id inside would let it
      // replace or fold away an item it does not name.
      if (record.value->id != record.id) r.fail(std::string("a record of \"") + key + "\" names another item");
    }
    out.push_back(std::move(record));
  }
  return out;
}

}  // namespace

std::string SyncEncodingError::localizedDescription() const {
  return localized("A file for the sync folder could not be written.");
}

std::string SyncDecodingError::localizedDescription() const {
  return localized("A file in the sync folder could not be read.");
}

OrderedJson toJson(const DictionaryEntry& entry, DateForm) { return ordered(toJson(entry)); }
OrderedJson toJson(const Snippet& snippet, DateForm) { return ordered(toJson(snippet)); }
OrderedJson toJson(const Note& note, DateForm dates) { return noteToJson(note, dates); }
OrderedJson toJson(const SyncedSettings& settings, DateForm) { return ordered(toJson(settings)); }
OrderedJson toJson(const DeviceStats& stats) { return ordered(deviceStatsToJson(stats)); }

OrderedJson toJson(const DictionaryRecord& r, DateForm dates) {
  return recordJson(r, dates, [dates](const DictionaryEntry& e) { return toJson(e, dates); });
}
OrderedJson toJson(const SnippetRecord& r, DateForm dates) {
  return recordJson(r, dates, [dates](const Snippet& s) { return toJson(s, dates); });
}
OrderedJson toJson(const NoteRecord& r, DateForm dates) {
  return recordJson(r, dates, [dates](const Note& n) { return noteToJson(n, dates); });
}

OrderedJson toJson(const DeviceProfile& p, DateForm dates) {
  OrderedJson j = OrderedJson::object();
  j["format"] = p.format;
  j["version"] = p.version;
  j["deviceID"] = p.deviceID;
  j["deviceName"] = p.deviceName;
  if (p.appVersion) j["appVersion"] = *p.appVersion;
  j["updatedAt"] = dateJson(p.updatedAt, dates);
  if (p.dictionary) {
    OrderedJson list = OrderedJson::array();
    for (const auto& r : *p.dictionary) list.push_back(toJson(r, dates));
    j["dictionary"] = std::move(list);
  }
  if (p.snippets) {
    OrderedJson list = OrderedJson::array();
    for (const auto& r : *p.snippets) list.push_back(toJson(r, dates));
    j["snippets"] = std::move(list);
  }
  if (p.settings) j["settings"] = toJson(*p.settings, dates);
  if (p.settingsModifiedAt) j["settingsModifiedAt"] = dateJson(*p.settingsModifiedAt, dates);
  if (p.historyTombstones) {
    OrderedJson map = OrderedJson::object();
    for (const auto& [id, at] : *p.historyTombstones) map[id] = dateJson(at, dates);
    j["historyTombstones"] = std::move(map);
  }
  if (p.syncsHistory) j["syncsHistory"] = *p.syncsHistory;
  if (p.syncsHistoryChangedAt) j["syncsHistoryChangedAt"] = dateJson(*p.syncsHistoryChangedAt, dates);
  return j;
}

OrderedJson toJson(const NoteFile& f) {
  OrderedJson j = OrderedJson::object();
  j["format"] = f.format;
  j["version"] = f.version;
  OrderedJson list = OrderedJson::array();
  for (const auto& r : f.notes) list.push_back(toJson(r, DateForm::iso8601));
  j["notes"] = std::move(list);
  return j;
}

OrderedJson toJson(const HistoryChunk& c) {
  OrderedJson j = OrderedJson::object();
  j["format"] = c.format;
  j["version"] = c.version;
  OrderedJson list = OrderedJson::array();
  for (const auto& item : c.items) list.push_back(historyItemToJson(item, DateForm::iso8601));
  j["items"] = std::move(list);
  return j;
}

std::string encodeSyncFile(const OrderedJson& document) {
  checkFinite(document);
  return encodeJson(document, {.sortedKeys = true});
}

DeviceProfile decodeDeviceProfile(std::string_view bytes) {
  const std::string file = "profile.tlvenc";
  Json json = parse(bytes, file);
  DocReader r(json, file);
  DeviceProfile p;
  p.format = r.text(r.required("format"), "format");
  p.version = r.integer(r.required("version"), "version");
  p.deviceID = r.text(r.required("deviceID"), "deviceID");
  p.deviceName = r.text(r.required("deviceName"), "deviceName");
  if (const Json* v = r.member("appVersion")) p.appVersion = r.text(*v, "appVersion");
  p.updatedAt = r.date(r.required("updatedAt"), "updatedAt");
  if (const Json* v = r.member("dictionary"))
    p.dictionary = recordsFrom<DictionaryEntry>(r, *v, "dictionary", [](const Json& j, std::string* why) {
      return dictionaryEntryFromJson(j, why);
    });
  if (const Json* v = r.member("snippets"))
    p.snippets = recordsFrom<Snippet>(r, *v, "snippets",
                                      [](const Json& j, std::string* why) { return snippetFromJson(j, why); });
  if (const Json* v = r.member("settings")) {
    std::string why;
    p.settings = syncedSettingsFromJson(*v, &why);
    if (!p.settings) r.fail("\"settings\": " + why);
  }
  if (const Json* v = r.member("settingsModifiedAt")) p.settingsModifiedAt = r.date(*v, "settingsModifiedAt");
  if (const Json* v = r.member("historyTombstones")) {
    if (!v->is_object()) r.fail("\"historyTombstones\" is not an object");
    Tombstones marks;
    for (auto it = v->begin(); it != v->end(); ++it) marks[it.key()] = r.date(it.value(), "historyTombstones");
    p.historyTombstones = std::move(marks);
  }
  if (const Json* v = r.member("syncsHistory")) {
    if (!v->is_boolean()) r.fail("\"syncsHistory\" is not a Boolean");
    p.syncsHistory = v->get<bool>();
  }
  if (const Json* v = r.member("syncsHistoryChangedAt"))
    p.syncsHistoryChangedAt = r.date(*v, "syncsHistoryChangedAt");
  return p;
}

DeviceStats decodeDeviceStats(std::string_view bytes) {
  const std::string file = "stats.tlvenc";
  Json json = parse(bytes, file);
  std::string why;
  auto stats = deviceStatsFromJson(json, &why);
  if (!stats) throw SyncDecodingError(file + ": " + why);
  return *stats;
}

NoteFile decodeNoteFile(std::string_view bytes, TimePoint readAt) {
  const std::string file = "notes.tlvenc";
  Json json = parse(bytes, file);
  DocReader r(json, file);
  NoteFile f;
  f.format = r.text(r.required("format"), "format");
  f.version = r.integer(r.required("version"), "version");
  f.notes = recordsFrom<Note>(r, r.required("notes"), "notes", [readAt](const Json& j, std::string* why) {
    return noteFromJson(j, DateForm::iso8601, readAt, why);
  });
  return f;
}

HistoryChunk decodeHistoryChunk(std::string_view bytes) {
  const std::string file = "history file";
  Json json = parse(bytes, file);
  DocReader r(json, file);
  HistoryChunk c;
  c.format = r.text(r.required("format"), "format");
  c.version = r.integer(r.required("version"), "version");
  const Json& items = r.required("items");
  if (!items.is_array()) r.fail("\"items\" is not a list");
  c.items.reserve(items.size());
  for (const auto& element : items) {
    std::string why;
    auto item = historyItemFromJson(element, DateForm::iso8601, &why);
    if (!item) r.fail("an item: " + why);
    c.items.push_back(std::move(*item));
  }
  return c;
}

std::string encodeVault(const Vault& v) {
  OrderedJson j = OrderedJson::object();
  j["format"] = v.format;
  j["version"] = v.version;
  j["createdAt"] = iso8601UTC(v.createdAt);
  j["keyID"] = v.keyID;
  j["check"] = base64Encode(v.check);
  return encodeJson(j, {.prettyPrinted = true, .sortedKeys = true});
}

std::optional<Vault> decodeVault(std::string_view bytes) {
  try {
    Json json = parse(bytes, "vault.json");
    DocReader r(json, "vault.json");
    Vault v;
    v.format = r.text(r.required("format"), "format");
    v.version = r.integer(r.required("version"), "version");
    v.createdAt = r.date(r.required("createdAt"), "createdAt");
    v.keyID = r.text(r.required("keyID"), "keyID");
    auto check = base64Decode(r.text(r.required("check"), "check"));
    if (!check) return std::nullopt;
    v.check = std::move(*check);
    return v;
  } catch (const SyncDecodingError&) {
    return std::nullopt;
  }
}

std::string historyMonthKey(TimePoint date, const Calendar& calendar) {
  Calendar::Parts p = calendar.parts(date);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d", p.year, p.month);
  return buf;
}

namespace {
std::string hexPrefix(std::string_view bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(24);
  for (int i = 0; i < 12; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}
}  // namespace

std::string contentHash(const OrderedJson& value) { return hexPrefix(encodeJson(value, {.sortedKeys = true})); }

std::string fileHash(std::string_view bytes) { return hexPrefix(bytes); }

std::string base64Encode(std::string_view bytes) {
  static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += table[(v >> 6) & 63];
    out += table[v & 63];
  }
  size_t rest = bytes.size() - i;
  if (rest) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += table[(v >> 18) & 63];
    out += table[(v >> 12) & 63];
    out += rest == 2 ? table[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < text.size(); i += 4) {
    int pad = 0;
    unsigned v = 0;
    for (size_t k = 0; k < 4; ++k) {
      char c = text[i + k];
      if (c == '=') {
        if (i + 4 != text.size() || k < 2) return std::nullopt;
        ++pad;
        v <<= 6;
        continue;
      }
      if (pad) return std::nullopt;
      int d = value(c);
      if (d < 0) return std::nullopt;
      v = (v << 6) | static_cast<unsigned>(d);
    }
    out += static_cast<char>((v >> 16) & 255);
    if (pad < 2) out += static_cast<char>((v >> 8) & 255);
    if (pad < 1) out += static_cast<char>(v & 255);
  }
  return out;
}

TimePoint wholeSeconds(TimePoint t) { return std::chrono::floor<std::chrono::seconds>(t); }

}  // namespace talvenor
