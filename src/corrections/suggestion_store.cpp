#include "corrections/suggestion_store.h"

#include <algorithm>
#include <limits>

#include "core/base/log.h"
#include "core/base/saturating.h"
#include "core/settings/personalization_store.h"
#include "corrections/import_plan.h"
#include "text/text.h"

namespace talvenor {
namespace {

constexpr char kKeySeparator = '\x1F';

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return text::canonicallyEqual(text::caseFolded(a), text::caseFolded(b));
}

bool containsKey(const std::set<std::string>& keys, const std::string& key) {
  if (keys.count(key)) return true;
  return std::any_of(keys.begin(), keys.end(), [&](const std::string& k) { return text::canonicallyEqual(k, key); });
}

std::optional<std::string> stringMember(const OrderedJson& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<CorrectionSuggestion> decodeSuggestion(const OrderedJson& json, std::string& why) {
  if (!json.is_object()) {
    why = "not an object";
    return std::nullopt;
  }
  CorrectionSuggestion s;
  const auto id = stringMember(json, "id");
  const auto parsed = id ? Uuid::parse(*id) : std::nullopt;
  if (!parsed) {
    why = "no id";
    return std::nullopt;
  }
  s.id = *parsed;
  const std::pair<const char*, std::string*> texts[] = {{"term", &s.term}, {"misheard", &s.misheard}, {"appName", &s.appName}};
  for (auto [name, slot] : texts) {
    auto value = stringMember(json, name);
    if (!value) {
      why = std::string("no ") + name;
      return std::nullopt;
    }
    *slot = std::move(*value);
  }
  const auto date = json.find("date");
  const auto when = date != json.end() && date->is_number() ? storedReferenceDate(date->get<double>()) : std::nullopt;
  if (!when) {
    why = "no date";
    return std::nullopt;
  }
  s.date = *when;
  const auto count = json.find("count");
  if (count == json.end() || !count->is_number_integer() ||
      (count->is_number_unsigned() &&
       count->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
    why = "no count";
    return std::nullopt;
  }
  s.count = count->get<std::int64_t>();
  return s;
}

}  // namespace

std::string suggestionKey(std::string_view term, std::string_view misheard) {
  std::string key(term);
  key += kKeySeparator;
  key += text::lowercased(misheard);
  return key;
}

std::string CorrectionSuggestion::key() const { return suggestionKey(term, misheard); }

SuggestionStore::SuggestionStore(const std::filesystem::path& directory, const WallClock& clock)
    : clock_(clock), file_(directory / kFileName) {
  load();
}

void SuggestionStore::load() {
  JsonFile::Loaded loaded = file_.load();
  // A missing file is an empty store; one that cannot be read stays marked
  // unreadable, so that the first save keeps it aside.
  if (loaded.status != JsonFile::Status::ok) return;
  const OrderedJson& root = loaded.value;
  auto fail = [&](const std::string& why) { file_.markUnreadable(why); };
  if (!root.is_object()) return fail("not an object");
  const auto items = root.find("items");
  const auto dismissed = root.find("dismissed");
  if (items == root.end() || !items->is_array()) return fail("no items");
  if (dismissed == root.end() || !dismissed->is_array()) return fail("no dismissed keys");
  std::vector<CorrectionSuggestion> list;
  for (std::size_t i = 0; i < items->size(); ++i) {
    std::string why;
    auto suggestion = decodeSuggestion((*items)[i], why);
    if (!suggestion) return fail("suggestion " + std::to_string(i) + ": " + why);
    list.push_back(std::move(*suggestion));
  }
  std::set<std::string> keys;
  for (const auto& key : *dismissed) {
    if (!key.is_string()) return fail("a dismissed key is no text");
    keys.insert(key.get<std::string>());
  }
  items_ = std::move(list);
  dismissed_ = std::move(keys);
}

int SuggestionStore::addObserver(Observer observer) {
  observers_.emplace_back(nextObserverId_, std::move(observer));
  return nextObserverId_++;
}

void SuggestionStore::removeObserver(int id) {
  std::erase_if(observers_, [id](const auto& o) { return o.first == id; });
}

void SuggestionStore::notify(Field field) {
  auto observers = observers_;
  for (auto& [id, observer] : observers) observer(field);
}

void SuggestionStore::setItems(std::vector<CorrectionSuggestion> items) {
  if (items == items_) return;
  items_ = std::move(items);
  notify(Field::items);
}

void SuggestionStore::setDismissed(std::set<std::string> dismissed) {
  if (dismissed == dismissed_) return;
  dismissed_ = std::move(dismissed);
  notify(Field::dismissed);
}

void SuggestionStore::add(const std::string& term, const std::string& misheard, const std::string& appName,
                          const std::vector<DictionaryEntry>& dictionary) {
  const std::string key = suggestionKey(term, misheard);
  if (containsKey(dismissed_, key)) return;
  for (const DictionaryEntry& entry : dictionary) {
    if (!text::canonicallyEqual(entry.term, term)) continue;
    for (const std::string& alias : entry.aliases)
      if (sameIgnoringCase(alias, misheard)) return;
  }
  std::vector<CorrectionSuggestion> items = items_;
  const auto known = std::find_if(items.begin(), items.end(),
                                  [&](const CorrectionSuggestion& s) { return text::canonicallyEqual(s.key(), key); });
  if (known != items.end()) {
    addSaturating(known->count, 1);  // the count may come from the file as anything
    known->date = clock_.now();
  } else {
    items.insert(items.begin(), CorrectionSuggestion{Uuid::random(), term, misheard, appName, clock_.now(), 1});
    if (items.size() > kLimit) items.pop_back();
  }
  setItems(std::move(items));
  save();
}

std::vector<DictionaryEntry> SuggestionStore::accept(CorrectionSuggestion suggestion,
                                                     const std::vector<DictionaryEntry>& dictionary) {
  std::vector<CorrectionSuggestion> items = items_;
  std::erase_if(items, [&](const CorrectionSuggestion& s) { return s.id == suggestion.id; });
  setItems(std::move(items));
  save();
  DictionaryEntry entry;
  entry.term = suggestion.term;
  // A pure case fix needs no alias: the term itself is matched in any case.
  if (!sameIgnoringCase(suggestion.term, suggestion.misheard)) entry.aliases.push_back(suggestion.misheard);
  return TransferFormats::planDictionaryImport(dictionary, {entry}, /*replace=*/false).result;
}

void SuggestionStore::dismiss(CorrectionSuggestion suggestion) {
  std::vector<CorrectionSuggestion> items = items_;
  std::erase_if(items, [&](const CorrectionSuggestion& s) { return s.id == suggestion.id; });
  setItems(std::move(items));
  std::set<std::string> dismissed = dismissed_;
  dismissed.insert(suggestion.key());
  setDismissed(std::move(dismissed));
  save();
}

void SuggestionStore::save() {
  OrderedJson items = OrderedJson::array();
  for (const CorrectionSuggestion& s : items_) {
    OrderedJson item;
    item["id"] = s.id.string();
    item["term"] = s.term;
    item["misheard"] = s.misheard;
    item["appName"] = s.appName;
    item["date"] = secondsSinceReferenceDate(s.date);
    item["count"] = s.count;
    items.push_back(std::move(item));
  }
  OrderedJson root;
  root["items"] = std::move(items);
  root["dismissed"] = OrderedJson(dismissed_);  // a set: sorted ascending
  std::string error;
  int errorNumber = 0;
  const bool ok = file_.save(encodeJson(root), &error, &errorNumber);
  // Tried again until it works: one line per failure, not per try.
  if (saving_.recordWrite(ok, error, errorNumber))
    appLog().error("suggestions could not be saved: %{public}s", error);
}

void SuggestionStore::reportSavesOn(MainQueue& queue, std::function<void()> changed) {
  saving_.reportOn(queue, std::move(changed));
}

void SuggestionStore::saveAgain() {
  if (saving_.failing()) save();
}

SuggestionStore::~SuggestionStore() {
  // The program ends with suggestions not on disk: one more try.
  if (!saving_.failing()) return;
  save();
  if (saving_.failing()) appLog().error("suggestions not saved at the end: %{public}s", *saving_.failure());
}

void acceptSuggestion(SuggestionStore& suggestions, PersonalizationStore& store, CorrectionSuggestion suggestion) {
  store.setDictionary(suggestions.accept(std::move(suggestion), store.dictionary()));
}

}  // namespace talvenor
