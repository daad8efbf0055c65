#include "records/usage_stats.h"

#include "core/base/log.h"
#include "core/base/saturating.h"
#include "records/json_fields.h"
#include "records/stats_summary.h"

namespace talvenor {
namespace {

const std::map<std::string, std::string>& oldAppKeys() {
  static const std::map<std::string, std::string> table{
      {"Tastatur", "ios.keyboard"},  {"Keyboard", "ios.keyboard"}, {"Aktionstaste", "ios.action"},
      {"Action button", "ios.action"}, {"Talvenor", "ios.app"},
  };
  return table;
}

}  // namespace

void DayStats::add(const DayStats& o) {
  // Other computers' numbers arrive as they were stored there: sums stop at
  // the limits rather than overflow.
  addSaturating(dictations, o.dictations);
  addSaturating(words, o.words);
  audioSeconds += o.audioSeconds;
  addSaturating(processingMs, o.processingMs);
  addSaturating(transcribeMs, o.transcribeMs);
  addSaturating(cleanupMs, o.cleanupMs);
  addSaturating(aiChangedWords, o.aiChangedWords);
  addSaturating(dictionaryHits, o.dictionaryHits);
  addSaturating(snippets, o.snippets);
  addSaturating(commands, o.commands);
  addSaturating(userCorrections, o.userCorrections);
  for (const auto& [app, n] : o.wordsByApp) addSaturating(wordsByApp[app], n);
  for (size_t h = 0; h < o.wordsByHour.size() && h < kHours; ++h) {
    if (h >= wordsByHour.size()) wordsByHour.resize(h + 1, 0);
    addSaturating(wordsByHour[h], o.wordsByHour[h]);
  }
}

void DeviceStats::add(const DictationStatsEvent& e, const Calendar& calendar) {
  const auto parts = calendar.parts(e.date);
  const std::string key = dayKey(e.date, calendar);
  auto found = days.find(key);
  DayStats day = found != days.end() ? found->second : DayStats(key);
  // The day may come from the file with any numbers in it.
  addSaturating(day.dictations, 1);
  addSaturating(day.words, e.words);
  day.audioSeconds += e.audioSeconds;
  addSaturating(day.transcribeMs, e.transcribeMs);
  addSaturating(day.cleanupMs, e.cleanupMs);
  addSaturating(day.processingMs, saturatingAdd(e.transcribeMs, e.cleanupMs));
  addSaturating(day.aiChangedWords, e.aiChangedWords);
  addSaturating(day.dictionaryHits, e.dictionaryHits);
  if (e.snippetUsed) addSaturating(day.snippets, 1);
  if (e.isCommand) addSaturating(day.commands, 1);
  addSaturating(day.wordsByApp[e.app], e.words);
  if (e.appName && !e.appName->empty() && *e.appName != e.app && !e.app.starts_with("ios.") && e.app != "notes")
    appNames[e.app] = *e.appName;
  if (day.wordsByHour.size() < DayStats::kHours) day.wordsByHour.resize(DayStats::kHours, 0);
  if (parts.hour >= 0 && parts.hour < static_cast<int>(DayStats::kHours))
    addSaturating(day.wordsByHour[parts.hour], e.words);
  days[key] = std::move(day);
}

bool DeviceStats::normalizeAppKeys(bool iosNotes) {
  const std::string notesKey = iosNotes ? "ios.notes" : "notes";
  bool changed = false;
  for (auto& [key, day] : days) {
    std::map<std::string, std::int64_t> rewritten;
    for (const auto& [app, n] : day.wordsByApp) {
      std::string to = app;
      if (auto it = oldAppKeys().find(app); it != oldAppKeys().end()) to = it->second;
      else if (app == "Notizen" || app == "Notes") to = notesKey;
      addSaturating(rewritten[to], n);
    }
    if (rewritten != day.wordsByApp) {
      day.wordsByApp = std::move(rewritten);
      changed = true;
    }
  }
  return changed;
}

Json dayStatsToJson(const DayStats& d) {
  Json j = Json::object();
  j["day"] = d.day;
  j["dictations"] = d.dictations;
  j["words"] = d.words;
  j["audioSeconds"] = d.audioSeconds;
  j["processingMs"] = d.processingMs;
  j["transcribeMs"] = d.transcribeMs;
  j["cleanupMs"] = d.cleanupMs;
  j["aiChangedWords"] = d.aiChangedWords;
  j["dictionaryHits"] = d.dictionaryHits;
  j["snippets"] = d.snippets;
  j["commands"] = d.commands;
  j["userCorrections"] = d.userCorrections;
  Json apps = Json::object();
  for (const auto& [app, n] : d.wordsByApp) apps[app] = n;
  j["wordsByApp"] = std::move(apps);
  j["wordsByHour"] = d.wordsByHour;
  return j;
}

std::optional<DayStats> dayStatsFromJson(const Json& json, std::string* why) {
  FieldReader<Json> r(json, why);
  if (!r.isObject()) return std::nullopt;
  auto key = r.string("day");
  if (!r.ok()) return std::nullopt;
  DayStats d(*key);
  d.dictations = r.optionalInteger("dictations").value_or(0);
  d.words = r.optionalInteger("words").value_or(0);
  d.audioSeconds = r.optionalNumber("audioSeconds").value_or(0);
  d.processingMs = r.optionalInteger("processingMs").value_or(0);
  d.transcribeMs = r.optionalInteger("transcribeMs").value_or(0);
  d.cleanupMs = r.optionalInteger("cleanupMs").value_or(0);
  d.aiChangedWords = r.optionalInteger("aiChangedWords").value_or(0);
  d.dictionaryHits = r.optionalInteger("dictionaryHits").value_or(0);
  d.snippets = r.optionalInteger("snippets").value_or(0);
  d.commands = r.optionalInteger("commands").value_or(0);
  d.userCorrections = r.optionalInteger("userCorrections").value_or(0);
  if (!r.ok()) return std::nullopt;
  if (auto it = json.find("wordsByApp"); it != json.end() && !it->is_null()) {
    if (!it->is_object()) {
      r.fail("key \"wordsByApp\" is not an object");
      return std::nullopt;
    }
    FieldReader<Json> apps(*it, why);
    for (auto a = it->begin(); a != it->end(); ++a) {
      auto n = apps.optionalInteger(a.key().c_str());
      if (!apps.ok()) return std::nullopt;
      if (n) d.wordsByApp[a.key()] = *n;
    }
  }
  if (auto it = json.find("wordsByHour"); it != json.end() && !it->is_null()) {
    if (!it->is_array()) {
      r.fail("key \"wordsByHour\" is not a list");
      return std::nullopt;
    }
    d.wordsByHour.assign(DayStats::kHours, 0);
    for (size_t h = 0; h < it->size(); ++h) {
      const auto n = jsonWholeNumber((*it)[h]);
      if (!n) {
        r.fail("key \"wordsByHour\" holds something other than whole numbers");
        return std::nullopt;
      }
      if (h < DayStats::kHours) d.wordsByHour[h] = *n;
    }
  }
  return d;
}

Json deviceStatsToJson(const DeviceStats& s) {
  Json j = Json::object();
  j["deviceID"] = s.deviceID;
  j["deviceName"] = s.deviceName;
  Json days = Json::object();
  for (const auto& [key, day] : s.days) days[key] = dayStatsToJson(day);
  j["days"] = std::move(days);
  Json names = Json::object();
  for (const auto& [app, name] : s.appNames) names[app] = name;
  j["appNames"] = std::move(names);
  return j;
}

std::optional<DeviceStats> deviceStatsFromJson(const Json& json, std::string* why) {
  FieldReader<Json> r(json, why);
  if (!r.isObject()) return std::nullopt;
  auto id = r.string("deviceID");
  auto name = r.string("deviceName");
  if (!r.ok()) return std::nullopt;
  DeviceStats s;
  s.deviceID = *id;
  s.deviceName = *name;
  auto days = json.find("days");
  if (days == json.end() || days->is_null()) {
    r.fail("key \"days\" is missing");
    return std::nullopt;
  }
  if (!days->is_object()) {
    r.fail("key \"days\" is not an object");
    return std::nullopt;
  }
  for (auto it = days->begin(); it != days->end(); ++it) {
    std::string dayWhy;
    auto day = dayStatsFromJson(*it, &dayWhy);
    if (!day) {
      r.fail("day " + it.key() + ": " + dayWhy);
      return std::nullopt;
    }
    s.days[it.key()] = std::move(*day);
  }
  if (auto names = json.find("appNames"); names != json.end() && !names->is_null()) {
    if (!names->is_object()) {
      r.fail("key \"appNames\" is not an object");
      return std::nullopt;
    }
    for (auto it = names->begin(); it != names->end(); ++it) {
      if (!it->is_string()) {
        r.fail("an app name is not a string");
        return std::nullopt;
      }
      s.appNames[it.key()] = it->get<std::string>();
    }
  }
  return s;
}

UsageStatsStore::UsageStatsStore(SettingsFile& defaults, const std::filesystem::path& directory,
                                 Dependencies dependencies)
    : defaults_(defaults), dependencies_(std::move(dependencies)), file_(directory / kFileName) {
  isEnabled_ = defaults_.readBool(kEnabledKey).valueOr(true);
  auto wpm = defaults_.readInt(kTypingWPMKey);
  typingWPM_ = wpm.present() && wpm.value > 0 ? wpm.value : kDefaultTypingWPM;
  load();
}

void UsageStatsStore::load() {
  const std::string name = dependencies_.computerName ? dependencies_.computerName() : std::string("Computer");
  auto fresh = [&] {
    local_ = DeviceStats{};
    local_.deviceID = dependencies_.deviceID ? dependencies_.deviceID() : std::string();
    local_.deviceName = name;
  };
  std::string error;
  bool missing = false;
  auto bytes = readWholeFile(file_.path(), &error, &missing);
  if (!bytes) {
    if (!missing) file_.markUnreadable(error);
    fresh();
    return;
  }
  std::string why;
  std::optional<DeviceStats> decoded;
  try {
    decoded = deviceStatsFromJson(Json::parse(*bytes), &why);
  } catch (const std::exception& e) {
    why = jsonParseErrorDescription(e);
  }
  if (!decoded) {
    // No line of its own here; the file is kept aside (and that logged)
    // before the first save replaces it.
    file_.markUnreadable(why);
    fresh();
    return;
  }
  local_ = std::move(*decoded);
  local_.deviceName = name;
  if (local_.normalizeAppKeys(false)) save();
}

int UsageStatsStore::addObserver(Observer observer) {
  observers_.emplace_back(nextObserverId_, std::move(observer));
  return nextObserverId_++;
}

void UsageStatsStore::removeObserver(int id) {
  std::erase_if(observers_, [id](const auto& o) { return o.first == id; });
}

void UsageStatsStore::notify(Field field) {
  auto observers = observers_;
  for (auto& [id, o] : observers) o(field);
}

void UsageStatsStore::setEnabled(bool enabled) {
  defaults_.set(kEnabledKey, enabled);
  if (isEnabled_ == enabled) return;
  isEnabled_ = enabled;
  notify(Field::isEnabled);
}

void UsageStatsStore::setTypingWPM(std::int64_t wordsPerMinute) {
  defaults_.set(kTypingWPMKey, wordsPerMinute);
  if (typingWPM_ == wordsPerMinute) return;
  typingWPM_ = wordsPerMinute;
  notify(Field::typingWPM);
}

void UsageStatsStore::record(const DictationStatsEvent& event) {
  if (!isEnabled_) return;
  local_.add(event, dependencies_.calendar);
  notify(Field::local);
  save();
}

void UsageStatsStore::addUserCorrections(std::int64_t count, TimePoint date) {
  if (count <= 0 || !isEnabled_) return;
  const std::string key = dayKey(date, dependencies_.calendar);
  auto it = local_.days.try_emplace(key, DayStats(key)).first;
  addSaturating(it->second.userCorrections, count);
  notify(Field::local);
  save();
}

void UsageStatsStore::reset() {
  bool had = !local_.days.empty();
  local_.days.clear();
  if (had) notify(Field::local);
  save();
}

void UsageStatsStore::setRemote(const std::vector<DeviceStats>& devices) {
  std::map<std::string, DeviceStats> next;
  for (const auto& d : devices) {
    if (d.deviceID == local_.deviceID) continue;
    next.try_emplace(d.deviceID, d);
  }
  remote_ = std::move(next);
  notify(Field::remote);
}

void UsageStatsStore::save() {
  write();
  if (onChange) onChange();
}

void UsageStatsStore::write() {
  std::string error;
  int errorNumber = 0;
  const bool ok = file_.save(encodeJson(deviceStatsToJson(local_), {.sortedKeys = true}), &error, &errorNumber);
  // Tried again until it works: one line per failure, not per try.
  if (saving_.recordWrite(ok, error, errorNumber))
    appLog().error("statistics could not be saved: %{public}s", error);
}

void UsageStatsStore::reportSavesOn(MainQueue& queue, std::function<void()> changed) {
  saving_.reportOn(queue, std::move(changed));
}

void UsageStatsStore::saveAgain() {
  if (saving_.failing()) write();
}

UsageStatsStore::~UsageStatsStore() {
  // The program ends with numbers not on disk: one more try.
  if (!saving_.failing()) return;
  write();
  if (saving_.failing()) appLog().error("statistics not saved at the end: %{public}s", *saving_.failure());
}

StatsSummary UsageStatsStore::summary(const DateInterval& interval, bool allDevices) const {
  std::vector<const DeviceStats*> devices{&local_};
  if (allDevices)
    for (const auto& [id, d] : remote_) devices.push_back(&d);
  return StatsSummary::make(devices, interval, dependencies_.calendar);
}

bool UsageStatsStore::hasData() const {
  if (!local_.days.empty()) return true;
  for (const auto& [id, d] : remote_)
    if (!d.days.empty()) return true;
  return false;
}

std::map<std::string, std::string> UsageStatsStore::allAppNames() const {
  std::map<std::string, std::string> names = local_.appNames;
  for (const auto& [id, d] : remote_)
    for (const auto& [app, name] : d.appNames) names.try_emplace(app, name);
  return names;
}

}  // namespace talvenor
