// Device sync in the running program: the engine attaches to the state's
// stores, works inside the "Talvenor" folder of the folder the user chose,
// and a change in a store starts a pass.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <thread>

#include "app/app_delegate.h"
#include "app/program_sync.h"
#include "app/sync_menu.h"
#include "core/base/localization.h"
#include "core/qt/qt_main_queue.h"
#include "records/device.h"
#include "support/temp_home.h"

namespace talvenor::testing {
namespace {

namespace fs = std::filesystem;

QApplication& app() {
  static int argc = 1;
  static char name[] = "program_sync_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

template <class Pred>
bool spinUntil(Pred done, int seconds = 15) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > seconds * 1000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(ProgramSyncTest, TheEngineAttachesAndSyncsInsideTheTalvenorFolder) {
  app();
  setInterfaceLanguage(AppLanguage::en);
  TempHome home;
  TempDir shared;
  testing::writeFile(shared / "notes.txt", "the user's own file");
  // The key in a file of its own, so that no keyring is needed here.
  ::setenv("TALVENOR_SYNC_KEYFILE", (home.path() / "sync.key").c_str(), 1);
  SettingsFile settings(SettingsFile::defaultPath());
  QtMainQueue queue;
  SystemMonotonicClock clock;
  SystemWallClock wall;
  ProgramParts parts(settings, queue, wall);
  AppState::Environment environment;
  environment.queue = &queue;
  environment.clock = &clock;
  environment.wallClock = &wall;
  AppState state(parts, environment);
  ProgramSync sync(settings, queue, wall, state, parts.records());
  SyncEngine& engine = sync.engine();
  QMenu tray;
  SyncMenu menu(engine, tray);
  EXPECT_EQ(SyncMenu::statusText(engine), "Sync is off");

  engine.setEnabled(true);
  ASSERT_TRUE(spinUntil([&] { return engine.status().kind == SyncStatus::Case::unavailable; }));
  EXPECT_EQ(SyncMenu::statusText(engine), "Choose the folder that your file-sync program shares.");

  engine.setFolder(shared.path());
  ASSERT_TRUE(spinUntil([&] { return engine.status().kind == SyncStatus::Case::synced; }))
      << describe(engine.status());
  EXPECT_EQ(SyncMenu::statusText(engine), "Up to date");
  const std::string id = currentDeviceID(settings);
  const fs::path own = shared / "Talvenor" / "devices" / id;
  EXPECT_TRUE(fs::exists(shared / "Talvenor" / "vault.json"));
  EXPECT_TRUE(fs::exists(own / "profile.tlvenc"));
  EXPECT_EQ(fs::file_size(home.path() / "sync.key"), 32u);
  EXPECT_EQ(testing::readFile(shared / "notes.txt"), "the user's own file");
  EXPECT_EQ(engine.ledger().written.size(), 3u);  // profile, statistics, notes

  // A new dictionary entry starts a pass five seconds later, which publishes it.
  const auto key = *engine.key();
  state.store().editDictionary([](auto& d) { d.push_back(DictionaryEntry{Uuid::random(), "Bisoprolol", {}}); });
  ASSERT_TRUE(spinUntil([&] {
    auto bytes = testing::readFile(own / "profile.tlvenc");
    try {
      return SyncCrypto::openSyncFile(bytes, key).find("Bisoprolol") != std::string::npos;
    } catch (...) {
      return false;
    }
  }));

  // A file of another computer that is not read is named instead of "Up to date".
  fs::create_directories(shared / "Talvenor" / "devices" / "OTHER");
  fs::create_symlink("/dev/zero", shared / "Talvenor" / "devices" / "OTHER" / "profile.tlvenc");
  engine.syncNow();
  ASSERT_TRUE(spinUntil([&] {
    return !engine.remoteProblems().empty() && engine.status().kind == SyncStatus::Case::synced;
  })) << describe(engine.status());
  EXPECT_EQ(SyncMenu::statusText(engine),
            "Up to date, except files of other computers that could not be read: OTHER/profile.tlvenc");
  setInterfaceLanguage(AppLanguage::de);
  EXPECT_EQ(SyncMenu::statusText(engine),
            "Aktuell, außer Dateien anderer Computer, die nicht gelesen werden konnten: OTHER/profile.tlvenc");
  setInterfaceLanguage(AppLanguage::en);
  ::unsetenv("TALVENOR_SYNC_KEYFILE");
}

}  // namespace
}  // namespace talvenor::testing
