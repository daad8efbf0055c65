/*
 * Holds the user's personal settings in memory and mirrors them on disk: single values go to the
 * shared settings file, five collections go to JSON files of their own in one directory. The
 * constructor loads everything and falls back to defaults where a value is missing or unusable. A
 * setter replaces the member, writes it out, runs the change hook for fields that count as synced
 * and then tells the observers if the value differs. Failed collection writes are recorded by file
 * name, so that saveAgain and the destructor can try them once more from the current members.
 */
#include "core/settings/personalization_store.h"

#include <limits>

#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/settings/model_recommendation.h"

namespace talvenor {
namespace {

// The settings-file key of each field kept there (the collections live in files).
const char* keyOf(PersonalSetting field) {
  // There is no default case, so a compiler can warn when a new field is left out. load() spells
  // the same keys as literals: a key renamed here must be renamed there too, or the stored value
  // is no longer found.
  switch (field) {
    case PersonalSetting::triggerKey: return "triggerKey";
    case PersonalSetting::handsFreeKey: return "handsFreeKey";
    case PersonalSetting::commandKey: return "commandKey";
    case PersonalSetting::tapStartsHandsFree: return "tapStartsHandsFree";
    case PersonalSetting::cleanupBackend: return "cleanupBackend";
    case PersonalSetting::language: return "language";
    case PersonalSetting::restoreClipboard: return "restoreClipboard";
    case PersonalSetting::clipboardWithoutTextField: return "clipboardWithoutTextField";
    case PersonalSetting::emailLayout: return "emailLayout";
    case PersonalSetting::playSounds: return "playSounds";
    case PersonalSetting::autoLearn: return "autoLearn";
    case PersonalSetting::autoLearnInCode: return "autoLearnInCode";
    case PersonalSetting::startSound: return "startSound";
    case PersonalSetting::inputDeviceUID: return "inputDeviceUID";
    case PersonalSetting::inputDeviceName: return "inputDeviceName";
    case PersonalSetting::fallbackInputs: return "fallbackInputs";
    case PersonalSetting::lowerAudioWhileRecording: return "lowerAudioWhileRecording";
    case PersonalSetting::ignoreBackgroundVoices: return "ignoreBackgroundVoices";
    case PersonalSetting::outputDeviceUID: return "outputDeviceUID";
    case PersonalSetting::outputDeviceName: return "outputDeviceName";
    case PersonalSetting::shortcuts: return "shortcuts";
    case PersonalSetting::terminalMode: return "terminalMode";
    case PersonalSetting::englishPrompts: return "englishPrompts";
    case PersonalSetting::styleLevels:
    case PersonalSetting::dictionary:
    case PersonalSetting::snippets:
    case PersonalSetting::appCategories:
    case PersonalSetting::categoryOptions: return nullptr;
  }
  return nullptr;
}

// The file of each collection (the other fields live in the settings file).
const char* fileNameOf(PersonalSetting field) {
  // Null means that the field has no file of its own; saveFailure() relies on that to answer none
  // for such a field.
  switch (field) {
    case PersonalSetting::styleLevels: return PersonalizationStore::kStylesFile;
    case PersonalSetting::dictionary: return PersonalizationStore::kDictionaryFile;
    case PersonalSetting::snippets: return PersonalizationStore::kSnippetsFile;
    case PersonalSetting::categoryOptions: return PersonalizationStore::kCategoryOptionsFile;
    case PersonalSetting::appCategories: return PersonalizationStore::kAppCategoriesFile;
    default: return nullptr;
  }
}

// The audio-device keys and the shortcuts are not synced, so their changes
// are not reported to the change hook.
bool reportsChange(PersonalSetting field) {
  // A field not listed here counts as synced, so a new device-specific field has to be added to
  // this list. Observers are told either way; this decides about the hook alone.
  switch (field) {
    case PersonalSetting::inputDeviceUID:
    case PersonalSetting::inputDeviceName:
    case PersonalSetting::fallbackInputs:
    case PersonalSetting::lowerAudioWhileRecording:
    case PersonalSetting::ignoreBackgroundVoices:
    case PersonalSetting::outputDeviceUID:
    case PersonalSetting::outputDeviceName:
    case PersonalSetting::shortcuts: return false;
    default: return true;
  }
}

// A missing key and a text that fromString does not know both end in the fallback: an unknown
// "startSound" is read as the chime. The stored text itself is left alone until the field is next
// written.
template <class E>
E readEnum(const SettingsFile& defaults, const char* key, E fallback) {
  auto raw = defaults.readString(key);
  if (!raw.present()) return fallback;
  return fromString<E>(raw.value).value_or(fallback);
}

// Unknown text and a missing key both give none, so a caller cannot tell them apart.
template <class E>
std::optional<E> readOptionalEnum(const SettingsFile& defaults, const char* key) {
  auto raw = defaults.readString(key);
  if (!raw.present()) return std::nullopt;
  return fromString<E>(raw.value);
}

// The counterpart of setOptional in writeValue(), which removes the key for none; that way an
// unset value is still unset after a restart.
std::optional<std::string> readOptionalString(const SettingsFile& defaults, const char* key) {
  auto raw = defaults.readString(key);
  if (!raw.present()) return std::nullopt;
  return raw.value;
}

// Accepts whole numbers from 0 to 4294967295 and gives none for the rest: -1, 4294967296, a number
// held as floating point or a text.
std::optional<std::uint32_t> readUInt32(const Json& json) {
  if (json.is_number_unsigned()) {
    // Read in 64 bits and compared before narrowing; a direct cast would turn 4294967296 into 0.
    auto v = json.get<std::uint64_t>();
    if (v <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(v);
  } else if (json.is_number_integer()) {
    auto v = json.get<std::int64_t>();
    // The limit is widened to 64-bit signed for this comparison, and the test against 0 has to
    // stay, since a negative value would otherwise pass and wrap to a large one.
    if (v >= 0 && v <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(v);
  }
  return std::nullopt;
}

// Sorted keys and pretty printing, slashes escaped as the platform encoder does.
constexpr JsonFormat kFileFormat{.prettyPrinted = true, .sortedKeys = true, .withoutEscapingSlashes = false};

}  // namespace

// Members are initialised in the order of their declaration, so directory_ must be declared ahead
// of the five file members whose paths are built from it. The parameter itself has been moved from
// by then.
PersonalizationStore::PersonalizationStore(SettingsFile& defaults, std::filesystem::path directory,
                                           Dependencies dependencies)
    : defaults_(defaults),
      directory_(std::move(directory)),
      dependencies_(std::move(dependencies)),
      stylesFile_(directory_ / kStylesFile),
      dictionaryFile_(directory_ / kDictionaryFile),
      snippetsFile_(directory_ / kSnippetsFile),
      categoryOptionsFile_(directory_ / kCategoryOptionsFile),
      appCategoriesFile_(directory_ / kAppCategoriesFile) {
  // Both gaps are filled before load() runs, because load() calls recommendedBackend when no back
  // end is stored, and styleLevel() later calls defaultStyleLevel without a check.
  if (!dependencies_.defaultStyleLevel) dependencies_.defaultStyleLevel = [](std::string_view) {
    return StyleLevel::casual;
  };
  // The lambda picks the overload without arguments; the bare name is ambiguous, as there is also
  // one that takes gigabytes.
  if (!dependencies_.recommendedBackend) dependencies_.recommendedBackend = [] { return recommendedBackend(); };
  load();
}

// The folder is worked out on the first call and kept for the life of the process.
std::filesystem::path PersonalizationStore::defaultDirectory() {
  static const std::filesystem::path folder = dataFolder();
  return folder;
}

// ---- reading ----

std::optional<Json> PersonalizationStore::loadFile(JsonFile& file) {
  // Missing and unreadable both come back as none, so load() leaves the member as it was
  // constructed. The difference shows in the log: a missing file is a normal first start and gets
  // no line.
  auto loaded = file.load();
  switch (loaded.status) {
    case JsonFile::Status::missing: return std::nullopt;
    case JsonFile::Status::unreadable:
      appLog().error("personal file unreadable %{public}s: %{public}s", file.path().filename().string(),
                     loaded.error);
      return std::nullopt;
    case JsonFile::Status::ok: break;
  }
  return Json(loaded.value);
}

// Assigns the members directly instead of through the setters, so that loading writes nothing back
// and triggers neither the hook nor an observer. A bad value costs its own field and leaves the
// others untouched.
void PersonalizationStore::load() {
  const SettingsFile& d = defaults_;
  triggerKey_ = readEnum(d, "triggerKey", TriggerKey::fn);
  handsFreeKey_ = readOptionalEnum<TriggerKey>(d, "handsFreeKey");
  tapStartsHandsFree_ = d.readBool("tapStartsHandsFree").valueOr(false);
  commandKey_ = readOptionalEnum<TriggerKey>(d, "commandKey");
  {
    // A stored choice wins over the recommendation. The recommended value is not written here, so
    // without a stored choice it is asked for again at every start and can change with the
    // machine.
    auto stored = readOptionalEnum<CleanupBackend>(d, "cleanupBackend");
    cleanupBackend_ = stored ? *stored : dependencies_.recommendedBackend();
  }
  language_ = readEnum(d, "language", RecognitionLanguage::automatic);
  restoreClipboard_ = d.readBool("restoreClipboard").valueOr(true);
  clipboardWithoutTextField_ = d.readBool("clipboardWithoutTextField").valueOr(true);
  emailLayout_ = d.readBool("emailLayout").valueOr(true);
  playSounds_ = d.readBool("playSounds").valueOr(true);
  autoLearn_ = d.readBool("autoLearn").valueOr(true);
  autoLearnInCode_ = d.readBool("autoLearnInCode").valueOr(false);
  startSound_ = readEnum(d, "startSound", StartSound::chime);
  inputDeviceUID_ = readOptionalString(d, "inputDeviceUID");
  inputDeviceName_ = readOptionalString(d, "inputDeviceName");
  // Decoding is all or nothing: one malformed device makes the whole list empty. A missing key
  // leaves the member as constructed.
  if (auto json = d.readJson("fallbackInputs")) fallbackInputs_ = decodeFallbackInputs(*json).value_or(std::vector<PreferredDevice>{});
  lowerAudioWhileRecording_ = d.readBool("lowerAudioWhileRecording").valueOr(true);
  ignoreBackgroundVoices_ = d.readBool("ignoreBackgroundVoices").valueOr(true);
  outputDeviceUID_ = readOptionalString(d, "outputDeviceUID");
  outputDeviceName_ = readOptionalString(d, "outputDeviceName");
  // As with the devices, a single malformed pair drops all stored shortcuts, not just its own.
  if (auto json = d.readJson("shortcuts")) shortcuts_ = decodeShortcuts(*json).value_or(ShortcutMap{});

  // A file that parses but does not decode is marked, so that the next write
  // keeps the user's file aside instead of replacing it.
  auto undecodable = [](JsonFile& file, const std::string& why) {
    appLog().error("personal file unreadable %{public}s: %{public}s", file.path().filename().string(), why);
    file.markUnreadable(why);
  };

  // Entries are gathered in a local map that reaches the member once the whole file has passed. If
  // the second of two levels is unknown, the first is dropped as well, and the file is marked
  // instead of being half applied. The category names are taken as they stand.
  if (auto json = loadFile(stylesFile_)) {
    std::string why;
    StyleLevels levels;
    bool ok = json->is_object();
    if (!ok) why = "not an object";
    // ok is tested first, so a file that holds a list never gets to it.key(), which throws for
    // anything but an object.
    for (auto it = json->begin(); ok && it != json->end(); ++it) {
      // The type test comes before get, which throws when the value is not a string.
      auto level = it->is_string() ? fromString<StyleLevel>(it->get<std::string>()) : std::nullopt;
      if (!level) {
        ok = false;
        why = "unknown style level for \"" + it.key() + "\"";
      } else {
        levels[it.key()] = *level;
      }
    }
    if (ok) styleLevels_ = std::move(levels);
    else undecodable(stylesFile_, why);
  }
  // The decoder gives either the complete list or none with its reason in why, which then goes to
  // the log and into the mark on the file.
  if (auto json = loadFile(dictionaryFile_)) {
    std::string why;
    if (auto entries = dictionaryFromJson(*json, &why)) dictionary_ = std::move(*entries);
    else undecodable(dictionaryFile_, why);
  }
  if (auto json = loadFile(snippetsFile_)) {
    std::string why;
    if (auto snippets = snippetsFromJson(*json, &why)) snippets_ = std::move(*snippets);
    else undecodable(snippetsFile_, why);
  }
  if (auto json = loadFile(categoryOptionsFile_)) {
    // Here why doubles as the success flag: empty means that nothing has gone wrong so far, and
    // the first error text ends the loop.
    std::string why = json->is_object() ? "" : "not an object";
    CategoryOptionsMap options;
    for (auto it = json->begin(); why.empty() && json->is_object() && it != json->end(); ++it) {
      std::string itemWhy;
      // The quoted key in front keeps why from being empty even if the decoder gave no reason; an
      // empty text would pass for success and let an incomplete map through.
      if (auto item = categoryOptionsFromJson(*it, &itemWhy)) options[it.key()] = *item;
      else why = "\"" + it.key() + "\": " + itemWhy;
    }
    if (why.empty()) categoryOptions_ = std::move(options);
    else undecodable(categoryOptionsFile_, why);
  }
  if (auto json = loadFile(appCategoriesFile_)) {
    std::string why = json->is_object() ? "" : "not an object";
    AppCategories categories;
    for (auto it = json->begin(); why.empty() && json->is_object() && it != json->end(); ++it) {
      // Any string is accepted as a category; there is no check against a list of known ones.
      if (it->is_string()) categories[it.key()] = it->get<std::string>();
      else why = "category of \"" + it.key() + "\" is not a string";
    }
    if (why.empty()) appCategories_ = std::move(categories);
    else undecodable(appCategoriesFile_, why);
  }

  terminalMode_ = d.readBool("terminalMode").valueOr(true);
  // Going through a set drops duplicates and sorts the names, so the list written later may differ
  // in order from the one read.
  if (auto prompts = d.readStringList("englishPrompts"); prompts.present())
    englishPrompts_ = std::set<std::string>(prompts.value.begin(), prompts.value.end());
}

// ---- JSON forms inside the settings file ----

Json PersonalizationStore::encodeShortcuts(const ShortcutMap& shortcuts) {
  // A flat list of alternating names and objects, so two shortcuts give four elements. Starting
  // from an explicit array makes an empty map come out as [], which decodeShortcuts() accepts; a
  // default-made null would be refused.
  Json out = Json::array();
  for (const auto& [action, shortcut] : shortcuts) {
    out.push_back(std::string(toString(action)));
    out.push_back(Json{{"keyCode", shortcut.keyCode}, {"modifiers", shortcut.modifiers}, {"key", shortcut.key}});
  }
  return out;
}

// Gives none for the first thing out of place and ignores extra members of an object. An empty
// list is valid and gives an empty map, which is not the same as none.
std::optional<ShortcutMap> PersonalizationStore::decodeShortcuts(const Json& json) {
  // The even length guarantees that json[i + 1] exists for every i in the loop; a list of three
  // elements is refused here.
  if (!json.is_array() || json.size() % 2 != 0) return std::nullopt;
  ShortcutMap out;
  for (size_t i = 0; i < json.size(); i += 2) {
    const Json& name = json[i];
    const Json& value = json[i + 1];
    auto action = name.is_string() ? fromString<ShortcutAction>(name.get<std::string>()) : std::nullopt;
    if (!action || !value.is_object()) return std::nullopt;
    // Indexing a constant object with a missing key is not allowed, hence the test with contains
    // before each access.
    auto keyCode = value.contains("keyCode") ? readUInt32(value["keyCode"]) : std::nullopt;
    auto modifiers = value.contains("modifiers") ? readUInt32(value["modifiers"]) : std::nullopt;
    auto key = value.find("key");
    if (!keyCode || !modifiers || key == value.end() || !key->is_string()) return std::nullopt;
    // If an action occurs twice, the later pair replaces the earlier one.
    out[*action] = KeyShortcut{*keyCode, *modifiers, key->get<std::string>()};
  }
  return out;
}

Json PersonalizationStore::encodeFallbackInputs(const std::vector<PreferredDevice>& devices) {
  // An array keeps the devices in the caller's order, and decodeFallbackInputs() gives them back
  // in the same order.
  Json out = Json::array();
  for (const auto& d : devices) out.push_back(Json{{"uid", d.uid}, {"name", d.name}});
  return out;
}

// One item without a text "uid" and a text "name" refuses the whole list. Empty texts and repeated
// devices are kept as they are.
std::optional<std::vector<PreferredDevice>> PersonalizationStore::decodeFallbackInputs(const Json& json) {
  if (!json.is_array()) return std::nullopt;
  std::vector<PreferredDevice> out;
  for (const auto& item : json) {
    if (!item.is_object()) return std::nullopt;
    auto uid = item.find("uid");
    auto name = item.find("name");
    if (uid == item.end() || name == item.end() || !uid->is_string() || !name->is_string()) return std::nullopt;
    out.push_back(PreferredDevice{uid->get<std::string>(), name->get<std::string>()});
  }
  return out;
}

// ---- observation ----

int PersonalizationStore::addObserver(Observer observer) {
  // The number is the handle for removeObserver(). It keeps counting up, so a removed observer's
  // number is not given to the next one. The new observer is not called with the current values.
  int id = nextObserverId_++;
  observers_.emplace_back(id, std::move(observer));
  return id;
}

// An unknown or already removed number changes nothing.
void PersonalizationStore::removeObserver(int id) {
  std::erase_if(observers_, [id](const auto& entry) { return entry.first == id; });
}

void PersonalizationStore::notify(PersonalSetting field) {
  // Because the round runs over this copy, an observer removed during it is still called once more
  // if its turn had not come, and one added during it is first called for the next change.
  auto observers = observers_;  // an observer may remove itself
  for (const auto& [id, observer] : observers) observer(field);
}

void PersonalizationStore::report() {
  // The hook is optional and is not told which field changed.
  if (onChange) onChange();
}

// ---- writing ----

void PersonalizationStore::saveJSON(JsonFile& file, const Json& value) {
  // The file name is the key under which a failure is recorded. saveFailure() looks it up by the
  // constant from fileNameOf(), so the two must stay the same text. The caller gets no result; a
  // failure is found through saveFailure().
  const std::string part = file.path().filename().string();
  std::string error;
  int errorNumber = 0;
  // Keeps an unreadable file aside first.
  const bool ok = file.save(encodeJson(value, kFileFormat), &error, &errorNumber);
  // Tried again until it works: one line per failure, not per try.
  if (saving_.recordWrite(ok, error, errorNumber, part))
    appLog().error("%{public}s could not be saved: %{public}s", part, error);
}

// None has two meanings here: the field lives in the settings file, or its collection file has no
// recorded failure.
std::optional<std::string> PersonalizationStore::saveFailure(PersonalSetting field) const {
  const char* file = fileNameOf(field);
  if (!file) return std::nullopt;
  return saving_.failure(file);
}

void PersonalizationStore::reportSavesOn(MainQueue& queue, std::function<void()> changed) {
  saving_.reportOn(queue, std::move(changed));
}

// Writes the values as they are now, not those of the failed try. It calls writeValue() and not
// writeStep(), since the setting itself has not changed and neither hook nor observers should hear
// of it.
void PersonalizationStore::saveAgain() {
  // A new collection has to be added to this list as well as to fileNameOf(), or its failed writes
  // are not repeated here or in the destructor.
  for (PersonalSetting field : {PersonalSetting::styleLevels, PersonalSetting::dictionary, PersonalSetting::snippets,
                                PersonalSetting::categoryOptions, PersonalSetting::appCategories})
    if (saveFailure(field)) writeValue(field);
}

PersonalizationStore::~PersonalizationStore() {
  // The program ends with personal files not on disk: one more try.
  if (!saving_.failing()) return;
  // The failing parts are asked for after this try, so that files written successfully now do not
  // appear in the log.
  saveAgain();
  for (const std::string& part : saving_.failingParts())
    appLog().error("%{public}s not saved at the end: %{public}s", part, *saving_.failure(part));
}

void PersonalizationStore::setKey(const char* key, Json value) { defaults_.set(key, std::move(value)); }

// Writes the member's current value, so the member must be assigned before the call. It has no
// effect on hook or observers, which is what lets saveAgain() use it alone.
void PersonalizationStore::writeValue(PersonalSetting field) {
  auto setString = [&](const char* key, std::string_view value) { setKey(key, Json(std::string(value))); };
  auto setOptional = [&](const char* key, const std::optional<std::string>& value) {
    // None removes the key instead of storing null, so the next load() finds nothing there and
    // reads none again.
    if (value) setKey(key, Json(*value));
    else defaults_.remove(key);
  };
  auto setOptionalKey = [&](const char* key, std::optional<TriggerKey> value) {
    if (value) setString(key, toString(*value));
    else defaults_.remove(key);
  };
  // Null for the five collections; their cases below go to files and do not use it.
  const char* key = keyOf(field);
  switch (field) {
    case PersonalSetting::triggerKey: setString(key, toString(triggerKey_)); break;
    case PersonalSetting::handsFreeKey: setOptionalKey(key, handsFreeKey_); break;
    case PersonalSetting::commandKey: setOptionalKey(key, commandKey_); break;
    case PersonalSetting::tapStartsHandsFree: defaults_.set(key, tapStartsHandsFree_); break;
    case PersonalSetting::cleanupBackend: setString(key, toString(cleanupBackend_)); break;
    case PersonalSetting::language: setString(key, toString(language_)); break;
    case PersonalSetting::restoreClipboard: defaults_.set(key, restoreClipboard_); break;
    case PersonalSetting::clipboardWithoutTextField: defaults_.set(key, clipboardWithoutTextField_); break;
    case PersonalSetting::emailLayout: defaults_.set(key, emailLayout_); break;
    case PersonalSetting::playSounds: defaults_.set(key, playSounds_); break;
    case PersonalSetting::autoLearn: defaults_.set(key, autoLearn_); break;
    case PersonalSetting::autoLearnInCode: defaults_.set(key, autoLearnInCode_); break;
    case PersonalSetting::startSound: setString(key, toString(startSound_)); break;
    case PersonalSetting::inputDeviceUID: setOptional(key, inputDeviceUID_); break;
    case PersonalSetting::inputDeviceName: setOptional(key, inputDeviceName_); break;
    case PersonalSetting::fallbackInputs: setKey(key, encodeFallbackInputs(fallbackInputs_)); break;
    case PersonalSetting::lowerAudioWhileRecording: defaults_.set(key, lowerAudioWhileRecording_); break;
    case PersonalSetting::ignoreBackgroundVoices: defaults_.set(key, ignoreBackgroundVoices_); break;
    case PersonalSetting::outputDeviceUID: setOptional(key, outputDeviceUID_); break;
    case PersonalSetting::outputDeviceName: setOptional(key, outputDeviceName_); break;
    case PersonalSetting::shortcuts: setKey(key, encodeShortcuts(shortcuts_)); break;
    case PersonalSetting::terminalMode: defaults_.set(key, terminalMode_); break;
    case PersonalSetting::englishPrompts: {
      Json sorted = Json::array();
      for (const auto& kind : englishPrompts_) sorted.push_back(kind);  // a std::set iterates ascending
      setKey(key, sorted);
      break;
    }
    case PersonalSetting::styleLevels: {
      // Starts as an explicit object, so that an empty map is written as {}. A default-made value
      // would be null, which load() rejects as not an object. The category options below need the
      // same.
      Json out = Json::object();
      for (const auto& [category, level] : styleLevels_) out[category] = std::string(toString(level));
      saveJSON(stylesFile_, out);
      break;
    }
    case PersonalSetting::dictionary: saveJSON(dictionaryFile_, toJson(dictionary_)); break;
    case PersonalSetting::snippets: saveJSON(snippetsFile_, toJson(snippets_)); break;
    case PersonalSetting::categoryOptions: {
      Json out = Json::object();
      for (const auto& [category, options] : categoryOptions_) out[category] = toJson(options);
      saveJSON(categoryOptionsFile_, out);
      break;
    }
    case PersonalSetting::appCategories: saveJSON(appCategoriesFile_, Json(appCategories_)); break;
  }
}

// The order matters: the new value is written, then clashing extra keys are released, then the
// hook runs, so the hook already sees bindings without a clash.
void PersonalizationStore::writeStep(PersonalSetting field) {
  writeValue(field);
  if (field == PersonalSetting::triggerKey) {
    // A new dictation key takes over from an extra key bound to the same key.
    if (handsFreeKey_ == triggerKey_) setHandsFreeKey(std::nullopt);
    // The setter runs its full course here. If the command key is X and the dictation key becomes
    // X, the command key is cleared, written, reported and announced before the dictation key is
    // reported and announced. The nesting ends there, because the inner field is not triggerKey.
    // An extra key set later to the dictation key is not cleared; hotkeyBindings() settles that
    // case.
    if (commandKey_ == triggerKey_) setCommandKey(std::nullopt);
  }
  if (reportsChange(field)) report();
}

// Equal values skip the observers but nothing else: setting playSounds to true when it is already
// true still writes the file and runs the hook. The member is assigned before any callback, so
// observers read the new value.
template <class T>
void PersonalizationStore::assign(PersonalSetting field, T& slot, T value) {
  // Must come before the assignment, which overwrites the old value.
  bool changed = !(slot == value);
  slot = std::move(value);
  writeStep(field);
  if (changed) notify(field);
}

// The edit works on the member itself, so no old value is left to compare with, and observers are
// told even if the edit changed nothing. If the edit throws, whatever it has done so far stays in
// memory, but nothing is written or announced.
template <class T, class Edit>
void PersonalizationStore::editInPlace(PersonalSetting field, T& slot, const Edit& edit) {
  edit(slot);
  writeStep(field);
  notify(field);
}

// The setters from here on pair a field with its member and leave the rest to assign(). The pair
// must match: writeStep() writes the member that belongs to the field, not the slot that was
// passed in.
void PersonalizationStore::setTriggerKey(TriggerKey v) { assign(PersonalSetting::triggerKey, triggerKey_, v); }
// None unbinds the key and removes its entry from the settings file.
void PersonalizationStore::setHandsFreeKey(std::optional<TriggerKey> v) {
  assign(PersonalSetting::handsFreeKey, handsFreeKey_, v);
}
void PersonalizationStore::setCommandKey(std::optional<TriggerKey> v) {
  assign(PersonalSetting::commandKey, commandKey_, v);
}
void PersonalizationStore::setTapStartsHandsFree(bool v) {
  assign(PersonalSetting::tapStartsHandsFree, tapStartsHandsFree_, v);
}
// Fixes the choice: since assign() writes even an equal value, picking the back end that is
// already recommended stores it, and later starts no longer ask for the recommendation.
void PersonalizationStore::setCleanupBackend(CleanupBackend v) {
  assign(PersonalSetting::cleanupBackend, cleanupBackend_, v);
}
void PersonalizationStore::setLanguage(RecognitionLanguage v) { assign(PersonalSetting::language, language_, v); }
void PersonalizationStore::setRestoreClipboard(bool v) {
  assign(PersonalSetting::restoreClipboard, restoreClipboard_, v);
}
void PersonalizationStore::setClipboardWithoutTextField(bool v) {
  assign(PersonalSetting::clipboardWithoutTextField, clipboardWithoutTextField_, v);
}
void PersonalizationStore::setEmailLayout(bool v) { assign(PersonalSetting::emailLayout, emailLayout_, v); }
void PersonalizationStore::setPlaySounds(bool v) { assign(PersonalSetting::playSounds, playSounds_, v); }
void PersonalizationStore::setAutoLearn(bool v) { assign(PersonalSetting::autoLearn, autoLearn_, v); }
void PersonalizationStore::setAutoLearnInCode(bool v) { assign(PersonalSetting::autoLearnInCode, autoLearnInCode_, v); }
void PersonalizationStore::setStartSound(StartSound v) { assign(PersonalSetting::startSound, startSound_, v); }
// The UID and the name of a device are separate fields. An observer called by one setter still
// sees the other with its old value until that one is set too.
void PersonalizationStore::setInputDeviceUID(std::optional<std::string> v) {
  assign(PersonalSetting::inputDeviceUID, inputDeviceUID_, std::move(v));
}
void PersonalizationStore::setInputDeviceName(std::optional<std::string> v) {
  assign(PersonalSetting::inputDeviceName, inputDeviceName_, std::move(v));
}
void PersonalizationStore::setFallbackInputs(std::vector<PreferredDevice> v) {
  assign(PersonalSetting::fallbackInputs, fallbackInputs_, std::move(v));
}
void PersonalizationStore::setLowerAudioWhileRecording(bool v) {
  assign(PersonalSetting::lowerAudioWhileRecording, lowerAudioWhileRecording_, v);
}
void PersonalizationStore::setIgnoreBackgroundVoices(bool v) {
  assign(PersonalSetting::ignoreBackgroundVoices, ignoreBackgroundVoices_, v);
}
void PersonalizationStore::setOutputDeviceUID(std::optional<std::string> v) {
  assign(PersonalSetting::outputDeviceUID, outputDeviceUID_, std::move(v));
}
void PersonalizationStore::setOutputDeviceName(std::optional<std::string> v) {
  assign(PersonalSetting::outputDeviceName, outputDeviceName_, std::move(v));
}
// Observers are told of new shortcuts, but the change hook is not, as reportsChange() leaves them
// out.
void PersonalizationStore::setShortcuts(ShortcutMap v) { assign(PersonalSetting::shortcuts, shortcuts_, std::move(v)); }
// Replaces the whole map: categories missing from v lose their stored level and go back to the
// default in styleLevel(). To change one entry, use editStyleLevels().
void PersonalizationStore::setStyleLevels(StyleLevels v) {
  assign(PersonalSetting::styleLevels, styleLevels_, std::move(v));
}
void PersonalizationStore::setDictionary(std::vector<DictionaryEntry> v) {
  assign(PersonalSetting::dictionary, dictionary_, std::move(v));
}
void PersonalizationStore::setSnippets(std::vector<Snippet> v) {
  assign(PersonalSetting::snippets, snippets_, std::move(v));
}
void PersonalizationStore::setTerminalMode(bool v) { assign(PersonalSetting::terminalMode, terminalMode_, v); }
void PersonalizationStore::setEnglishPrompts(std::set<std::string> v) {
  assign(PersonalSetting::englishPrompts, englishPrompts_, std::move(v));
}
void PersonalizationStore::setAppCategories(AppCategories v) {
  assign(PersonalSetting::appCategories, appCategories_, std::move(v));
}
void PersonalizationStore::setCategoryOptions(CategoryOptionsMap v) {
  assign(PersonalSetting::categoryOptions, categoryOptions_, std::move(v));
}

// The edit functions spare the caller a copy of the collection. One call makes one write and one
// notification, so several changes are best put into a single edit.
void PersonalizationStore::editFallbackInputs(const std::function<void(std::vector<PreferredDevice>&)>& edit) {
  editInPlace(PersonalSetting::fallbackInputs, fallbackInputs_, edit);
}
void PersonalizationStore::editShortcuts(const std::function<void(ShortcutMap&)>& edit) {
  editInPlace(PersonalSetting::shortcuts, shortcuts_, edit);
}
void PersonalizationStore::editStyleLevels(const std::function<void(StyleLevels&)>& edit) {
  editInPlace(PersonalSetting::styleLevels, styleLevels_, edit);
}
void PersonalizationStore::editDictionary(const std::function<void(std::vector<DictionaryEntry>&)>& edit) {
  editInPlace(PersonalSetting::dictionary, dictionary_, edit);
}
void PersonalizationStore::editSnippets(const std::function<void(std::vector<Snippet>&)>& edit) {
  editInPlace(PersonalSetting::snippets, snippets_, edit);
}
// The member is a set, so adding a name that is already there changes nothing, though the list is
// still written and announced.
void PersonalizationStore::editEnglishPrompts(const std::function<void(std::set<std::string>&)>& edit) {
  editInPlace(PersonalSetting::englishPrompts, englishPrompts_, edit);
}
void PersonalizationStore::editAppCategories(const std::function<void(AppCategories&)>& edit) {
  editInPlace(PersonalSetting::appCategories, appCategories_, edit);
}
void PersonalizationStore::editCategoryOptions(const std::function<void(CategoryOptionsMap&)>& edit) {
  editInPlace(PersonalSetting::categoryOptions, categoryOptions_, edit);
}

// ---- derived values ----

std::map<TriggerKey, KeyRole> PersonalizationStore::hotkeyBindings() const {
  // One role per key, handed out by rank: dictation first, then hands-free, then command. An extra
  // key that is already taken is left out, and left Control is refused as an extra key but not as
  // the dictation key. With dictation on fn, hands-free on left Control and command on fn, the
  // result holds fn for dictation alone.
  std::map<TriggerKey, KeyRole> bindings{{triggerKey_, KeyRole::dictation}};
  auto addExtra = [&](std::optional<TriggerKey> key, KeyRole role) {
    if (key && *key != TriggerKey::leftControl && !bindings.contains(*key)) bindings[*key] = role;
  };
  // Hands-free goes first, so it keeps a key that the command role shares with it.
  addExtra(handsFreeKey_, KeyRole::handsFree);
  addExtra(commandKey_, KeyRole::command);
  return bindings;
}

// The user's own level comes first, then the default function. That default is not stored, so a
// category without an entry follows the function whenever it is asked.
StyleLevel PersonalizationStore::styleLevel(std::string_view category) const {
  if (auto it = styleLevels_.find(std::string(category)); it != styleLevels_.end()) return it->second;
  return dependencies_.defaultStyleLevel(category);
}

// Keeps the order of the dictionary and any repeated terms; entries with an empty term are left
// out, so the result can be shorter than the dictionary.
std::vector<std::string> PersonalizationStore::dictionaryTerms() const {
  std::vector<std::string> terms;
  terms.reserve(dictionary_.size());
  for (const auto& entry : dictionary_)
    if (!entry.term.empty()) terms.push_back(entry.term);
  return terms;
}

}  // namespace talvenor
