/*
 * Checks the store for the user's settings, which keeps small values as keys in a settings file
 * and larger lists as JSON files in a data folder. The fixture opens both in a temporary folder,
 * counts calls of the change hook and records the field named in each observer call. A test writes
 * files or calls setters, then looks at memory, disk and those two records; opening again stands
 * for a new launch. Hook and observers follow different rules: a setter calls the hook for
 * reported fields even when the value is equal, but tells observers only of a different value.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/settings/personalization_store.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

namespace fs = std::filesystem;
using testing::LogCapture;
using testing::TempDir;
using testing::readFile;
using testing::writeFile;

// Both ids are in upper case, the form the store writes, so they can be compared directly with
// stored text.
const char* kIdA = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
const char* kIdB = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";

// Settings file and data folder sit side by side under root_. Neither is created in advance, so a
// test can tell whether the store made them.
class StoreTest : public ::testing::Test {
 protected:
  fs::path settingsPath() const { return root_ / "settings.json"; }
  fs::path dataDir() const { return root_ / "data"; }
  fs::path dataFile(const char* name) const { return dataDir() / name; }

  // Opens the settings file and the store afresh, as a launch does.
  PersonalizationStore& open(std::int64_t memoryGigabytes = 16) {
    // The old store was built on the old settings file, so it goes first. References returned by
    // earlier calls of open() are invalid from here on.
    store_.reset();
    defaults_ = std::make_unique<SettingsFile>(settingsPath());
    PersonalizationStore::Dependencies deps;
    // Passed in so that the results do not depend on the memory of the machine running the tests.
    // The size is captured by value because the function outlives this call.
    deps.recommendedBackend = [memoryGigabytes] {
      return memoryGigabytes < 12 ? CleanupBackend::mlxSmall : CleanupBackend::mlx;
    };
    deps.defaultStyleLevel = [](std::string_view category) {
      return category == "email" ? StyleLevel::formal : StyleLevel::casual;
    };
    store_ = std::make_unique<PersonalizationStore>(*defaults_, dataDir(), deps);
    // Hook and observer are attached after construction, so nothing that happens during loading is
    // counted. The counters are not reset here; a test that opens more than once has to clear them
    // itself.
    store_->onChange = [this] { ++hooks_; };
    store_->addObserver([this](PersonalSetting field) { heard_.push_back(field); });
    return *store_;
  }

  void writeSettings(const std::string& json) { writeFile(settingsPath(), json); }

  // Declared first because root_ is initialised from it, and destroyed last, so the folder is
  // still there while the store and the settings file go away.
  TempDir dir_;
  // Not constant: one test moves it to a new subfolder for each of its cases.
  fs::path root_ = dir_.path();
  std::unique_ptr<SettingsFile> defaults_;
  // Declared after defaults_, so it is destroyed before the settings file it was built on.
  std::unique_ptr<PersonalizationStore> store_;
  int hooks_ = 0;
  std::vector<PersonalSetting> heard_;
};

// The back end is a parameter because it is the one default here that depends on the memory size.
void expectDefaults(const PersonalizationStore& s, CleanupBackend backend) {
  EXPECT_EQ(s.triggerKey(), TriggerKey::fn);
  EXPECT_EQ(s.handsFreeKey(), std::nullopt);
  EXPECT_EQ(s.commandKey(), std::nullopt);
  EXPECT_FALSE(s.tapStartsHandsFree());
  EXPECT_EQ(s.cleanupBackend(), backend);
  EXPECT_EQ(s.language(), RecognitionLanguage::automatic);
  EXPECT_TRUE(s.restoreClipboard());
  EXPECT_TRUE(s.clipboardWithoutTextField());
  EXPECT_TRUE(s.emailLayout());
  EXPECT_TRUE(s.playSounds());
  EXPECT_TRUE(s.autoLearn());
  EXPECT_FALSE(s.autoLearnInCode());
  EXPECT_EQ(s.startSound(), StartSound::chime);
  EXPECT_EQ(s.inputDeviceUID(), std::nullopt);
  EXPECT_EQ(s.inputDeviceName(), std::nullopt);
  EXPECT_TRUE(s.fallbackInputs().empty());
  EXPECT_TRUE(s.lowerAudioWhileRecording());
  EXPECT_TRUE(s.ignoreBackgroundVoices());
  EXPECT_EQ(s.outputDeviceUID(), std::nullopt);
  EXPECT_EQ(s.outputDeviceName(), std::nullopt);
  EXPECT_TRUE(s.shortcuts().empty());
  EXPECT_TRUE(s.styleLevels().empty());
  EXPECT_TRUE(s.dictionary().empty());
  EXPECT_TRUE(s.snippets().empty());
  EXPECT_TRUE(s.terminalMode());
  EXPECT_TRUE(s.englishPrompts().empty());
  EXPECT_TRUE(s.appCategories().empty());
  EXPECT_TRUE(s.categoryOptions().empty());
}

TEST_F(StoreTest, FirstLaunchTakesEveryDefaultAndWritesNothing) {
  expectDefaults(open(8), CleanupBackend::mlxSmall);
  expectDefaults(open(12), CleanupBackend::mlx);
  expectDefaults(open(11), CleanupBackend::mlxSmall);
  // Taking defaults must not write them. The back end above changes from launch to launch with the
  // memory size; a stored default would have pinned the first one.
  EXPECT_FALSE(fs::exists(settingsPath()));
  EXPECT_FALSE(fs::exists(dataDir()));
  EXPECT_EQ(hooks_, 0);
}

TEST_F(StoreTest, WronglyTypedOrUnknownValuesGiveTheDefaults) {
  // Values have to match in type and spelling: "RightCommand" is not "rightCommand", and 0 is not
  // false. Several would flip the default if they were converted loosely, such as "yes" where the
  // default is false and 0 where it is true.
  writeSettings(R"({
    "triggerKey": "capsLock", "handsFreeKey": 3, "tapStartsHandsFree": "yes", "commandKey": "RightCommand",
    "cleanupBackend": "gpt", "language": "fr", "restoreClipboard": "false", "clipboardWithoutTextField": 0,
    "emailLayout": null, "playSounds": [], "autoLearn": {}, "autoLearnInCode": "true", "startSound": "gong",
    "inputDeviceUID": 7, "inputDeviceName": false, "fallbackInputs": [{"uid": "x"}],
    "lowerAudioWhileRecording": "no", "ignoreBackgroundVoices": 1, "outputDeviceUID": [], "outputDeviceName": {},
    "shortcuts": ["quickHistory"], "terminalMode": "off", "englishPrompts": ["editor", 2]
  })");
  // One bad element costs the whole list: "editor" is not kept from ["editor", 2], and a fallback
  // device without a name leaves no devices.
  expectDefaults(open(8), CleanupBackend::mlxSmall);
  writeSettings(R"({"triggerKey": 1, "startSound": 0, "language": true, "cleanupBackend": ["mlx"],
                    "fallbackInputs": "not json", "shortcuts": {"quickHistory": {}}, "englishPrompts": "editor"})");
  expectDefaults(open(16), CleanupBackend::mlx);
}

TEST_F(StoreTest, StoredValuesAreReadBack) {
  // Each value differs from its default, so a field that was not read cannot pass by chance.
  writeSettings(R"({
    "triggerKey": "rightCommand", "handsFreeKey": "rightOption", "tapStartsHandsFree": true, "commandKey": "fn",
    "cleanupBackend": "off", "language": "de", "restoreClipboard": false, "clipboardWithoutTextField": false,
    "emailLayout": false, "playSounds": false, "autoLearn": false, "autoLearnInCode": true, "startSound": "tink",
    "inputDeviceUID": "alsa_input.usb", "inputDeviceName": "USB Mic",
    "fallbackInputs": [{"uid": "a", "name": "A"}, {"uid": "b", "name": "B"}],
    "lowerAudioWhileRecording": false, "ignoreBackgroundVoices": false,
    "outputDeviceUID": "alsa_output.hdmi", "outputDeviceName": "HDMI",
    "shortcuts": ["pasteLast", {"keyCode": 9, "modifiers": 4352, "key": "V"}],
    "terminalMode": false, "englishPrompts": ["terminal", "editor"]
  })");
  auto& s = open(8);
  EXPECT_EQ(s.triggerKey(), TriggerKey::rightCommand);
  EXPECT_EQ(s.handsFreeKey(), TriggerKey::rightOption);
  EXPECT_EQ(s.commandKey(), TriggerKey::fn);
  EXPECT_TRUE(s.tapStartsHandsFree());
  EXPECT_EQ(s.cleanupBackend(), CleanupBackend::off);
  EXPECT_EQ(s.language(), RecognitionLanguage::de);
  EXPECT_FALSE(s.restoreClipboard());
  EXPECT_FALSE(s.clipboardWithoutTextField());
  EXPECT_FALSE(s.emailLayout());
  EXPECT_FALSE(s.playSounds());
  EXPECT_FALSE(s.autoLearn());
  EXPECT_TRUE(s.autoLearnInCode());
  EXPECT_EQ(s.startSound(), StartSound::tink);
  EXPECT_EQ(s.inputDeviceUID(), "alsa_input.usb");
  EXPECT_EQ(s.inputDeviceName(), "USB Mic");
  EXPECT_EQ(s.fallbackInputs(), (std::vector<PreferredDevice>{{"a", "A"}, {"b", "B"}}));
  EXPECT_FALSE(s.lowerAudioWhileRecording());
  EXPECT_FALSE(s.ignoreBackgroundVoices());
  EXPECT_EQ(s.outputDeviceUID(), "alsa_output.hdmi");
  EXPECT_EQ(s.outputDeviceName(), "HDMI");
  EXPECT_EQ(s.shortcuts(), (ShortcutMap{{ShortcutAction::pasteLast, {9, 4352, "V"}}}));
  EXPECT_FALSE(s.terminalMode());
  // The file lists "terminal" first. The set sorts its members, so the stored order does not
  // matter and is not kept.
  EXPECT_EQ(s.englishPrompts(), (std::set<std::string>{"editor", "terminal"}));
}

// One row per setter: a value different from the default, the stored JSON,
// and whether the change hook hears of it.
struct SetterCase {
  const char* key;
  std::function<void(PersonalizationStore&)> set;
  Json stored;  // null: the key is removed
  // Concerns onChange only. Observers hear of the field in either case.
  bool reported;
};

std::vector<SetterCase> setterCases() {
  using S = PersonalizationStore;
  // Each row runs on a store without stored values. Both extra keys are therefore unset when the
  // triggerKey row sets rightOption, so nothing is cleared and one report is the right count. A
  // new setter needs a row here to be covered.
  return {
      {"triggerKey", [](S& s) { s.setTriggerKey(TriggerKey::rightOption); }, "rightOption", true},
      {"handsFreeKey", [](S& s) { s.setHandsFreeKey(TriggerKey::rightCommand); }, "rightCommand", true},
      {"commandKey", [](S& s) { s.setCommandKey(TriggerKey::rightOption); }, "rightOption", true},
      {"tapStartsHandsFree", [](S& s) { s.setTapStartsHandsFree(true); }, true, true},
      {"cleanupBackend", [](S& s) { s.setCleanupBackend(CleanupBackend::appleIntelligence); }, "appleIntelligence", true},
      {"language", [](S& s) { s.setLanguage(RecognitionLanguage::en); }, "en", true},
      {"restoreClipboard", [](S& s) { s.setRestoreClipboard(false); }, false, true},
      {"clipboardWithoutTextField", [](S& s) { s.setClipboardWithoutTextField(false); }, false, true},
      {"emailLayout", [](S& s) { s.setEmailLayout(false); }, false, true},
      {"playSounds", [](S& s) { s.setPlaySounds(false); }, false, true},
      {"autoLearn", [](S& s) { s.setAutoLearn(false); }, false, true},
      {"autoLearnInCode", [](S& s) { s.setAutoLearnInCode(true); }, true, true},
      {"startSound", [](S& s) { s.setStartSound(StartSound::none); }, "none", true},
      {"terminalMode", [](S& s) { s.setTerminalMode(false); }, false, true},
      {"englishPrompts", [](S& s) { s.setEnglishPrompts({"terminal", "editor"}); }, Json::array({"editor", "terminal"}), true},
      {"inputDeviceUID", [](S& s) { s.setInputDeviceUID("mic-1"); }, "mic-1", false},
      {"inputDeviceName", [](S& s) { s.setInputDeviceName("Mic"); }, "Mic", false},
      {"fallbackInputs", [](S& s) { s.setFallbackInputs({{"u/1", "Headset"}}); },
       Json::array({Json{{"uid", "u/1"}, {"name", "Headset"}}}), false},
      {"lowerAudioWhileRecording", [](S& s) { s.setLowerAudioWhileRecording(false); }, false, false},
      {"ignoreBackgroundVoices", [](S& s) { s.setIgnoreBackgroundVoices(false); }, false, false},
      {"outputDeviceUID", [](S& s) { s.setOutputDeviceUID("out-1"); }, "out-1", false},
      {"outputDeviceName", [](S& s) { s.setOutputDeviceName("Speakers"); }, "Speakers", false},
      {"shortcuts",
       [](S& s) { s.setShortcuts({{ShortcutAction::quickAdd, {0, KeyShortcut::kCommand | KeyShortcut::kShift, "A"}}}); },
       Json::array({"quickAdd", Json{{"keyCode", 0}, {"modifiers", 0x300}, {"key", "A"}}}), false},
  };
}

TEST_F(StoreTest, EverySetterWritesReportsAndNotifiesOnlyRealChanges) {
  for (const auto& c : setterCases()) {
    SCOPED_TRACE(c.key);
    // Without this the values of the previous row would still be in the file, and the next launch
    // would not start from defaults.
    std::filesystem::remove(settingsPath());
    auto& s = open(16);
    // The counters belong to the fixture and still hold the numbers of the previous row.
    hooks_ = 0;
    heard_.clear();
    c.set(s);
    EXPECT_EQ(defaults_->readJson(c.key), c.stored);
    // A second SettingsFile reads the file itself, so a value held only in the memory of defaults_
    // would not pass.
    EXPECT_EQ(SettingsFile(settingsPath()).readJson(c.key), c.stored) << "written to disk at once";
    EXPECT_EQ(hooks_, c.reported ? 1 : 0);
    EXPECT_EQ(heard_.size(), 1u);

    // The same value again: written again and reported, but nobody is notified.
    defaults_->remove(c.key);
    // The key was just removed behind the store's back, so finding it again proves that an equal
    // value is written too.
    c.set(s);
    EXPECT_EQ(defaults_->readJson(c.key), c.stored);
    EXPECT_EQ(hooks_, c.reported ? 2 : 0);
    EXPECT_EQ(heard_.size(), 1u);

    // And the value survives a new launch.
    open(16);
    // defaults_ is a new object after open(), so this value comes from the file, and loading has
    // not dropped or changed it.
    EXPECT_EQ(defaults_->readJson(c.key), c.stored);
  }
}

TEST_F(StoreTest, OptionalValuesSetToNoneRemoveTheirKeys) {
  auto& s = open();
  s.setHandsFreeKey(TriggerKey::rightOption);
  s.setInputDeviceUID("mic");
  s.setHandsFreeKey(std::nullopt);
  s.setInputDeviceUID(std::nullopt);
  // None is stored as a missing key, not as a null value.
  EXPECT_FALSE(defaults_->contains("handsFreeKey"));
  EXPECT_FALSE(defaults_->contains("inputDeviceUID"));
  EXPECT_EQ(hooks_, 2);  // the device key is not reported
  // Two fields, each set and then cleared, make four real changes for observers. The hook heard
  // just the two of handsFreeKey.
  EXPECT_EQ(heard_.size(), 4u);
}

TEST_F(StoreTest, ANewDictationKeyClearsEqualExtraKeysFirst) {
  auto& s = open();
  s.setHandsFreeKey(TriggerKey::rightOption);
  s.setCommandKey(TriggerKey::rightCommand);
  hooks_ = 0;
  heard_.clear();
  // The hands-free key already uses rightOption, so it gives way. The command key is a different
  // one and stays.
  s.setTriggerKey(TriggerKey::rightOption);
  EXPECT_EQ(s.handsFreeKey(), std::nullopt);
  EXPECT_FALSE(defaults_->contains("handsFreeKey"));
  EXPECT_EQ(s.commandKey(), TriggerKey::rightCommand);
  EXPECT_EQ(defaults_->readString("triggerKey").value, "rightOption");
  // One report for the cleared hands-free key and one for the new dictation key; the untouched
  // command key adds none.
  EXPECT_EQ(hooks_, 2);
  EXPECT_EQ(heard_, (std::vector{PersonalSetting::handsFreeKey, PersonalSetting::triggerKey}));
}

TEST_F(StoreTest, ClearingBothExtraKeysReportsThreeTimesInOrder) {
  auto& s = open();
  s.setHandsFreeKey(TriggerKey::rightCommand);
  // The two extra keys may be equal to each other: setting the command key does not clear the
  // hands-free key. Only a new dictation key does that, which gives this test two keys to clear.
  s.setCommandKey(TriggerKey::rightCommand);
  // Each report sees what has been cleared by then.
  std::vector<std::string> reports;
  // This replaces the counting hook of the fixture, so hooks_ stands still from here.
  s.onChange = [&] {
    reports.push_back(std::string(s.handsFreeKey() ? "h" : "-") + (s.commandKey() ? "c" : "-") +
                      std::string(toString(s.triggerKey())));
  };
  s.setTriggerKey(TriggerKey::rightCommand);
  // Read "-crightCommand" as hands-free cleared, command key still set, dictation key
  // rightCommand. The dictation key thus has its new value in the first report already, although
  // its own report comes last. The hook has to cope with this in-between state.
  EXPECT_EQ(reports, (std::vector<std::string>{"-crightCommand", "--rightCommand", "--rightCommand"}));
  EXPECT_FALSE(defaults_->contains("commandKey"));
}

TEST_F(StoreTest, HotkeyBindingsResolveOverlaps) {
  using B = std::map<TriggerKey, KeyRole>;
  // Dictation wins over hands-free, and hands-free over command: with rightCommand stored for both
  // extra keys it becomes handsFree. leftControl counts as the dictation key only; as an extra key
  // it is dropped without affecting the others, as the third row shows.
  struct Case {
    TriggerKey trigger;
    std::optional<TriggerKey> handsFree, command;
    B expected;
  } cases[] = {
      {TriggerKey::fn, std::nullopt, std::nullopt, B{{TriggerKey::fn, KeyRole::dictation}}},
      {TriggerKey::fn, TriggerKey::rightOption, TriggerKey::rightCommand,
       B{{TriggerKey::fn, KeyRole::dictation}, {TriggerKey::rightOption, KeyRole::handsFree},
         {TriggerKey::rightCommand, KeyRole::command}}},
      {TriggerKey::fn, TriggerKey::leftControl, TriggerKey::rightCommand,
       B{{TriggerKey::fn, KeyRole::dictation}, {TriggerKey::rightCommand, KeyRole::command}}},
      {TriggerKey::rightOption, TriggerKey::rightOption, TriggerKey::leftControl,
       B{{TriggerKey::rightOption, KeyRole::dictation}}},
      {TriggerKey::fn, TriggerKey::rightCommand, TriggerKey::rightCommand,
       B{{TriggerKey::fn, KeyRole::dictation}, {TriggerKey::rightCommand, KeyRole::handsFree}}},
      {TriggerKey::leftControl, std::nullopt, TriggerKey::fn,
       B{{TriggerKey::leftControl, KeyRole::dictation}, {TriggerKey::fn, KeyRole::command}}},
  };
  for (const auto& c : cases) {
    // Overlaps come from another device's settings, written behind the setters' back.
    Json settings = Json::object();
    settings["triggerKey"] = toString(c.trigger);
    // An unset key is left out of the file, the same form the setters leave behind.
    if (c.handsFree) settings["handsFreeKey"] = toString(*c.handsFree);
    if (c.command) settings["commandKey"] = toString(*c.command);
    writeSettings(settings.dump());
    EXPECT_EQ(open().hotkeyBindings(), c.expected) << settings.dump();
  }
}

TEST_F(StoreTest, FilesAreWrittenPrettyWithSortedKeysAndUpperCaseIds) {
  auto& s = open();
  // The id is given in lower case and expected in upper case in the file below.
  s.setDictionary({{*Uuid::parse("0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0"), "Kubernetes", {"cube an eddies", "kuber"}},
                   {*Uuid::parse(kIdB), "Talvenor", {}}});
  s.setSnippets({{*Uuid::parse(kIdA), "my site", "https://example.org/a"}});
  s.setStyleLevels({{"email", StyleLevel::formal}, {"chat", StyleLevel::veryCasual}});
  s.setCategoryOptions({{"email", {"en", "Short.", OutputFormat::plainUppercase, false}}, {"chat", {}}});
  s.setAppCategories({{"org.mozilla.firefox", "chat"}, {"code", "code"}, {"Alacritty", "code"}});
  // Five setters, five reports: all the values kept in the data folder reach the hook.
  EXPECT_EQ(hooks_, 5);

  // Compared byte for byte: a space on both sides of the colon, an empty list as [] on one line,
  // and no line break at the end.
  EXPECT_EQ(readFile(dataFile("dictionary.json")),
            "[\n"
            "  {\n"
            "    \"aliases\" : [\n"
            "      \"cube an eddies\",\n"
            "      \"kuber\"\n"
            "    ],\n"
            "    \"id\" : \"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0\",\n"
            "    \"term\" : \"Kubernetes\"\n"
            "  },\n"
            "  {\n"
            "    \"aliases\" : [],\n"
            "    \"id\" : \"AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE\",\n"
            "    \"term\" : \"Talvenor\"\n"
            "  }\n"
            "]");
  // Slashes are written as \/, which JSON reads back as a plain slash.
  EXPECT_EQ(readFile(dataFile("snippets.json")),
            "[\n"
            "  {\n"
            "    \"expansion\" : \"https:\\/\\/example.org\\/a\",\n"
            "    \"id\" : \"0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0\",\n"
            "    \"trigger\" : \"my site\"\n"
            "  }\n"
            "]");
  EXPECT_EQ(readFile(dataFile("styles.json")),
            "{\n"
            "  \"chat\" : \"veryCasual\",\n"
            "  \"email\" : \"formal\"\n"
            "}");
  // Options that are not set are left out instead of written as null, so a category without
  // options becomes {}. Keys are sorted by name, not in the order of the struct's fields.
  EXPECT_EQ(readFile(dataFile("category-options.json")),
            "{\n"
            "  \"chat\" : {},\n"
            "  \"email\" : {\n"
            "    \"customStyle\" : \"Short.\",\n"
            "    \"outputFormat\" : \"plainUppercase\",\n"
            "    \"outputLanguage\" : \"en\",\n"
            "    \"useCleanupModel\" : false\n"
            "  }\n"
            "}");
  // Sorting goes by character code, so the capital A of "Alacritty" comes before "code".
  EXPECT_EQ(readFile(dataFile("app-categories.json")),
            "{\n"
            "  \"Alacritty\" : \"code\",\n"
            "  \"code\" : \"code\",\n"
            "  \"org.mozilla.firefox\" : \"chat\"\n"
            "}");

  // A new launch reads back exactly what was written.
  auto dictionary = s.dictionary();
  auto snippets = s.snippets();
  auto levels = s.styleLevels();
  auto options = s.categoryOptions();
  auto categories = s.appCategories();
  // This destroys the store behind s, which is why the expected values were copied before.
  auto& again = open();
  EXPECT_EQ(again.dictionary(), dictionary);
  EXPECT_EQ(again.snippets(), snippets);
  EXPECT_EQ(again.styleLevels(), levels);
  EXPECT_EQ(again.categoryOptions(), options);
  EXPECT_EQ(again.appCategories(), categories);
}

TEST_F(StoreTest, LowerCaseIdsAreReadAndNullOptionsAreNone) {
  writeFile(dataFile("dictionary.json"),
            R"([{"id": "aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee", "term": "Veltro", "aliases": ["velvet row"]}])");
  writeFile(dataFile("category-options.json"), R"({"email": {"outputLanguage": null, "customStyle": "Brief"}})");
  auto& s = open();
  ASSERT_EQ(s.dictionary().size(), 1u);
  // Reading accepts either case, and the id then prints in upper case.
  EXPECT_EQ(s.dictionary()[0].id.string(), kIdB);
  // An explicit null and a missing key mean the same: outputLanguage is null in the file, the last
  // two options are absent.
  EXPECT_EQ(s.categoryOptions().at("email"), (CategoryOptions{std::nullopt, "Brief", std::nullopt, std::nullopt}));
}

TEST_F(StoreTest, AnUndecodableFileIsKeptAsideBeforeTheFirstOverwrite) {
  // Most of these files are valid JSON with one entry that does not fit, such as a dictionary
  // entry without aliases; the last one breaks off in the middle. Each edit has to leave a file
  // that differs from the old bytes, since that is checked further down.
  struct Case {
    const char* file;
    const char* bytes;
    std::function<void(PersonalizationStore&)> edit;
    std::function<bool(const PersonalizationStore&)> empty;
  } cases[] = {
      {"dictionary.json",
       R"([{"id": "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE", "term": "a", "aliases": []},
           {"id": "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", "term": "b"}])",
       [](PersonalizationStore& s) { s.editDictionary([](auto& d) { d.push_back({Uuid::random(), "new", {}}); }); },
       [](const PersonalizationStore& s) { return s.dictionary().empty(); }},
      {"snippets.json", R"([{"id": "not-an-id", "trigger": "t", "expansion": "e"}])",
       [](PersonalizationStore& s) { s.setSnippets({{Uuid::random(), "sig", "Regards"}}); },
       [](const PersonalizationStore& s) { return s.snippets().empty(); }},
      {"category-options.json", R"({"email": {"outputFormat": "html"}, "chat": {"customStyle": "x"}})",
       [](PersonalizationStore& s) { s.editCategoryOptions([](auto& o) { o["code"].useCleanupModel = false; }); },
       [](const PersonalizationStore& s) { return s.categoryOptions().empty(); }},
      {"styles.json", R"({"email": "stiff", "chat": "casual"})",
       [](PersonalizationStore& s) { s.editStyleLevels([](auto& l) { l["chat"] = StyleLevel::formal; }); },
       [](const PersonalizationStore& s) { return s.styleLevels().empty() && s.styleLevel("email") == StyleLevel::formal; }},
      {"app-categories.json", R"({"org.gnome.Terminal": ["code"]})",
       [](PersonalizationStore& s) { s.setAppCategories({{"a", "chat"}}); },
       [](const PersonalizationStore& s) { return s.appCategories().empty(); }},
      {"dictionary.json", "[{\"id\": ", [](PersonalizationStore& s) { s.setDictionary({}); },
       [](const PersonalizationStore& s) { return s.dictionary().empty(); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    root_ = dir_ / ("case" + std::to_string(n++));  // a fresh home for each case
    writeFile(dataFile(c.file), c.bytes);
    // Has to start before open(), because the unreadable file is logged while loading.
    LogCapture log;
    auto& s = open();
    // There is no partial result: the well-formed first dictionary entry and the valid "chat"
    // style are dropped along with their bad neighbours.
    EXPECT_TRUE(c.empty(s));
    EXPECT_EQ(readFile(dataFile(c.file)), c.bytes) << "reading never writes";
    auto errors = log.messages(LogLevel::error);
    ASSERT_EQ(errors.size(), 1u);
    // rfind with position 0 tests for a prefix. The rest of the message is the reason, which
    // differs from case to case.
    EXPECT_EQ(errors[0].rfind(std::string("personal file unreadable ") + c.file + ": ", 0), 0u) << errors[0];

    // The first write moves the old file away before the new one takes its name. In the last case
    // the list is empty before and after, so even an equal value has to go through this step.
    c.edit(s);
    std::vector<fs::path> keptAside;
    for (const auto& e : fs::directory_iterator(dataDir()))
      if (e.path().filename().string().find(".unreadable-") != std::string::npos) keptAside.push_back(e.path());
    ASSERT_EQ(keptAside.size(), 1u);
    EXPECT_EQ(readFile(keptAside[0]), c.bytes) << "the user's file is kept whole";
    std::string stem = fs::path(c.file).stem().string();
    // A name looks like "dictionary.unreadable-", then a changing part, then ".json". Only the
    // fixed ends are checked, and the log line below has to carry the full name.
    EXPECT_EQ(keptAside[0].filename().string().rfind(stem + ".unreadable-", 0), 0u);
    EXPECT_EQ(keptAside[0].extension(), ".json");
    // The capture keeps earlier messages, so the loading error is still the first of the two.
    errors = log.messages(LogLevel::error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1], "kept unreadable " + std::string(c.file) + " aside as " + keptAside[0].filename().string());
    EXPECT_NE(readFile(dataFile(c.file)), c.bytes);

    // Later writes replace the new file as usual and keep nothing else aside.
    c.edit(s);
    size_t aside = 0;
    // Each comparison adds 0 or 1, so the sum is the number of files kept aside.
    for (const auto& e : fs::directory_iterator(dataDir()))
      aside += e.path().filename().string().find(".unreadable-") != std::string::npos;
    EXPECT_EQ(aside, 1u);
    EXPECT_EQ(log.messages(LogLevel::error).size(), 2u);
  }
}

TEST_F(StoreTest, AFailedWriteIsLoggedAndTheValueStaysInMemory) {
  // Opening does not create the data folder, so its name is still free for a plain file.
  auto& s = open();
  // A data folder that turned into a file cannot be written to, not even by root.
  writeFile(dataDir(), "not a folder");
  LogCapture log;
  s.setSnippets({{*Uuid::parse(kIdA), "a", "b"}});
  // A failed write neither takes the value back nor holds back the report, so the running program
  // goes on with the new value.
  EXPECT_EQ(s.snippets().size(), 1u);
  EXPECT_EQ(hooks_, 1);
  auto errors = log.messages(LogLevel::error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("snippets.json could not be saved: ", 0), 0u) << errors[0];
  EXPECT_TRUE(s.saveFailure(PersonalSetting::snippets)) << "told as not saved";
  // Failures are kept per field: the failed snippets do not mark the dictionary as unsaved.
  EXPECT_EQ(s.saveFailure(PersonalSetting::dictionary), std::nullopt);
}

// Bytes that are not UTF-8 are written as U+FFFD, so the files stay readable.
TEST_F(StoreTest, TextThatIsNotUtf8KeepsTheFilesReadable) {
  auto& s = open();
  // The byte FF never occurs in valid UTF-8, so it cannot be stored as it is.
  s.setDictionary({{*Uuid::parse(kIdA), std::string("bad \xFF byte"), {}}});
  s.setInputDeviceName(std::string("\xFF"));
  s.setPlaySounds(false);
  auto& reopened = open();
  ASSERT_EQ(reopened.dictionary().size(), 1u);
  // EF BF BD is U+FFFD in UTF-8: the one bad byte becomes three, and the text around it stays.
  EXPECT_EQ(reopened.dictionary()[0].term, "bad \xEF\xBF\xBD byte");
  SettingsFile settings(settingsPath());
  EXPECT_EQ(settings.readString("inputDeviceName").valueOr(""), "\xEF\xBF\xBD");
  // This key shares the file with the bad name and was written after it. The fallback is the
  // opposite of the expected value, so an unreadable file would fail here.
  EXPECT_EQ(settings.readBool("playSounds").valueOr(true), false);
}

TEST_F(StoreTest, InPlaceEditsAlwaysNotifyWriteAndReport) {
  auto& s = open();
  s.setDictionary({{*Uuid::parse(kIdA), "a", {}}});
  std::string before = readFile(dataFile("dictionary.json"));
  // With the file gone, its return below proves that the edit wrote it.
  fs::remove(dataFile("dictionary.json"));
  hooks_ = 0;
  heard_.clear();
  // Nothing matches, so the list stays the same. An in-place edit is not compared with the old
  // value and counts as a change all the same.
  s.editDictionary([](auto& d) { std::erase_if(d, [](const auto& e) { return e.term == "nothing"; }); });
  EXPECT_EQ(heard_, std::vector{PersonalSetting::dictionary});
  EXPECT_EQ(hooks_, 1);
  EXPECT_EQ(readFile(dataFile("dictionary.json")), before);

  // Setting an equal list rewrites the file and reports, without notifying.
  fs::remove(dataFile("dictionary.json"));
  s.setDictionary(s.dictionary());
  EXPECT_EQ(readFile(dataFile("dictionary.json")), before);
  // The hook goes from 1 to 2 for the equal list, while observers stay at 1.
  EXPECT_EQ(hooks_, 2);
  EXPECT_EQ(heard_.size(), 1u);

  // In-place edits of unreported values notify but do not report.
  s.editShortcuts([](auto& m) { m[ShortcutAction::pasteLast] = {9, KeyShortcut::kCommand, "V"}; });
  s.editFallbackInputs([](auto& v) { v.push_back({"u", "n"}); });
  EXPECT_EQ(hooks_, 2);
  // The two edits raise this from 1 to 3, while the hook stays at 2 because shortcuts and fallback
  // devices are not reported.
  EXPECT_EQ(heard_.size(), 3u);
  EXPECT_EQ(defaults_->readJson("fallbackInputs"), Json::parse(R"([{"uid": "u", "name": "n"}])"));
}

TEST_F(StoreTest, ObserversCanLeave) {
  auto& s = open();
  int calls = 0;
  int id = s.addObserver([&](PersonalSetting) { ++calls; });
  s.setPlaySounds(false);
  s.removeObserver(id);
  s.setPlaySounds(true);
  // The second change came after removeObserver, so it is not counted.
  EXPECT_EQ(calls, 1);
  // The fixture's own observer stays and hears both changes; removal by id takes away just the
  // one.
  EXPECT_EQ(heard_.size(), 2u);
}

TEST_F(StoreTest, StyleLevelFallsBackToTheCatalogue) {
  auto& s = open();
  s.editStyleLevels([](auto& l) { l["chat"] = StyleLevel::veryCasual; });
  EXPECT_EQ(s.styleLevel("chat"), StyleLevel::veryCasual);
  // No level is stored for this category, so the answer comes from the defaultStyleLevel function
  // given in open().
  EXPECT_EQ(s.styleLevel("email"), StyleLevel::formal);
  EXPECT_EQ(s.styleLevel("unknown"), StyleLevel::casual);
}

TEST_F(StoreTest, DictionaryTermsKeepOrderAndDuplicatesAndSkipEmptyTerms) {
  auto& s = open();
  s.setDictionary({{Uuid::random(), "b", {}}, {Uuid::random(), "", {"x"}}, {Uuid::random(), "a", {}},
                   {Uuid::random(), "b", {}}});
  // Terms come in list order, unsorted, and the second "b" is not merged with the first.
  EXPECT_EQ(s.dictionaryTerms(), (std::vector<std::string>{"b", "a", "b"}));
}

TEST(ShortcutsJson, AlternatesActionsAndShortcuts) {
  // The modifiers are bit flags: control and option together give 6144, command alone gives 256.
  ShortcutMap map{{ShortcutAction::quickHistory, {4, KeyShortcut::kControl | KeyShortcut::kOption, "H"}},
                  {ShortcutAction::toggleHandsFree, {49, KeyShortcut::kCommand, "Space"}}};
  Json json = PersonalizationStore::encodeShortcuts(map);
  EXPECT_EQ(json, Json::parse(R"(["quickHistory", {"keyCode": 4, "modifiers": 6144, "key": "H"},
                                 "toggleHandsFree", {"keyCode": 49, "modifiers": 256, "key": "Space"}])"));
  EXPECT_EQ(PersonalizationStore::decodeShortcuts(json), map);
  // Any flaw rejects the whole value: an action without its shortcut, an unknown action, a
  // negative or missing key code, an object instead of a list. 4294967296 is one past the range of
  // 32 unsigned bits and has to be refused rather than cut down to 0.
  for (const char* bad : {R"(["quickHistory"])", R"(["openWindow", {"keyCode": 1, "modifiers": 0, "key": "a"}])",
                          R"(["pasteLast", {"keyCode": -1, "modifiers": 0, "key": "a"}])",
                          R"(["pasteLast", {"keyCode": 4294967296, "modifiers": 0, "key": "a"}])",
                          R"(["pasteLast", {"modifiers": 0, "key": "a"}])", R"({"pasteLast": 1})"})
    EXPECT_EQ(PersonalizationStore::decodeShortcuts(Json::parse(bad)), std::nullopt) << bad;
}

TEST(DataFolder, IsTheProgramsFolderInTheDataHome) {
  // Set up before the folder is asked for, because the first such call fixes it for the rest of
  // the process.
  testing::TempHome home;
  // The folder is worked out once per process; it lies in whichever data home
  // was current then, so only its name and existence are checked here.
  auto folder = PersonalizationStore::defaultDirectory();
  EXPECT_EQ(folder.filename(), "Talvenor");
  EXPECT_TRUE(fs::is_directory(folder));
}

}  // namespace
}  // namespace talvenor
