// The talvenor executable: a tray application around the one AppState.
#include <QApplication>
#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

#include "app/app_delegate.h"
#include "app/program_inserter.h"
#include "app/sync_menu.h"
#include "app/tray_icon.h"
#include "core/qt/qt_main_queue.h"
#include "core/state/thermal.h"
#include "eval/program_eval.h"
#include "input/text_inserter.h"
#include "platform/autostart/xdg_autostart.h"
#include "platform/desktop/linux_desktop_services.h"
#include "platform/frontmost/linux_frontmost.h"
#include "platform/insertion/insertion_backend_factory.h"
#include "platform/permissions/linux_permission_probe.h"
#include "platform/signature/executable_digest.h"

// Xlib's own declaration; its header's macros stay out of this file.
extern "C" int XInitThreads(void);

namespace {

// SIGTERM and SIGINT end the event loop like "Quit", so the system output is
// restored as on every other way out.
int signalPipe[2] = {-1, -1};
void onSignal(int) {
  char c = 1;
  [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}

}  // namespace

int main(int argc, char** argv) {
  // The evaluation modes replace the whole start-up: no window, tray, key
  // monitoring or model load of the program runs beside them.
  if (const auto status = talvenor::eval::runEvaluationIfRequested(argc, argv)) return *status;

  // The clipboard, the typed keys and the trigger keys use Xlib from threads
  // of their own; Xlib must know before its first call.
  XInitThreads();
  QApplication app(argc, argv);
  QApplication::setApplicationName("Talvenor");
  QApplication::setApplicationVersion(TALVENOR_VERSION);
  QApplication::setOrganizationDomain("talvenor.com");
  QApplication::setDesktopFileName("com.talvenor.app");
  // A tray program keeps running with no window open.
  QApplication::setQuitOnLastWindowClosed(false);

  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
      char c;
      [[maybe_unused]] auto n = ::read(signalPipe[0], &c, 1);
      QApplication::quit();
    });
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
  }

  talvenor::QtMainQueue queue;
  talvenor::SystemMonotonicClock clock;
  talvenor::SystemWallClock wallClock;
  talvenor::LinuxPermissionProbe probe;
  talvenor::LinuxDesktopServices desktop;
  talvenor::ExecutableDigest identity;
  talvenor::XdgAutostart loginItem(desktop.executablePath());
  talvenor::SysfsThermalMonitor thermal(queue);
  talvenor::LinuxFrontmost frontmost;
  talvenor::TextInserter textInserter(talvenor::makeInsertionBackend(queue), queue);
  talvenor::ProgramTextInserter inserter(textInserter);

  talvenor::AppDelegate delegate(
      {&queue, &clock, &wallClock, &probe, &desktop, &identity, &loginItem, &thermal, &frontmost, &inserter});
  textInserter.setTerminalTest(talvenor::terminalInFront(delegate.state().styleCatalog(), frontmost));
  talvenor::TrayIcon tray(delegate.state());
  tray.show();
  QObject::connect(&app, &QApplication::aboutToQuit, [&] {
    delegate.applicationWillTerminate();
    // A clipboard the program holds (a restored one, a text left there)
    // would end with it.
    textInserter.handOverClipboard();
  });
  delegate.applicationDidFinishLaunching(QApplication::arguments());
  std::unique_ptr<talvenor::SyncMenu> syncMenu;
  if (delegate.sync()) syncMenu = std::make_unique<talvenor::SyncMenu>(delegate.sync()->engine(), tray.menu());
  auto showKeyAccess = [&] {
    tray.setKeyAccessAdvice(delegate.state().hotkeyActive() ? std::nullopt : delegate.permissions().keyAccessAdvice());
  };
  showKeyAccess();
  delegate.state().addObserver([&](talvenor::StateField field) {
    if (field == talvenor::StateField::hotkeyActive) showKeyAccess();
  });

  return app.exec();
}
