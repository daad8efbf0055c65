// Stores that cannot write on a full disk, in the running program: the user
// is told which store and why, the changes stay, and they reach the disk on
// a later try once there is space; then the notice goes.
#include "app/store_saves.h"

#include <gtest/gtest.h>

#include "state/state_fixture.h"
#include "records/fixtures.h"
#include "support/full_disk.h"
#include "support/interface_language.h"

namespace talvenor::testing {
namespace {

namespace fs = std::filesystem;

class StoreSavesTest : public StateFixture {};

TEST_F(StoreSavesTest, AFullDiskIsNamedPerStoreAndTheChangesAreSavedOnceThereIsSpace) {
  InterfaceLanguage english(AppLanguage::en);
  FullDisk disk;
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  fs::create_directories(disk / "data");
  HistoryStore history(settings, disk / "data", wall);
  NoteStore notes(disk / "data", wall, [] { return std::string("DEVICE-A"); });
  makeReady();
  StoreSaveWatch watch(queue, *state, &history, &notes, nullptr);
  auto settle = [&] {
    history.waitForWrites();
    notes.waitForWrites();
    queue.runReady();
  };
  EXPECT_EQ(state->storageNotice(), std::nullopt);

  ASSERT_TRUE(disk.fill());
  history.add(historyItem(wall.now(), "Befund unauffällig"));
  notes.add("Rückruf Labor");
  settle();
  const std::string both = "The dictation history cannot be saved: the disk is full. The dictations stay in "
                           "Talvenor, which saves them as soon as it can.\n"
                           "Notes cannot be saved: the disk is full. They stay in Talvenor, which saves them as "
                           "soon as it can.";
  EXPECT_EQ(state->storageNotice(), std::optional<std::string>(both));
  EXPECT_TRUE(log.contains("the user is told: history not saved, notes not saved, settings saved"));

  // Still full at the next try: told as before, nothing lost.
  queue.advance(Seconds(StoreSaveWatch::kRetrySeconds));
  settle();
  EXPECT_EQ(state->storageNotice(), std::optional<std::string>(both));
  EXPECT_EQ(history.items().size(), 1u);
  EXPECT_FALSE(fs::exists(disk / "data" / "history.json"));

  // Space comes back: the next try writes both, and the notice goes.
  disk.makeRoom();
  queue.advance(Seconds(StoreSaveWatch::kRetrySeconds));
  settle();
  EXPECT_EQ(state->storageNotice(), std::nullopt);
  const auto saved = decodeHistoryFile(readFile(disk / "data" / "history.json"));
  ASSERT_TRUE(saved);
  ASSERT_EQ(saved->size(), 1u);
  EXPECT_EQ(saved->front().finalText, "Befund unauffällig");
  EXPECT_NE(readFile(disk / "data" / "notes.json").find("Rückruf Labor"), std::string::npos);
  EXPECT_TRUE(log.contains("the user is told: history saved, notes saved, settings saved"));
}

}  // namespace
}  // namespace talvenor::testing
