#include "sync/synced_settings.h"

#include <set>

namespace talvenor {
namespace {

std::optional<TriggerKey> keyNamed(const std::string& name) { return fromString<TriggerKey>(name); }

std::string keyName(const std::optional<TriggerKey>& key) { return key ? std::string(toString(*key)) : std::string(); }

}  // namespace

SyncedSettings SyncedSettings::capture(const PersonalizationStore& store, const HistoryStore& history,
                                       const UsageStatsStore& stats) {
  SyncedSettings s;
  if (isSyncedTriggerKey(store.triggerKey())) s.triggerKey = store.triggerKey();
  s.dictationKey = std::string(toString(store.triggerKey()));
  s.handsFreeKey = keyName(store.handsFreeKey());
  s.commandKey = keyName(store.commandKey());
  s.cleanupBackend = store.cleanupBackend();
  s.language = store.language();
  // Whether the clipboard comes back after a paste is this computer's
  // choice (its desktop and clipboard manager): neither synced nor backed up.
  s.clipboardWithoutTextField = store.clipboardWithoutTextField();
  s.playSounds = store.playSounds();
  s.startSound = std::string(toString(store.startSound()));
  s.autoLearn = store.autoLearn();
  s.autoLearnInCode = store.autoLearnInCode();
  s.historyEnabled = history.isEnabled();
  s.historyRetention = history.retention();
  s.statsEnabled = stats.isEnabled();
  s.typingWPM = stats.typingWPM();
  s.styleLevels = store.styleLevels();
  s.categoryOptions = store.categoryOptions();
  s.appCategories = store.appCategories();
  s.terminalMode = store.terminalMode();
  s.englishPrompts = std::vector<std::string>(store.englishPrompts().begin(), store.englishPrompts().end());
  return s;
}

SyncedSettings::Applied SyncedSettings::apply(PersonalizationStore& store, HistoryStore& history,
                                              UsageStatsStore& stats, bool systemModelAvailable) const {
  Applied applied;
  std::optional<TriggerKey> dictation;
  if (dictationKey) dictation = keyNamed(*dictationKey);
  if (!dictation) dictation = triggerKey;
  if (dictation && *dictation != store.triggerKey()) {
    store.setTriggerKey(*dictation);
    applied.keysChanged = true;
  }
  if (handsFreeKey) {
    std::optional<TriggerKey> key = keyNamed(*handsFreeKey);
    if (key != store.handsFreeKey()) {
      store.setHandsFreeKey(key);
      applied.keysChanged = true;
    }
  }
  if (commandKey) {
    std::optional<TriggerKey> key = keyNamed(*commandKey);
    if (key != store.commandKey()) {
      store.setCommandKey(key);
      applied.keysChanged = true;
    }
  }
  if (cleanupBackend && *cleanupBackend != store.cleanupBackend() &&
      (*cleanupBackend != CleanupBackend::appleIntelligence || systemModelAvailable)) {
    store.setCleanupBackend(*cleanupBackend);
    applied.backendChanged = true;
  }
  if (language && *language != store.language()) store.setLanguage(*language);
  // restoreClipboard, as older versions still send it, stays this computer's.
  if (clipboardWithoutTextField && *clipboardWithoutTextField != store.clipboardWithoutTextField())
    store.setClipboardWithoutTextField(*clipboardWithoutTextField);
  if (playSounds && *playSounds != store.playSounds()) store.setPlaySounds(*playSounds);
  if (startSound) {
    // A sound this version does not know leaves the choice alone.
    auto sound = fromString<StartSound>(*startSound);
    if (sound && *sound != store.startSound()) store.setStartSound(*sound);
  }
  if (autoLearn && *autoLearn != store.autoLearn()) store.setAutoLearn(*autoLearn);
  if (autoLearnInCode && *autoLearnInCode != store.autoLearnInCode()) store.setAutoLearnInCode(*autoLearnInCode);
  if (historyEnabled && *historyEnabled != history.isEnabled()) history.setEnabled(*historyEnabled);
  if (historyRetention && *historyRetention != history.retention()) history.setRetention(*historyRetention);
  if (statsEnabled && *statsEnabled != stats.isEnabled()) stats.setEnabled(*statsEnabled);
  if (typingWPM && *typingWPM != stats.typingWPM()) stats.setTypingWPM(*typingWPM);
  if (styleLevels && *styleLevels != store.styleLevels()) store.setStyleLevels(*styleLevels);
  if (categoryOptions && *categoryOptions != store.categoryOptions()) store.setCategoryOptions(*categoryOptions);
  if (appCategories && *appCategories != store.appCategories()) store.setAppCategories(*appCategories);
  if (terminalMode && *terminalMode != store.terminalMode()) store.setTerminalMode(*terminalMode);
  if (englishPrompts) {
    std::set<std::string> prompts(englishPrompts->begin(), englishPrompts->end());
    if (prompts != store.englishPrompts()) store.setEnglishPrompts(std::move(prompts));
  }
  return applied;
}

Json toJson(const SyncedSettings& s) {
  Json j = Json::object();
  auto put = [&](const char* key, const auto& value) {
    if (value) j[key] = *value;
  };
  auto putEnum = [&](const char* key, const auto& value) {
    if (value) j[key] = std::string(toString(*value));
  };
  putEnum("triggerKey", s.triggerKey);
  put("dictationKey", s.dictationKey);
  put("handsFreeKey", s.handsFreeKey);
  put("commandKey", s.commandKey);
  putEnum("cleanupBackend", s.cleanupBackend);
  putEnum("language", s.language);
  put("restoreClipboard", s.restoreClipboard);
  put("clipboardWithoutTextField", s.clipboardWithoutTextField);
  put("playSounds", s.playSounds);
  put("startSound", s.startSound);
  put("autoLearn", s.autoLearn);
  put("autoLearnInCode", s.autoLearnInCode);
  put("historyEnabled", s.historyEnabled);
  putEnum("historyRetention", s.historyRetention);
  put("statsEnabled", s.statsEnabled);
  put("typingWPM", s.typingWPM);
  if (s.styleLevels) {
    Json levels = Json::object();
    for (const auto& [category, level] : *s.styleLevels) levels[category] = std::string(toString(level));
    j["styleLevels"] = std::move(levels);
  }
  if (s.categoryOptions) {
    Json options = Json::object();
    for (const auto& [category, o] : *s.categoryOptions) options[category] = toJson(o);
    j["categoryOptions"] = std::move(options);
  }
  put("appCategories", s.appCategories);
  put("terminalMode", s.terminalMode);
  put("englishPrompts", s.englishPrompts);
  return j;
}

namespace {

class Reader {
 public:
  Reader(const Json& json, std::string* error) : json_(json), error_(error) {}
  bool ok() const { return ok_; }
  bool fail(const std::string& why) {
    if (ok_ && error_) *error_ = why;
    ok_ = false;
    return false;
  }
  const Json* member(const char* key) {
    auto it = json_.find(key);
    return it == json_.end() || it->is_null() ? nullptr : &*it;
  }
  void boolean(const char* key, std::optional<bool>& out) {
    if (const Json* v = member(key)) {
      if (!v->is_boolean()) fail(std::string("\"") + key + "\" is not a Boolean");
      else out = v->get<bool>();
    }
  }
  void text(const char* key, std::optional<std::string>& out) {
    if (const Json* v = member(key)) {
      if (!v->is_string()) fail(std::string("\"") + key + "\" is not a string");
      else out = v->get<std::string>();
    }
  }
  template <class E>
  void enumeration(const char* key, std::optional<E>& out) {
    std::optional<std::string> raw;
    text(key, raw);
    if (!raw) return;
    out = fromString<E>(*raw);
    if (!out) fail(std::string("\"") + key + "\" names no known value");
  }

