/*
 * Checks how a computer's settings become a record that can travel, and how such a record changes
 * the stores that receive it. The tests capture records from the stores, turn them into JSON and
 * back, and apply records written by hand. A field absent from a record leaves the store's value
 * alone, so absent and empty mean different things. Applying also reports whether the back end or
 * the keys changed, and the tests hold that report against the stores.
 */
#include "sync/synced_settings.h"

#include <gtest/gtest.h>

#include "computer_stores.h"
#include "records/history_item.h"

namespace talvenor {
namespace {

using testing::ComputerStores;

// Reads a record the test expects to be readable. A refusal fails the test with the reader's
// reason, yet the test runs on with an empty record, since EXPECT_TRUE does not leave the
// function.
SyncedSettings decoded(const std::string& json) {
  std::string why;
  auto s = syncedSettingsFromJson(Json::parse(json), &why);
  EXPECT_TRUE(s) << why;
  return s.value_or(SyncedSettings{});
}

TEST(SyncedSettingsCapture, TakesEveryFieldAndLeavesOutLeftControlAsTriggerKey) {
  ComputerStores c;
  c.store.setTriggerKey(TriggerKey::leftControl);
  c.store.setHandsFreeKey(TriggerKey::rightOption);
  c.store.setEnglishPrompts({"terminal", "editor"});
  c.store.setStyleLevels({{"email", StyleLevel::formal}});
  c.history.setRetention(HistoryRetention::month);
  c.stats.setTypingWPM(55);
  SyncedSettings s = SyncedSettings::capture(c.store, c.history, c.stats);
  // leftControl has no place in triggerKey, so that field stays absent and the key travels by name
  // in dictationKey.
  EXPECT_FALSE(s.triggerKey);
  EXPECT_EQ(s.dictationKey, "leftControl");
  EXPECT_EQ(s.handsFreeKey, "rightOption");
  // A key that is not set is captured as empty text instead of being left out; on applying, empty
  // text removes the receiver's key.
  EXPECT_EQ(s.commandKey, "");
  EXPECT_EQ(s.cleanupBackend, CleanupBackend::mlx);
  EXPECT_EQ(s.startSound, "chime");
  EXPECT_EQ(s.historyRetention, HistoryRetention::month);
  EXPECT_EQ(s.typingWPM, 55);
  // Entered as terminal, editor and captured in sorted order, so the order of entry does not make
  // two captured records differ.
  EXPECT_EQ(s.englishPrompts, (std::vector<std::string>{"editor", "terminal"}));
  EXPECT_EQ(s.styleLevels, (StyleLevels{{"email", StyleLevel::formal}}));
  // Nineteen fields are present; triggerKey is not, nor restoreClipboard,
  // which stays this computer's.
  EXPECT_FALSE(s.restoreClipboard);
  EXPECT_EQ(toJson(s).size(), 19u);
}

TEST(SyncedSettingsJson, RoundTripsAndLeavesAbsentFieldsOut) {
  ComputerStores c;
  c.store.setCategoryOptions({{"email", CategoryOptions{"de", std::nullopt, OutputFormat::plain, true}}});
  c.store.setAppCategories({{"org.kde.kate", "code"}});
  SyncedSettings s = SyncedSettings::capture(c.store, c.history, c.stats);
  std::string why;
  auto back = syncedSettingsFromJson(Json::parse(toJson(s).dump()), &why);
  ASSERT_TRUE(back) << why;
  EXPECT_EQ(*back, s);
  EXPECT_EQ(toJson(SyncedSettings{}), Json::object());
  EXPECT_EQ(decoded("{}"), SyncedSettings{});
  // On reading, null counts as absent and an unknown key is passed over, so this text equals the
  // empty record.
  EXPECT_EQ(decoded(R"({"language": null, "unknownKey": 3})"), SyncedSettings{});
}

TEST(SyncedSettingsJson, WrongTypesAndUnknownEnumerationsMakeItUnreadable) {
  // Each text holds one bad value, which is enough to refuse the whole record, even inside a
  // nested map. leftControl is refused for triggerKey although dictationKey takes it, and 40.5
  // because the typing speed must be a whole number.
  for (const char* json : {R"({"cleanupBackend": "cloud"})", R"({"triggerKey": "leftControl"})",
                           R"({"language": "fr"})", R"({"historyRetention": "decade"})",
                           R"({"styleLevels": {"email": "shouting"}})",
                           R"({"categoryOptions": {"email": {"outputFormat": "pdf"}}})", R"({"playSounds": "yes"})",
                           R"({"typingWPM": 40.5})", R"({"englishPrompts": "editor"})", R"({"appCategories": []})"}) {
    EXPECT_FALSE(syncedSettingsFromJson(Json::parse(json))) << json;
  }
  // Texts that name no key or sound still read; applying handles them.
  SyncedSettings s = decoded(R"({"dictationKey": "capsLock", "startSound": "gong", "handsFreeKey": "x"})");
  EXPECT_EQ(s.dictationKey, "capsLock");
  EXPECT_EQ(s.startSound, "gong");
}

// Equality depends on the order of the prompts, unlike applying, which treats them as a set. A
// field present on one side and absent on the other also makes two records differ.
TEST(SyncedSettingsEquality, ComparesPromptsAsOrderedLists) {
  SyncedSettings a, b;
  a.englishPrompts = {"terminal", "editor"};
  b.englishPrompts = {"editor", "terminal"};
  EXPECT_NE(a, b);
  b.englishPrompts = {"terminal", "editor"};
  EXPECT_EQ(a, b);
  b.language = RecognitionLanguage::de;
  EXPECT_NE(a, b);
}

TEST(SyncedSettingsApply, CaptureThenApplyWritesNothing) {
  ComputerStores c;
  int hooks = 0;
  c.store.onChange = [&] { ++hooks; };
  SyncedSettings s = SyncedSettings::capture(c.store, c.history, c.stats);
  auto applied = s.apply(c.store, c.history, c.stats);
  EXPECT_FALSE(applied.backendChanged);
  EXPECT_FALSE(applied.keysChanged);
  EXPECT_EQ(hooks, 0);
  EXPECT_EQ(SyncedSettings{}.apply(c.store, c.history, c.stats).keysChanged, false);
  EXPECT_EQ(hooks, 0);
}

TEST(SyncedSettingsApply, DictationKeyPrefersTheTextThenTheEnumeration) {
  // Each case gives the record, the key before, the key expected after and whether a change is
  // reported. capsLock names no key, so triggerKey decides and fn becomes rightCommand; without
  // triggerKey, rightOption stays. Naming the key already set reports nothing.
  struct Case {
    const char* json;
    TriggerKey before;
    TriggerKey after;
    bool keysChanged;
  } cases[] = {
      {R"({"dictationKey": "leftControl"})", TriggerKey::fn, TriggerKey::leftControl, true},
      {R"({"dictationKey": "capsLock", "triggerKey": "rightCommand"})", TriggerKey::fn, TriggerKey::rightCommand, true},
      {R"({"dictationKey": "capsLock"})", TriggerKey::rightOption, TriggerKey::rightOption, false},
      {R"({"triggerKey": "fn"})", TriggerKey::fn, TriggerKey::fn, false},
  };
  for (const auto& k : cases) {
    ComputerStores c;
    c.store.setTriggerKey(k.before);
    auto applied = decoded(k.json).apply(c.store, c.history, c.stats);
    EXPECT_EQ(c.store.triggerKey(), k.after) << k.json;
    EXPECT_EQ(applied.keysChanged, k.keysChanged) << k.json;
    EXPECT_FALSE(applied.backendChanged);
  }
}

TEST(SyncedSettingsApply, EmptyKeyTextRemovesTheHandsFreeKey) {
  ComputerStores c;
  c.store.setHandsFreeKey(TriggerKey::rightOption);
  EXPECT_FALSE(decoded("{}").apply(c.store, c.history, c.stats).keysChanged);
  EXPECT_EQ(c.store.handsFreeKey(), TriggerKey::rightOption);
  EXPECT_TRUE(decoded(R"({"handsFreeKey": ""})").apply(c.store, c.history, c.stats).keysChanged);
  EXPECT_EQ(c.store.handsFreeKey(), std::nullopt);
  // Nothing to remove: nothing reported.
  EXPECT_FALSE(decoded(R"({"handsFreeKey": "", "commandKey": ""})").apply(c.store, c.history, c.stats).keysChanged);
  EXPECT_TRUE(decoded(R"({"commandKey": "rightCommand"})").apply(c.store, c.history, c.stats).keysChanged);
  EXPECT_EQ(c.store.commandKey(), TriggerKey::rightCommand);
}

TEST(SyncedSettingsApply, BackEndAndSoundsFollowTheirOwnRules) {
  ComputerStores c;
  // The system language model does not exist here: the field is ignored.
  auto applied = decoded(R"({"cleanupBackend": "appleIntelligence"})").apply(c.store, c.history, c.stats);
  EXPECT_FALSE(applied.backendChanged);
  EXPECT_EQ(c.store.cleanupBackend(), CleanupBackend::mlx);
  // With the last argument true the same record takes effect; by default the system model counts
  // as missing.
  applied = decoded(R"({"cleanupBackend": "appleIntelligence"})").apply(c.store, c.history, c.stats, true);
  EXPECT_TRUE(applied.backendChanged);
  // gong names no sound, so the start sound stays chime while the back end from the same record is
  // still applied.
  applied = decoded(R"({"cleanupBackend": "mlxSmall", "startSound": "gong"})").apply(c.store, c.history, c.stats);
  EXPECT_TRUE(applied.backendChanged);
  EXPECT_EQ(c.store.cleanupBackend(), CleanupBackend::mlxSmall);
  EXPECT_EQ(c.store.startSound(), StartSound::chime);
  decoded(R"({"startSound": "tink"})").apply(c.store, c.history, c.stats);
  EXPECT_EQ(c.store.startSound(), StartSound::tink);
}

TEST(SyncedSettingsApply, MapsAreReplacedWholeAndPromptsCompareAsSets) {
  ComputerStores c;
  c.store.setStyleLevels({{"email", StyleLevel::formal}, {"chat", StyleLevel::veryCasual}});
  c.store.setEnglishPrompts({"editor", "terminal"});
  int hooks = 0;
  c.store.onChange = [&] { ++hooks; };
  // The repeated editor and the other order still make the set editor, terminal, so no change is
  // announced.
  decoded(R"({"englishPrompts": ["terminal", "editor", "editor"]})").apply(c.store, c.history, c.stats);
  EXPECT_EQ(hooks, 0);
  // chat is missing from the record and therefore goes; merging the maps would have kept it at
  // veryCasual. The replacement announces one change.
  decoded(R"({"styleLevels": {"email": "casual"}})").apply(c.store, c.history, c.stats);
  EXPECT_EQ(c.store.styleLevels(), (StyleLevels{{"email", StyleLevel::casual}}));
  EXPECT_EQ(hooks, 1);
}

TEST(SyncedSettingsApply, HistoryOffEmptiesTheHistoryAndStatisticsTakeTheirValues) {
  ComputerStores c(std::string("COMPUTER-A"), fromReferenceDate(8.0e8));
  HistoryItem item;
  item.id = Uuid::random();
  // Dated at the clock's present, so a retention of one week would not remove the item: the empty
  // history below comes from switching it off.
  item.date = item.modifiedAt = c.clock.now();
  item.finalText = "Befund unauffällig";
  c.history.add(item);
  ASSERT_EQ(c.history.items().size(), 1u);
  decoded(R"({"historyEnabled": false, "statsEnabled": false, "typingWPM": 90, "historyRetention": "week"})")
      .apply(c.store, c.history, c.stats);
  EXPECT_FALSE(c.history.isEnabled());
  EXPECT_TRUE(c.history.items().empty());
  EXPECT_EQ(c.history.retention(), HistoryRetention::week);
  EXPECT_FALSE(c.stats.isEnabled());
  EXPECT_EQ(c.stats.typingWPM(), 90);
}

// Whether the clipboard comes back after a paste belongs to this computer:
// a backup or another computer that sends the key (as older versions do)
// does not switch it here.
TEST(SyncedSettingsApply, TheClipboardChoiceStaysThisComputers) {
  ComputerStores c;
  ASSERT_TRUE(c.store.restoreClipboard());
  decoded(R"({"restoreClipboard": false, "playSounds": false})").apply(c.store, c.history, c.stats);
  EXPECT_TRUE(c.store.restoreClipboard());
  EXPECT_FALSE(c.store.playSounds()) << "the other settings still arrive";
  // The same in the other direction: a false chosen here outlasts a true in the record.
  c.store.setRestoreClipboard(false);
  decoded(R"({"restoreClipboard": true})").apply(c.store, c.history, c.stats);
  EXPECT_FALSE(c.store.restoreClipboard());
}

}  // namespace
}  // namespace talvenor
