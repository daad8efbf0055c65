#include "records/history_item.h"

#include "core/base/clock.h"
#include "records/json_fields.h"

namespace talvenor {

std::string_view toString(DictationKind kind) {
  switch (kind) {
    case DictationKind::dictation: return "dictation";
    case DictationKind::handsFree: return "handsFree";
    case DictationKind::command: return "command";
  }
  return "dictation";
}

std::optional<DictationKind> dictationKindFromString(std::string_view raw) {
  for (auto k : {DictationKind::dictation, DictationKind::handsFree, DictationKind::command})
    if (toString(k) == raw) return k;
  return std::nullopt;
}

namespace {

OrderedJson dateJson(TimePoint t, DateForm form) {
  if (form == DateForm::iso8601) return iso8601UTC(t);
  return secondsSinceReferenceDate(t);
}

template <class J>
std::optional<HistoryItem> decodeItem(const J& json, DateForm dates, std::string* why) {
  FieldReader<J> r(json, why);
  if (!r.isObject()) return std::nullopt;
  HistoryItem item;
  auto id = r.uuid("id");
  auto date = r.date("date", dates);
  auto rawText = r.string("rawText");
  auto finalText = r.string("finalText");
  auto appName = r.string("appName");
  auto audioSeconds = r.number("audioSeconds");
  auto transcribeMs = r.integer("transcribeMs");
  auto cleanupMs = r.integer("cleanupMs");
  if (!r.ok()) return std::nullopt;
  item.id = *id;
  item.date = *date;
  item.rawText = std::move(*rawText);
  item.finalText = std::move(*finalText);
  item.appName = std::move(*appName);
  item.audioSeconds = *audioSeconds;
  item.transcribeMs = *transcribeMs;
  item.cleanupMs = *cleanupMs;
  item.bundleID = r.optionalString("bundleID");
  item.category = r.optionalString("category");
  if (auto kind = r.optionalString("kind")) {
    if (auto k = dictationKindFromString(*kind)) item.kind = *k;
    else r.fail("key \"kind\" has an unknown value");
  }
  item.usedLLM = r.optionalBool("usedLLM").value_or(item.cleanupMs > 0);
  item.backend = r.optionalString("backend");
  item.languageCode = r.optionalString("languageCode");
  item.snippetUsed = r.optionalBool("snippetUsed").value_or(false);
  item.dictionaryHits = r.optionalInteger("dictionaryHits").value_or(0);
  item.aiChangedWords = r.optionalInteger("aiChangedWords").value_or(0);
  item.userCorrections = r.optionalInteger("userCorrections").value_or(0);
  item.modifiedAt = r.optionalDate("modifiedAt", dates).value_or(item.date);
  item.deviceID = r.optionalString("deviceID");
  if (!r.ok()) return std::nullopt;
  return item;
}

void appendKey(std::string& out, const char* key) {
  out += '"';
  out += key;
  out += "\":";
}

void appendStringField(std::string& out, const char* key, std::string_view value) {
  out += ',';
  appendKey(out, key);
  appendJsonString(out, value);
}

void appendOptional(std::string& out, const char* key, const std::optional<std::string>& value) {
  if (value) appendStringField(out, key, *value);
}

void appendInteger(std::string& out, const char* key, std::int64_t value) {
  out += ',';
  appendKey(out, key);
  out += std::to_string(value);
}

void appendBool(std::string& out, const char* key, bool value) {
  out += ',';
  appendKey(out, key);
  out += value ? "true" : "false";
}

void appendNumber(std::string& out, const char* key, double value) {
  out += ',';
  appendKey(out, key);
  appendJsonNumber(out, value);
}

}  // namespace

OrderedJson historyItemToJson(const HistoryItem& item, DateForm dates) {
  OrderedJson j = OrderedJson::object();
  j["id"] = item.id.string();
  j["date"] = dateJson(item.date, dates);
  j["rawText"] = item.rawText;
  j["finalText"] = item.finalText;
  j["appName"] = item.appName;
  j["audioSeconds"] = item.audioSeconds;
  j["transcribeMs"] = item.transcribeMs;
  j["cleanupMs"] = item.cleanupMs;
  if (item.bundleID) j["bundleID"] = *item.bundleID;
  if (item.category) j["category"] = *item.category;
  j["kind"] = std::string(toString(item.kind));
  j["usedLLM"] = item.usedLLM;
  if (item.backend) j["backend"] = *item.backend;
  if (item.languageCode) j["languageCode"] = *item.languageCode;
  j["snippetUsed"] = item.snippetUsed;
  j["dictionaryHits"] = item.dictionaryHits;
  j["aiChangedWords"] = item.aiChangedWords;
  j["userCorrections"] = item.userCorrections;
  j["modifiedAt"] = dateJson(item.modifiedAt, dates);
  if (item.deviceID) j["deviceID"] = *item.deviceID;
  return j;
}

std::optional<HistoryItem> historyItemFromJson(const Json& json, DateForm dates, std::string* why) {
  return decodeItem(json, dates, why);
}

std::optional<HistoryItem> historyItemFromJson(const OrderedJson& json, DateForm dates, std::string* why) {
  return decodeItem(json, dates, why);
}

void appendHistoryFileItem(std::string& out, const HistoryItem& item) {
  out += "{\"id\":\"";
  out += item.id.string();
  out += '"';
  appendNumber(out, "date", secondsSinceReferenceDate(item.date));
  appendStringField(out, "rawText", item.rawText);
  appendStringField(out, "finalText", item.finalText);
  appendStringField(out, "appName", item.appName);
  appendNumber(out, "audioSeconds", item.audioSeconds);
  appendInteger(out, "transcribeMs", item.transcribeMs);
  appendInteger(out, "cleanupMs", item.cleanupMs);
  appendOptional(out, "bundleID", item.bundleID);
  appendOptional(out, "category", item.category);
  appendStringField(out, "kind", toString(item.kind));
  appendBool(out, "usedLLM", item.usedLLM);
  appendOptional(out, "backend", item.backend);
  appendOptional(out, "languageCode", item.languageCode);
  appendBool(out, "snippetUsed", item.snippetUsed);
  appendInteger(out, "dictionaryHits", item.dictionaryHits);
  appendInteger(out, "aiChangedWords", item.aiChangedWords);
  appendInteger(out, "userCorrections", item.userCorrections);
  appendNumber(out, "modifiedAt", secondsSinceReferenceDate(item.modifiedAt));
  appendOptional(out, "deviceID", item.deviceID);
  out += '}';
}

std::string encodeHistoryFile(const std::vector<HistoryItem>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    appendHistoryFileItem(out, items[i]);
  }
  out += ']';
  return out;
}