 private:
  const Json& json_;
  std::string* error_;
  bool ok_ = true;
};

}  // namespace

std::optional<SyncedSettings> syncedSettingsFromJson(const Json& json, std::string* error) {
  if (!json.is_object()) {
    if (error) *error = "the settings are not an object";
    return std::nullopt;
  }
  Reader r(json, error);
  SyncedSettings s;
  r.enumeration("triggerKey", s.triggerKey);
  if (s.triggerKey && !isSyncedTriggerKey(*s.triggerKey)) r.fail("\"triggerKey\" names no known value");
  r.text("dictationKey", s.dictationKey);
  r.text("handsFreeKey", s.handsFreeKey);
  r.text("commandKey", s.commandKey);
  r.enumeration("cleanupBackend", s.cleanupBackend);
  r.enumeration("language", s.language);
  r.boolean("restoreClipboard", s.restoreClipboard);
  r.boolean("clipboardWithoutTextField", s.clipboardWithoutTextField);
  r.boolean("playSounds", s.playSounds);
  r.text("startSound", s.startSound);
  r.boolean("autoLearn", s.autoLearn);
  r.boolean("autoLearnInCode", s.autoLearnInCode);
  r.boolean("historyEnabled", s.historyEnabled);
  if (const Json* v = r.member("historyRetention")) {
    if (!v->is_string()) r.fail("\"historyRetention\" is not a string");
    else if (!(s.historyRetention = historyRetentionFromString(v->get<std::string>())))
      r.fail("\"historyRetention\" names no known value");
  }
  r.boolean("statsEnabled", s.statsEnabled);
  if (const Json* v = r.member("typingWPM")) {
    if (v->is_number_integer()) s.typingWPM = v->get<std::int64_t>();
    else if (v->is_number_unsigned() && v->get<std::uint64_t>() <= static_cast<std::uint64_t>(INT64_MAX))
      s.typingWPM = static_cast<std::int64_t>(v->get<std::uint64_t>());
    else r.fail("\"typingWPM\" is not a whole number");
  }
  if (const Json* v = r.member("styleLevels")) {
    if (!v->is_object()) {
      r.fail("\"styleLevels\" is not an object");
    } else {
      StyleLevels levels;
      for (auto it = v->begin(); it != v->end() && r.ok(); ++it) {
        auto level = it->is_string() ? fromString<StyleLevel>(it->get<std::string>()) : std::nullopt;
        if (!level) r.fail("a style level names no known value");
        else levels[it.key()] = *level;
      }
      s.styleLevels = std::move(levels);
    }
  }
  if (const Json* v = r.member("categoryOptions")) {
    if (!v->is_object()) {
      r.fail("\"categoryOptions\" is not an object");
    } else {
      CategoryOptionsMap options;
      for (auto it = v->begin(); it != v->end() && r.ok(); ++it) {
        std::string why;
        auto o = categoryOptionsFromJson(*it, &why);
        if (!o) r.fail("category options: " + why);
        else options[it.key()] = *o;
      }
      s.categoryOptions = std::move(options);
    }
  }
  if (const Json* v = r.member("appCategories")) {
    if (!v->is_object()) {
      r.fail("\"appCategories\" is not an object");
    } else {
      AppCategories categories;
      for (auto it = v->begin(); it != v->end() && r.ok(); ++it) {
        if (!it->is_string()) r.fail("an application category is not a string");
        else categories[it.key()] = it->get<std::string>();
      }
      s.appCategories = std::move(categories);
    }
  }
  r.boolean("terminalMode", s.terminalMode);
  if (const Json* v = r.member("englishPrompts")) {
    if (!v->is_array()) {
      r.fail("\"englishPrompts\" is not a list");
    } else {
      std::vector<std::string> prompts;
      for (const auto& e : *v) {
        if (!e.is_string()) {
          r.fail("\"englishPrompts\" holds something other than text");
          break;
        }
        prompts.push_back(e.get<std::string>());
      }
      s.englishPrompts = std::move(prompts);
    }
  }
  if (!r.ok()) return std::nullopt;
  return s;
}

}  // namespace talvenor
