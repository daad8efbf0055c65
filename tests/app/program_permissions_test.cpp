// The program's launch and end beside a session that does not answer: the
// permission probe waits on a thread of its own, the launch goes on, the key
// tap and the permission line follow the answer, and the program may end
// while the probe still waits.
#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <thread>

#include "app/app_delegate.h"
#include "core/base/localization.h"
#include "platform/autostart/fake_login_item.h"
#include "platform/desktop/fake_desktop_services.h"
#include "platform/permissions/fake_permission_probe.h"
#include "state/fakes.h"
#include "support/log_capture.h"
#include "support/temp_home.h"

namespace talvenor::testing {
namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "program_permissions_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* instance = new QApplication(argc, argv);
  return *instance;
}

// The program on the state's fakes, started as an earlier start left it (no
// welcome window), with every service host a closed local port.
struct Program {
  Program() {
    app();
    setInterfaceLanguage(AppLanguage::en);
    writeFile(SettingsFile::defaultPath(),
              R"({"modelServerURL": "http://127.0.0.1:9/", "packServiceURL": "http://127.0.0.1:9/v1/",)"
              R"( "updateServiceURL": "http://127.0.0.1:9/", "lastDesignatedRequirement": "sha256:0000"})");
    AppDelegate::Services services{&queue, &queue, &wall, probeShared, &desktop, &identity, &loginItem, &thermal};
    delegate = std::make_unique<AppDelegate>(services, &factory);
  }
  ~Program() {
    probe.release();
    delegate.reset();
  }
  // Runs the queue and Qt's events until `done`, at most two minutes.
  bool settle(const std::function<bool()>& done) {
    for (int i = 0; i < 120000; ++i) {
      queue.runReady();
      QCoreApplication::processEvents();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  bool logged(const std::string& line) const { return log.contains(line); }

  TempHome home;
  Journal journal;
  ManualQueue queue;
  QueueWallClock wall{queue};
  std::shared_ptr<FakePermissionProbe> probeShared = std::make_shared<FakePermissionProbe>();
  FakePermissionProbe& probe = *probeShared;
  FakeDesktopServices desktop;
  JournalingIdentity identity{journal};
  FakeLoginItem loginItem;
  FakeThermal thermal;
  SettingsFile storeSettings{home.path() / "store.json"};
  FakeFactory factory{journal, queue, storeSettings, home.path() / "data"};
  LogCapture log;
  std::unique_ptr<AppDelegate> delegate;
};

constexpr const char* kLaunchLine =
    "permissions [launch] mic=true accessibility=true inputMonitoring=true path=/opt/talvenor/bin/talvenor";

// One program's life (one per process: the guide outlives it): launched
// while the session keeps the probe waiting, ended while it keeps the
// watch's probe waiting.
TEST(ProgramPermissions, TheLaunchGoesOnAndTheProgramEndsWhileTheSessionIsSilent) {
  Program program;
  const auto mainThread = std::this_thread::get_id();
  program.probe.hold(std::chrono::seconds(30));
  program.delegate->applicationDidFinishLaunching({"talvenor"});
  EXPECT_FALSE(program.probe.askedOn(mainThread)) << "the launch asked the session on the main thread";
  ASSERT_TRUE(program.settle([&] { return program.probe.waiting() == 1 || program.probe.askedOn(mainThread); }));
  EXPECT_TRUE(program.logged("thermal state nominal")) << "the state's start did not run";
  EXPECT_FALSE(program.delegate->state().hotkeyActive());
  EXPECT_FALSE(program.logged(kLaunchLine)) << "a permission line before the probe answered";

  program.probe.release();
  ASSERT_TRUE(program.settle([&] { return program.delegate->state().hotkeyActive() && program.logged(kLaunchLine); }))
      << "the answer started neither the key tap nor the permission line";
  EXPECT_TRUE(program.logged("hotkey tap started=true swallowsEsc=true key=fn"));
  EXPECT_FALSE(program.logged("welcome window shown")) << "every right granted at a later start";

  // Quit while the permission watch's probe waits: the program's parts go
  // at once, the probe's thread ends on its own later.
  program.probe.hold(std::chrono::seconds(30));
  program.queue.advance(Seconds(AppState::kPermissionWatchSeconds));
  ASSERT_TRUE(program.settle([&] { return program.probe.waiting() == 1; })) << "the watch never asked";
  program.delegate.reset();
  EXPECT_EQ(program.probe.waiting(), 1) << "the end waited for the probe";
  program.probe.release();
  EXPECT_TRUE(program.settle([&] { return program.probeShared.use_count() == 1; }))
      << "the probe's thread never ended";
  EXPECT_FALSE(program.probe.askedOn(mainThread));
}

}  // namespace
}  // namespace talvenor::testing
