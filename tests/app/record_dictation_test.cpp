// What a finished dictation leaves in the program's history and statistics
// files: the history item's fields and the day's counts.
#include <gtest/gtest.h>

#include "app/record_stores.h"
#include "state/fakes.h"
#include "support/temp_home.h"

namespace talvenor::testing {
namespace {

class RecordDictationTest : public ::testing::Test {
 protected:
  RecordDictationTest() { queue.advance(Seconds(800'000'000)); }

  DictationRecordRequest request(DictationRecordRequest::Kind kind, bool intoNote = false) {
    DictationRecordRequest r;
    r.duration = 4.5;
    r.result.rawText = "äh der patient bekommt fünf milligramm ramipril";
    r.result.finalText = "Der Patient bekommt 5 mg Ramipril.";
    r.result.transcribeMs = 310;
    r.result.cleanupMs = 820;
    r.result.usedLLM = true;
    r.result.languageCode = "de";
    r.result.dictionaryHits = 2;
    r.context = AppContext{std::string("org.gnome.TextEditor"), "Text Editor", "document"};
    r.kind = kind;
    r.intoNote = intoNote;
    return r;
  }

  const DayStats& today() const {
    EXPECT_EQ(stores.stats->local().days.size(), 1u);
    return stores.stats->local().days.begin()->second;
  }

  TempHome home;
  SettingsFile settings{SettingsFile::defaultPath()};
  ManualQueue queue;
  QueueWallClock wall{queue};
  RecordStores stores = RecordStores::open(settings, home.path() / "data", wall);
};

TEST_F(RecordDictationTest, AnInsertedDictationBecomesAHistoryItemAndADayCount) {
  const Uuid id = recordDictation(stores, request(DictationRecordRequest::Kind::dictation), CleanupBackend::mlx,
                                  settings, wall.now());

  ASSERT_EQ(stores.history->items().size(), 1u);
  const HistoryItem& item = stores.history->items()[0];
  EXPECT_EQ(item.id, id);
  EXPECT_EQ(item.date, wall.now());
  EXPECT_EQ(item.rawText, "äh der patient bekommt fünf milligramm ramipril");
  EXPECT_EQ(item.finalText, "Der Patient bekommt 5 mg Ramipril.");
  EXPECT_EQ(item.appName, "Text Editor");
  EXPECT_EQ(item.bundleID, std::optional<std::string>("org.gnome.TextEditor"));
  EXPECT_EQ(item.category, std::optional<std::string>("document"));
  EXPECT_DOUBLE_EQ(item.audioSeconds, 4.5);
  EXPECT_EQ(item.transcribeMs, 310);
  EXPECT_EQ(item.cleanupMs, 820);
  EXPECT_EQ(item.kind, DictationKind::dictation);
  EXPECT_TRUE(item.usedLLM);
  EXPECT_EQ(item.backend, std::optional<std::string>("mlx"));
  EXPECT_EQ(item.languageCode, std::optional<std::string>("de"));
  EXPECT_EQ(item.dictionaryHits, 2);
  EXPECT_GT(item.aiChangedWords, 0) << "the model's rewrite changed words";
  EXPECT_EQ(item.userCorrections, 0);
  EXPECT_TRUE(item.deviceID.has_value());

  const DayStats& day = today();
  EXPECT_EQ(day.dictations, 1);
  EXPECT_EQ(day.words, 6) << "the final text's words, the figure among them";
  EXPECT_EQ(day.commands, 0);
  EXPECT_EQ(day.wordsByApp.at("org.gnome.TextEditor"), 6);
  EXPECT_EQ(day.aiChangedWords, item.aiChangedWords);
}

TEST_F(RecordDictationTest, CommandsAndNoteDictationsAreRecordedAsWhatTheyAre) {
  recordDictation(stores, request(DictationRecordRequest::Kind::command), CleanupBackend::mlx, settings, wall.now());
  ASSERT_EQ(stores.history->items().size(), 1u);
  EXPECT_EQ(stores.history->items()[0].kind, DictationKind::command);
  EXPECT_EQ(stores.history->items()[0].aiChangedWords, 0) << "a command's reply is not a rewrite";
  EXPECT_EQ(today().commands, 1);

  recordDictation(stores, request(DictationRecordRequest::Kind::dictation, true), CleanupBackend::mlx, settings,
                  wall.now());
  EXPECT_EQ(stores.history->items().size(), 1u) << "a note keeps its own text";
  EXPECT_EQ(today().dictations, 2);
  EXPECT_EQ(today().wordsByApp.at("notes"), 6);
  EXPECT_EQ(today().commands, 1) << "a note dictation is no command";
}

TEST_F(RecordDictationTest, WithoutTheModelNoBackendIsNamed) {
  auto r = request(DictationRecordRequest::Kind::handsFree);
  r.result.usedLLM = false;
  recordDictation(stores, r, CleanupBackend::mlx, settings, wall.now());
  ASSERT_EQ(stores.history->items().size(), 1u);
  EXPECT_EQ(stores.history->items()[0].kind, DictationKind::handsFree);
  EXPECT_EQ(stores.history->items()[0].backend, std::nullopt);
  EXPECT_EQ(stores.history->items()[0].aiChangedWords, 0);
}

}  // namespace
}  // namespace talvenor::testing
