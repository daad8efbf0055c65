#pragma once
// The single owner of the user's personal settings: switches and small values
// in the settings file, and the five personal collections (style levels,
// dictionary, snippets, category options, application categories) in JSON
// files of the data folder. Main thread only.
//
// Every setter writes its key or file, also when the value is unchanged, and
// then calls `onChange` (except for the audio-device keys and "shortcuts");
// observers hear of a field only when an assignment really changed it, or on
// every in-place edit. A collection whose file cannot be written stays in
// memory as it is, says why (saveFailure) and is written again on
// saveAgain and at the store's end.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json_io.h"
#include "core/base/main_queue.h"
#include "core/base/save_outcome.h"
#include "core/base/settings_file.h"
#include "core/types/category_options.h"
#include "core/types/settings_types.h"
#include "core/types/vocabulary.h"

namespace talvenor {

// The observed fields of the store, in the store's field order.
enum class PersonalSetting {
  triggerKey,
  handsFreeKey,
  commandKey,
  tapStartsHandsFree,
  cleanupBackend,
  language,
  restoreClipboard,
  clipboardWithoutTextField,
  emailLayout,
  playSounds,
  autoLearn,
  autoLearnInCode,
  startSound,
  inputDeviceUID,
  inputDeviceName,
  fallbackInputs,
  lowerAudioWhileRecording,
  ignoreBackgroundVoices,
  outputDeviceUID,
  outputDeviceName,
  shortcuts,
  styleLevels,
  dictionary,
  snippets,
  terminalMode,
  englishPrompts,
  appCategories,
  categoryOptions,
};

using ShortcutMap = std::map<ShortcutAction, KeyShortcut>;
using StyleLevels = std::map<std::string, StyleLevel>;
using CategoryOptionsMap = std::map<std::string, CategoryOptions>;
using AppCategories = std::map<std::string, std::string>;

class PersonalizationStore {
 public:
  struct Dependencies {
    // The style catalogue's level for a category without a user choice;
    // `casual` for every category when not given.
    std::function<StyleLevel(std::string_view category)> defaultStyleLevel;
    // The back end while none is stored; the memory-based recommendation
    // when not given. Asked only when "cleanupBackend" holds no back end.
    std::function<CleanupBackend()> recommendedBackend;
  };

  // Reads every key and file; never fails and writes nothing.
  PersonalizationStore(SettingsFile& defaults, std::filesystem::path directory, Dependencies dependencies = {});
  // Tries once more to write the collections whose last write failed.
  ~PersonalizationStore();
  PersonalizationStore(const PersonalizationStore&) = delete;
  PersonalizationStore& operator=(const PersonalizationStore&) = delete;

  // The data folder ($XDG_DATA_HOME/Talvenor), created on first use.
  static std::filesystem::path defaultDirectory();

  static constexpr const char* kStylesFile = "styles.json";
  static constexpr const char* kDictionaryFile = "dictionary.json";
  static constexpr const char* kSnippetsFile = "snippets.json";
  static constexpr const char* kCategoryOptionsFile = "category-options.json";
  static constexpr const char* kAppCategoriesFile = "app-categories.json";

  // The change hook: called after every reported change has been written.
  std::function<void()> onChange;

  // Observers hear which field changed, after it was stored and written.
  using Observer = std::function<void(PersonalSetting)>;
  int addObserver(Observer observer);
  void removeObserver(int id);

