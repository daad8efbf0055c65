// The records a finished dictation leaves: the history item and the
// statistics event, and a history item cleaned up again.
#include <gtest/gtest.h>

#include "app/record_stores.h"
#include "pipeline/text_transforms.h"
#include "records/device.h"
#include "support/temp_home.h"

namespace talvenor::testing {
namespace {

class RecordsTest : public ::testing::Test {
 public:
  TempHome home;
  SettingsFile settings{SettingsFile::defaultPath()};
  SystemWallClock clock;
  RecordStores stores = RecordStores::open(settings, home.path() / "data", clock);
  TimePoint now = fromReferenceDate(800000000.25);

  DictationRecordRequest request(DictationRecordRequest::Kind kind, bool usedLLM) {
    DictationRecordRequest r;
    r.duration = 12.34;
    r.result.rawText = "der patient erhält ramipril fünf milligramm ähm morgens";
    r.result.finalText = "Der Patient erhält Ramipril 5 mg morgens.";
    r.result.transcribeMs = 420;
    r.result.cleanupMs = usedLLM ? 910 : 0;
    r.result.usedLLM = usedLLM;
    r.result.languageCode = "de";
    r.result.dictionaryHits = 2;
    r.result.snippetUsed = true;
    r.context.bundleId = "org.gnome.TextEditor";
    r.context.appName = "Text Editor";
    r.context.category = "medical";
    r.kind = kind;
    return r;
  }
  const DayStats& today() const { return stores.stats->local().days.at(dayKey(now, stores.stats->calendar())); }
};

TEST_F(RecordsTest, ADictationWithTheRewriteNamesTheBackendAndCountsChangedWords) {
  auto r = request(DictationRecordRequest::Kind::handsFree, true);
  const Uuid id = recordDictation(stores, r, CleanupBackend::mlxSmall, settings, now);
  ASSERT_EQ(stores.history->items().size(), 1u);
  const HistoryItem& item = stores.history->items()[0];
  const auto changed = TextTransforms::changedWordCount(r.result.rawText, r.result.finalText);
  ASSERT_GT(changed, 0);
  EXPECT_EQ(item.id, id);
  EXPECT_EQ(item.date, now);
  EXPECT_EQ(item.modifiedAt, item.date);
  EXPECT_EQ(item.rawText, r.result.rawText);
  EXPECT_EQ(item.finalText, "Der Patient erhält Ramipril 5 mg morgens.");
  EXPECT_EQ(item.appName, "Text Editor");
  EXPECT_DOUBLE_EQ(item.audioSeconds, 12.34);
  EXPECT_EQ(item.transcribeMs, 420);
  EXPECT_EQ(item.cleanupMs, 910);
  EXPECT_EQ(item.bundleID, std::optional<std::string>("org.gnome.TextEditor"));
  EXPECT_EQ(item.category, std::optional<std::string>("medical"));
  EXPECT_EQ(item.kind, DictationKind::handsFree);
  EXPECT_TRUE(item.usedLLM);
  EXPECT_EQ(item.backend, std::optional<std::string>("mlxSmall"));
  EXPECT_EQ(item.languageCode, std::optional<std::string>("de"));
  EXPECT_TRUE(item.snippetUsed);
  EXPECT_EQ(item.dictionaryHits, 2);
  EXPECT_EQ(item.aiChangedWords, changed);
  EXPECT_EQ(item.userCorrections, 0);
  EXPECT_EQ(item.deviceID, std::optional<std::string>(currentDeviceID(settings)));

  const DayStats& day = today();
  EXPECT_EQ(day.dictations, 1);
  EXPECT_EQ(day.words, 7);
  EXPECT_EQ(day.aiChangedWords, changed);
  EXPECT_EQ(day.commands, 0);
  EXPECT_EQ(day.wordsByApp.at("org.gnome.TextEditor"), 7);
}

TEST_F(RecordsTest, WithoutTheRewriteOrForACommandNoWordsCountAsChanged) {
  recordDictation(stores, request(DictationRecordRequest::Kind::dictation, false), CleanupBackend::mlx, settings, now);
  auto command = request(DictationRecordRequest::Kind::command, true);
  command.context.bundleId.reset();  // counted under its name
  recordDictation(stores, command, CleanupBackend::mlx, settings, now);
  ASSERT_EQ(stores.history->items().size(), 2u);
  for (const auto& item : stores.history->items()) {
    SCOPED_TRACE(std::string(toString(item.kind)));
    EXPECT_EQ(item.aiChangedWords, 0);
  }
  const HistoryItem& plain = stores.history->items()[1];
  EXPECT_EQ(plain.backend, std::nullopt);
  const HistoryItem& commandItem = stores.history->items()[0];
  EXPECT_EQ(commandItem.kind, DictationKind::command);
  EXPECT_EQ(commandItem.backend, std::optional<std::string>("mlx"));
  EXPECT_EQ(commandItem.bundleID, std::nullopt);
  EXPECT_EQ(today().commands, 1);
  EXPECT_EQ(today().wordsByApp.at("Text Editor"), 7);
}

TEST_F(RecordsTest, ANoteDictationCountsUnderNotesAndLeavesTheHistoryAlone) {
  auto note = request(DictationRecordRequest::Kind::handsFree, true);
  note.intoNote = true;
  recordDictation(stores, note, CleanupBackend::mlx, settings, now);
  EXPECT_TRUE(stores.history->items().empty());
  EXPECT_EQ(today().dictations, 1);
  EXPECT_EQ(today().aiChangedWords, 0);
  EXPECT_EQ(today().wordsByApp.at("notes"), 7);
}

TEST_F(RecordsTest, CleanedUpAgainChangesOnlyTheFieldsOfTheRewrite) {
  recordDictation(stores, request(DictationRecordRequest::Kind::dictation, false), CleanupBackend::mlx, settings, now);
  HistoryItem item = stores.history->items()[0];
  item.userCorrections = 3;
  AppState::CleanUpAgainOutcome outcome{"Der Patient erhält morgens 5 mg Ramipril.", true, 640, "mlx", 4};
  const HistoryItem updated = cleanedUpAgain(item, outcome);
  EXPECT_EQ(updated.finalText, "Der Patient erhält morgens 5 mg Ramipril.");
  EXPECT_TRUE(updated.usedLLM);
  EXPECT_EQ(updated.cleanupMs, 640);
  EXPECT_EQ(updated.backend, std::optional<std::string>("mlx"));
  EXPECT_EQ(updated.aiChangedWords, 4);
  HistoryItem rest = updated;
  rest.finalText = item.finalText;
  rest.usedLLM = item.usedLLM;
  rest.cleanupMs = item.cleanupMs;
  rest.backend = item.backend;
  rest.aiChangedWords = item.aiChangedWords;
  EXPECT_EQ(rest, item) << "id, raw text, times, language, kind, corrections and dates stay";

  // Without the rewrite the back end goes and no word counts as changed.
  const HistoryItem rulesOnly = cleanedUpAgain(updated, AppState::CleanUpAgainOutcome{"Text.", false, 0, std::nullopt, 0});
  EXPECT_EQ(rulesOnly.backend, std::nullopt);
  EXPECT_EQ(rulesOnly.aiChangedWords, 0);
}

}  // namespace
}  // namespace talvenor::testing