namespace {

// Reads "history.json" event by event into items, without building the
// whole document first: the file of a full history is some 16 MB. Values
// nested inside a record's keys belong to no field and are only skipped.
class HistoryFileReader {
 public:
  explicit HistoryFileReader(std::size_t expected) { items.reserve(expected); }

  std::vector<HistoryItem> items;
  std::string why;

  bool null() { return value().kind = Scalar::Kind::null, ok_; }
  bool boolean(bool v) {
    Scalar& x = value();
    x.kind = Scalar::Kind::boolean;
    x.b = v;
    return ok_;
  }
  bool number_integer(std::int64_t v) {
    Scalar& x = value();
    x.kind = Scalar::Kind::integer;
    x.i = v;
    return ok_;
  }
  bool number_unsigned(std::uint64_t v) {
    Scalar& x = value();
    x.kind = Scalar::Kind::unsignedInteger;
    x.u = v;
    return ok_;
  }
  bool number_float(double v, const std::string&) {
    Scalar& x = value();
    x.kind = Scalar::Kind::floating;
    x.d = v;
    return ok_;
  }
  bool string(std::string& v) {
    Scalar& x = value();
    x.kind = Scalar::Kind::string;
    x.s.assign(v);  // into the slot's memory; the parser keeps its own buffer
    return ok_;
  }
  bool binary(std::vector<std::uint8_t>&) { return value(), ok_; }
  bool start_object(std::size_t) { return open(false); }
  bool start_array(std::size_t) { return open(true); }
  bool key(std::string& k) {
    if (depth_ == 2) key_.assign(k);
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    why = jsonParseErrorDescription(e);
    return false;
  }

 private:
  bool fail(std::string reason) {
    if (ok_) why = std::move(reason);
    ok_ = false;
    return false;
  }
  bool failItem(const std::string& reason) { return fail("item " + std::to_string(items.size()) + ": " + reason); }

  // The slot for a value at the current place.
  Scalar& value() {
    if (depth_ == 0) fail("not a list of history items");
    else if (depth_ == 1) failItem("not an object");
    if (depth_ != 2 || !ok_) return scratch_;
    return object_.add(key_);
  }
  bool open(bool list) {
    if (depth_ == 0 && !list) return fail("not a list of history items");
    if (depth_ == 1) {
      if (list) return failItem("not an object");
      object_.clear();
    } else if (depth_ == 2) {
      value().kind = Scalar::Kind::compound;
    }
    ++depth_;
    return ok_;
  }
  bool close() {
    if (--depth_ != 1) return ok_;
    std::string reason;
    auto item = decodeItem(object_, DateForm::referenceSeconds, &reason);
    if (!item) return failItem(reason);
    items.push_back(std::move(*item));
    return true;
  }

  int depth_ = 0;
  bool ok_ = true;
  std::string key_;
  ScalarObject object_;
  Scalar scratch_;
};

}  // namespace

std::optional<std::vector<HistoryItem>> decodeHistoryFile(std::string_view bytes, std::string* why) {
  HistoryFileReader reader(bytes.size() / 700);  // a typical item's size
  if (!Json::sax_parse(bytes, &reader)) {
    if (why) *why = reader.why;
    return std::nullopt;
  }
  return std::move(reader.items);
}

}  // namespace talvenor