  // Readers.
  TriggerKey triggerKey() const { return triggerKey_; }
  std::optional<TriggerKey> handsFreeKey() const { return handsFreeKey_; }
  std::optional<TriggerKey> commandKey() const { return commandKey_; }
  bool tapStartsHandsFree() const { return tapStartsHandsFree_; }
  CleanupBackend cleanupBackend() const { return cleanupBackend_; }
  RecognitionLanguage language() const { return language_; }
  bool restoreClipboard() const { return restoreClipboard_; }
  bool clipboardWithoutTextField() const { return clipboardWithoutTextField_; }
  bool emailLayout() const { return emailLayout_; }
  bool playSounds() const { return playSounds_; }
  bool autoLearn() const { return autoLearn_; }
  bool autoLearnInCode() const { return autoLearnInCode_; }
  StartSound startSound() const { return startSound_; }
  const std::optional<std::string>& inputDeviceUID() const { return inputDeviceUID_; }
  const std::optional<std::string>& inputDeviceName() const { return inputDeviceName_; }
  const std::vector<PreferredDevice>& fallbackInputs() const { return fallbackInputs_; }
  bool lowerAudioWhileRecording() const { return lowerAudioWhileRecording_; }
  bool ignoreBackgroundVoices() const { return ignoreBackgroundVoices_; }
  const std::optional<std::string>& outputDeviceUID() const { return outputDeviceUID_; }
  const std::optional<std::string>& outputDeviceName() const { return outputDeviceName_; }
  const ShortcutMap& shortcuts() const { return shortcuts_; }
  const StyleLevels& styleLevels() const { return styleLevels_; }
  const std::vector<DictionaryEntry>& dictionary() const { return dictionary_; }
  const std::vector<Snippet>& snippets() const { return snippets_; }
  // Their files could not be read at start and have not been replaced yet.
  bool dictionaryUnreadable() const { return dictionaryFile_.needsKeepAside(); }
  bool snippetsUnreadable() const { return snippetsFile_.needsKeepAside(); }
  bool terminalMode() const { return terminalMode_; }
  const std::set<std::string>& englishPrompts() const { return englishPrompts_; }
  const AppCategories& appCategories() const { return appCategories_; }
  const CategoryOptionsMap& categoryOptions() const { return categoryOptions_; }

  SettingsFile& defaults() const { return defaults_; }
  const std::filesystem::path& directory() const { return directory_; }

  // Setters: store, write, report.
  void setTriggerKey(TriggerKey value);  // clears an equal hands-free or command key first
  void setHandsFreeKey(std::optional<TriggerKey> value);
  void setCommandKey(std::optional<TriggerKey> value);
  void setTapStartsHandsFree(bool value);
  void setCleanupBackend(CleanupBackend value);
  void setLanguage(RecognitionLanguage value);
  void setRestoreClipboard(bool value);
  void setClipboardWithoutTextField(bool value);
  void setEmailLayout(bool value);
  void setPlaySounds(bool value);
  void setAutoLearn(bool value);
  void setAutoLearnInCode(bool value);
  void setStartSound(StartSound value);
  void setInputDeviceUID(std::optional<std::string> value);
  void setInputDeviceName(std::optional<std::string> value);
  void setFallbackInputs(std::vector<PreferredDevice> value);
  void setLowerAudioWhileRecording(bool value);
  void setIgnoreBackgroundVoices(bool value);
  void setOutputDeviceUID(std::optional<std::string> value);
  void setOutputDeviceName(std::optional<std::string> value);
  void setShortcuts(ShortcutMap value);
  void setStyleLevels(StyleLevels value);
  void setDictionary(std::vector<DictionaryEntry> value);
  void setSnippets(std::vector<Snippet> value);
  void setTerminalMode(bool value);
  void setEnglishPrompts(std::set<std::string> value);
  void setAppCategories(AppCategories value);
  void setCategoryOptions(CategoryOptionsMap value);

  // In-place changes: the edit runs on the stored value, which is then
  // written and reported; observers always hear of it.
  void editFallbackInputs(const std::function<void(std::vector<PreferredDevice>&)>& edit);
  void editShortcuts(const std::function<void(ShortcutMap&)>& edit);
  void editStyleLevels(const std::function<void(StyleLevels&)>& edit);
  void editDictionary(const std::function<void(std::vector<DictionaryEntry>&)>& edit);
  void editSnippets(const std::function<void(std::vector<Snippet>&)>& edit);
  void editEnglishPrompts(const std::function<void(std::set<std::string>&)>& edit);
  void editAppCategories(const std::function<void(AppCategories&)>& edit);
  void editCategoryOptions(const std::function<void(CategoryOptionsMap&)>& edit);

