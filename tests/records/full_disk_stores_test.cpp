// The stores on a full disk: a write that fails names its cause, keeps the
// changes in memory and reaches the file once there is space again (the
// next try) or, at the latest, when the store ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>

#include "core/base/localization.h"
#include "core/base/settings_file.h"
#include "records/fixtures.h"
#include "records/history_store.h"
#include "records/note_store.h"
#include "support/full_disk.h"
#include "support/interface_language.h"
#include "support/log_capture.h"

namespace talvenor {
namespace {

namespace fs = std::filesystem;
using testing::historyItem;
using testing::utc;

std::vector<std::string> historyTexts(const fs::path& file) {
  std::vector<std::string> out;
  if (!fs::exists(file)) return out;
  auto items = decodeHistoryFile(testing::readFile(file));
  EXPECT_TRUE(items) << "the file is readable";
  if (items)
    for (const auto& item : *items) out.push_back(item.finalText);
  return out;
}

class FullDiskStoresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    fs::create_directories(disk / "data");
  }

  testing::InterfaceLanguage english{AppLanguage::en};
  testing::FullDisk disk;
  testing::TempDir home;
  SettingsFile settings{home / "settings.json"};
  ManualWallClock clock{utc(2026, 3, 15, 10)};
};

TEST_F(FullDiskStoresTest, TheHistoryKeepsWhatItCouldNotSaveAndWritesItOnceThereIsSpace) {
  testing::LogCapture log;
  const fs::path file = disk / "data" / "history.json";
  HistoryStore history(settings, disk / "data", clock);
  history.add(historyItem(clock.now(), "vor dem vollen Datenträger"));
  history.waitForWrites();
  ASSERT_EQ(historyTexts(file), std::vector<std::string>{"vor dem vollen Datenträger"});
  EXPECT_EQ(history.saveFailure(), std::nullopt);

  ASSERT_TRUE(disk.fill());
  history.add(historyItem(clock.now(), "Befund unauffällig"));
  history.waitForWrites();
  EXPECT_EQ(history.saveFailure(), std::optional<std::string>("the disk is full"));
  EXPECT_EQ(history.items().size(), 2u) << "kept in memory";
  EXPECT_EQ(historyTexts(file), std::vector<std::string>{"vor dem vollen Datenträger"}) << "the old file stays whole";
  // Trying again on a disk still full says nothing new.
  history.saveAgain();
  history.waitForWrites();
  EXPECT_EQ(history.saveFailure(), std::optional<std::string>("the disk is full"));
  const auto messages = log.messages();
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](const std::string& m) { return m.starts_with("history could not be saved"); }),
            1)
      << "one line per failure, not per try";

  disk.makeRoom();
  history.saveAgain();
  history.waitForWrites();
  EXPECT_EQ(history.saveFailure(), std::nullopt);
  EXPECT_EQ(historyTexts(file), (std::vector<std::string>{"Befund unauffällig", "vor dem vollen Datenträger"}));
}

TEST_F(FullDiskStoresTest, TheHistoryAndTheNotesTryOnceMoreAtTheirEnd) {
  {
    HistoryStore history(settings, disk / "data", clock);
    NoteStore notes(disk / "data", clock, [] { return std::string("DEVICE-A"); });
    ASSERT_TRUE(disk.fill());
    history.add(historyItem(clock.now(), "Diktat vor dem Beenden"));
    notes.add("Rückruf Labor");
    history.waitForWrites();
    notes.waitForWrites();
    ASSERT_TRUE(history.saveFailure());
    ASSERT_EQ(notes.saveFailure(), std::optional<std::string>("the disk is full"));
    EXPECT_EQ(notes.notes().size(), 1u) << "kept in memory";
    // Space comes back just before the program ends.
    disk.makeRoom();
  }
  EXPECT_EQ(historyTexts(disk / "data" / "history.json"), std::vector<std::string>{"Diktat vor dem Beenden"});
  NoteStore reopened(disk / "data", clock, [] { return std::string("DEVICE-A"); });
  ASSERT_EQ(reopened.notes().size(), 1u);
  EXPECT_EQ(reopened.notes()[0].text, "Rückruf Labor");
}

TEST_F(FullDiskStoresTest, TheSettingsNameTheFullDiskAndAreWrittenAgain) {
  SettingsFile onDisk(disk / "settings.json");
  ASSERT_TRUE(onDisk.set("playSounds", true));
  ASSERT_TRUE(disk.fill());
  EXPECT_FALSE(onDisk.set("playSounds", false));
  EXPECT_EQ(onDisk.writeFailureCause(), std::optional<std::string>("the disk is full"));
  EXPECT_FALSE(onDisk.saveAgain());
  disk.makeRoom();
  EXPECT_TRUE(onDisk.saveAgain());
  EXPECT_FALSE(onDisk.writeFailed());
  EXPECT_EQ(onDisk.writeFailureCause(), std::nullopt);
  EXPECT_EQ(SettingsFile(disk / "settings.json").readBool("playSounds").valueOr(true), false);
}

TEST(SaveFailureCauseTest, NamesAFullDiskAndAFolderThatCannotBeWritten) {
  testing::InterfaceLanguage english(AppLanguage::en);
  EXPECT_EQ(saveFailureCause(ENOSPC, "cannot write"), "the disk is full");
  EXPECT_EQ(saveFailureCause(EDQUOT, "cannot write"), "the disk is full");
  EXPECT_EQ(saveFailureCause(EROFS, "cannot write"), "the folder cannot be written");
  EXPECT_EQ(saveFailureCause(EIO, "cannot write x: Input/output error"), "cannot write x: Input/output error");
  testing::InterfaceLanguage german(AppLanguage::de);
  EXPECT_EQ(saveFailureCause(ENOSPC, "cannot write"), "der Datenträger ist voll");
}

}  // namespace
}  // namespace talvenor
