#include "sync/sync_ledger.h"

#include <gtest/gtest.h>

#include "sync/sync_status.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

using testing::LogCapture;
using testing::TempDir;

const Uuid kIdA = *Uuid::parse("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
const Uuid kIdB = *Uuid::parse("AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE");

SyncLedger sample() {
  SyncLedger l;
  l.dictionary[kIdA] = {"0123456789abcdef01234567", fromReferenceDate(800000000.25)};
  l.dictionary[kIdB] = {std::nullopt, fromReferenceDate(800000001)};
  l.snippets[kIdB] = {"aaaaaaaaaaaaaaaaaaaaaaaa", fromReferenceDate(799999999.125)};
  l.settingsHash = "bbbbbbbbbbbbbbbbbbbbbbbb";
  l.settingsModifiedAt = fromReferenceDate(800000000.5);
  l.historyKnown[kIdA] = fromReferenceDate(799000000.123456);
  l.historyTombstones[kIdB.string()] = fromReferenceDate(799500000);
  l.notes = SyncLedger::Entries{{kIdA, {"cccccccccccccccccccccccc", fromReferenceDate(800000002)}}};
  l.profileHash = "dddddddddddddddddddddddd";
  l.profileUpdatedAt = fromReferenceDate(800000003.75);
  l.written["profile.tlvenc"] = "eeeeeeeeeeeeeeeeeeeeeeee";
  l.seenRemote["B/profile.tlvenc"] = fromReferenceDate(800000004.5);
  l.historyUndecided.insert(kIdB);
  return l;
}

TEST(SyncLedgerFile, RoundTripsWithFractionsOfSeconds) {
  SyncLedger l = sample();
  auto back = decodeLedger(encodeLedger(l));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, l);
  EXPECT_EQ(decodeLedger(encodeLedger(SyncLedger{})), SyncLedger{});
}

TEST(SyncLedgerFile, MapsKeyedByIdentifierAreFlatLists) {
  Json j = Json::parse(encodeLedger(sample()));
  ASSERT_TRUE(j["dictionary"].is_array());
  EXPECT_EQ(j["dictionary"].size(), 4u);
  EXPECT_EQ(j["dictionary"][0], kIdA.string());
  EXPECT_EQ(j["dictionary"][1]["hash"], "0123456789abcdef01234567");
  EXPECT_EQ(j["dictionary"][1]["modifiedAt"], 800000000.25);
  EXPECT_FALSE(j["dictionary"][3].contains("hash"));
  EXPECT_EQ(j["historyKnown"][0], kIdA.string());
  EXPECT_TRUE(j["historyTombstones"].is_object());
  EXPECT_TRUE(j["written"].is_object());
  EXPECT_FALSE(Json::parse(encodeLedger(SyncLedger{})).contains("notes"));
}

TEST(SyncLedgerFile, OptionalNotesButRequiredMaps) {
  Json j = Json::parse(encodeLedger(sample()));
  Json withoutNotes = j;
  withoutNotes.erase("notes");
  auto old = decodeLedger(withoutNotes.dump());
  ASSERT_TRUE(old);
  EXPECT_FALSE(old->notes);
  Json older = withoutNotes;
  older.erase("historyUndecided");
  auto oldest = decodeLedger(older.dump());
  ASSERT_TRUE(oldest);
  EXPECT_TRUE(oldest->historyUndecided.empty());
  Json strange = j;
  strange["historyUndecided"] = Json::array({"not an id"});
  EXPECT_FALSE(decodeLedger(strange.dump()));
  for (const char* key : {"dictionary", "snippets", "historyKnown", "historyTombstones", "written", "seenRemote"}) {
    Json missing = j;
    missing.erase(key);
    EXPECT_FALSE(decodeLedger(missing.dump())) << key;
  }
  Json odd = j;
  odd["dictionary"].push_back(kIdB.string());
  EXPECT_FALSE(decodeLedger(odd.dump()));
}

TEST(SyncLedgerFile, LoadsEmptyWhenMissingOrBrokenAndLogsAFailedSave) {
  TempDir dir;
  LogCapture log;
  EXPECT_EQ(loadLedger(dir / "sync-ledger.json"), SyncLedger{});
  testing::writeFile(dir / "sync-ledger.json", "{\"dictionary\": 5}");
  EXPECT_EQ(loadLedger(dir / "sync-ledger.json"), SyncLedger{});
  EXPECT_TRUE(log.messages().empty());
  ASSERT_TRUE(saveLedger(sample(), dir / "sync-ledger.json"));
  EXPECT_EQ(loadLedger(dir / "sync-ledger.json"), sample());
  // A folder in the file's place cannot be replaced by a file.
  std::filesystem::create_directories(dir / "blocked" / "sync-ledger.json" / "inside");
  EXPECT_FALSE(saveLedger(sample(), dir / "blocked" / "sync-ledger.json"));
  auto errors = log.messages(LogLevel::error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("sync ledger could not be saved: ", 0), 0u);
}

TEST(SyncStatusText, NamesTheCaseWithItsValue) {
  EXPECT_EQ(describe(SyncStatus::off()), "off");
  EXPECT_EQ(describe(SyncStatus::needsKey()), "needsKey");
  EXPECT_EQ(describe(SyncStatus::unavailable()), "unavailable");
  EXPECT_EQ(describe(SyncStatus::syncing()), "syncing");
  EXPECT_EQ(describe(SyncStatus::synced(fromReferenceDate(800000000.9))), "synced(2026-05-09 06:13:20 +0000)");
  EXPECT_EQ(describe(SyncStatus::failed("The sync folder could not be written: disk full")),
            "failed(\"The sync folder could not be written: disk full\")");
}

TEST(SyncStatusEquality, ComparesOnlyTheValueOfItsOwnCase) {
  EXPECT_EQ(SyncStatus::failed("a"), SyncStatus::failed("a"));
  EXPECT_NE(SyncStatus::failed("a"), SyncStatus::failed("b"));
  EXPECT_NE(SyncStatus::synced(fromReferenceDate(1)), SyncStatus::synced(fromReferenceDate(2)));
  EXPECT_NE(SyncStatus::off(), SyncStatus::syncing());
  SyncStatus offWithLeftovers = SyncStatus::off();
  offWithLeftovers.message = "stale";
  EXPECT_EQ(offWithLeftovers, SyncStatus::off());
}

}  // namespace
}  // namespace talvenor