  // The keys the trigger-key monitor watches: the dictation key wins over the
  // extra keys, the hands-free key over the command key; `leftControl` is
  // never an extra key.
  std::map<TriggerKey, KeyRole> hotkeyBindings() const;
  // The user's level for the category, else the catalogue's default.
  StyleLevel styleLevel(std::string_view category) const;
  // The terms of the dictionary in order, without empty ones.
  std::vector<std::string> dictionaryTerms() const;

  // Why the newest state of a collection (styleLevels, dictionary, snippets,
  // categoryOptions, appCategories) is not in its file ("the disk is full");
  // none while the file holds it, and none for the values of the settings
  // file (those are the settings file's own).
  std::optional<std::string> saveFailure(PersonalSetting field) const;
  // The cause for any collection.
  std::optional<std::string> saveFailure() const { return saving_.failure(); }
  // `changed` runs on this queue when a collection's outcome changed.
  void reportSavesOn(MainQueue& queue, std::function<void()> changed);
  // Writes again the collections whose last write failed; nothing otherwise.
  void saveAgain();

  // The JSON forms of the values kept in the settings file.
  static Json encodeShortcuts(const ShortcutMap& shortcuts);
  static std::optional<ShortcutMap> decodeShortcuts(const Json& json);
  static Json encodeFallbackInputs(const std::vector<PreferredDevice>& devices);
  static std::optional<std::vector<PreferredDevice>> decodeFallbackInputs(const Json& json);

 private:
  template <class T>
  void assign(PersonalSetting field, T& slot, T value);
  template <class T, class Edit>
  void editInPlace(PersonalSetting field, T& slot, const Edit& edit);
  void writeStep(PersonalSetting field);
  void writeValue(PersonalSetting field);
  void setKey(const char* key, Json value);
  void notify(PersonalSetting field);
  void report();

  void load();
  void saveJSON(JsonFile& file, const Json& value);
  std::optional<Json> loadFile(JsonFile& file);

  SettingsFile& defaults_;
  std::filesystem::path directory_;
  Dependencies dependencies_;
  JsonFile stylesFile_;
  JsonFile dictionaryFile_;
  JsonFile snippetsFile_;
  JsonFile categoryOptionsFile_;
  JsonFile appCategoriesFile_;
  // Parts named by file name.
  SaveOutcome saving_;

  int nextObserverId_ = 1;
  std::vector<std::pair<int, Observer>> observers_;

  TriggerKey triggerKey_ = TriggerKey::fn;
  std::optional<TriggerKey> handsFreeKey_;
  std::optional<TriggerKey> commandKey_;
  bool tapStartsHandsFree_ = false;
  CleanupBackend cleanupBackend_ = CleanupBackend::mlx;
  RecognitionLanguage language_ = RecognitionLanguage::automatic;
  bool restoreClipboard_ = true;
  bool clipboardWithoutTextField_ = true;
  bool emailLayout_ = true;
  bool playSounds_ = true;
  bool autoLearn_ = true;
  bool autoLearnInCode_ = false;
  StartSound startSound_ = StartSound::chime;
  std::optional<std::string> inputDeviceUID_;
  std::optional<std::string> inputDeviceName_;
  std::vector<PreferredDevice> fallbackInputs_;
  bool lowerAudioWhileRecording_ = true;
  bool ignoreBackgroundVoices_ = true;
  std::optional<std::string> outputDeviceUID_;
  std::optional<std::string> outputDeviceName_;
  ShortcutMap shortcuts_;
  StyleLevels styleLevels_;
  std::vector<DictionaryEntry> dictionary_;
  std::vector<Snippet> snippets_;
  bool terminalMode_ = true;
  std::set<std::string> englishPrompts_;
  AppCategories appCategories_;
  CategoryOptionsMap categoryOptions_;
};

}  // namespace talvenor
