// The talvenor executable: a tray application around the one AppState.
#include <QApplication>
#include <QDBusConnection>
#include <QSocketNotifier>
#include <csignal>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <sys/socket.h>
#include <unistd.h>

#include "app/app_delegate.h"
#include "app/clipboard_at_quit.h"
#include "app/launch_options.h"
#include "app/preview_folders.h"
#include "app/program_inserter.h"
#include "app/program_tray.h"
#include "app/single_instance.h"
#include "app/sync_menu.h"
#include "app/tray_icon.h"
#include "app/tray_presence.h"
#include "cleanup/local_model_copies.h"
#include "cleanup/mirror_downloader.h"
#include "core/base/thread_start.h"
#include "core/base/json_io.h"
#include "core/base/unfinished_writes.h"
#include "core/base/localization.h"
#include "core/base/paths.h"
#include "core/base/log.h"
#include "core/base/paths.h"
#include "core/base/settings_file.h"
#include "core/qt/qt_main_queue.h"
#include "state/thermal.h"
#include "eval/program_eval.h"
#include "help/help_library.h"
#include "input/text_inserter.h"
#include "platform/autostart/xdg_autostart.h"
#include "platform/desktop/linux_desktop_services.h"
#include "platform/frontmost/linux_frontmost.h"
#include "platform/frontmost/window_focus.h"
#include "platform/insertion/clipboard_only_backend.h"
#include "platform/insertion/insertion_backend_factory.h"
#include "platform/permissions/linux_permission_probe.h"
#include "platform/signature/executable_digest.h"
#include "support/crash_handler.h"
#include "ui/kit/appearance.h"
#include "ui/kit/clipboard.h"
#include "ui/kit/window_shortcut.h"

// Xlib's own declaration; its header's macros stay out of this file.
extern "C" int XInitThreads(void);

namespace {

// SIGTERM and SIGINT end the event loop like "Quit", so the system output is
// restored as on every other way out. A second one ends the wait for a
// dictation being written; a third, with the window's thread stuck, ends
// the process where it stands.
int signalPipe[2] = {-1, -1};
volatile std::sig_atomic_t signalsSeen = 0;
void onSignal(int) {
  if (signalsSeen >= 2) ::_exit(1);
  signalsSeen = signalsSeen + 1;
  char c = 1;
  [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}

// Once the program ends with work still running (a dictation past its
// bound), the teardown must not wait for that work without end: what the
// stores had to save is with their writers, and the process ends after a
// grace time whatever still runs.
void endAfterGraceTime() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::thread([] {
      std::this_thread::sleep_for(std::chrono::seconds(10));
      talvenor::appLog().notice("ending: work still running after the grace time");
      std::_Exit(0);
    }).detach();
  });
}

std::function<void()>& onSignalAgain() {
  static std::function<void()> again;
  return again;
}

// The language of the texts printed before the program's own start chose it.
// Read only: "--help" on a new home leaves it as it was.
void chooseLanguageEarly() {
  const talvenor::SettingsFile settings(talvenor::configFolderPath() / "settings.json");
  talvenor::setInterfaceLanguage(talvenor::prefersEnglish(talvenor::preferredLocalizations(settings))
                                     ? talvenor::AppLanguage::en
                                     : talvenor::AppLanguage::de);
}

}  // namespace

int main(int argc, char** argv) {
  const QStringList arguments = [&] {
    QStringList list;
    for (int i = 0; i < argc; ++i) list << QString::fromLocal8Bit(argv[i]);
    return list;
  }();
  const auto options = talvenor::LaunchOptions::parse(arguments);
  // As every Linux program: the options, and nothing started. Neither needs
  // a display.
  if (options.error) {
    chooseLanguageEarly();
    std::fprintf(stderr, "talvenor: %s\n\n%s", options.error->c_str(), talvenor::launchHelpText().c_str());
    return 2;
  }
  if (options.help) {
    chooseLanguageEarly();
    std::fputs(talvenor::launchHelpText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::fputs(talvenor::launchVersionText().c_str(), stdout);
    return 0;
  }
  // The preview reads the user's settings and data from a scratch copy:
  // whatever it changes stays out of the user's folders.
  std::optional<talvenor::PreviewFolders> previewFolders;
  if (options.preview) {
    const char* sync = std::getenv("TALVENOR_SYNC");
    previewFolders.emplace(sync && std::string_view(sync) == "1");
    if (previewFolders->root().empty()) {
      std::fprintf(stderr, "talvenor: no temporary folder for the preview\n");
      return 1;
    }
  }
  // The evaluation modes replace the whole start-up: no window, tray, key
  // monitoring or model load of the program runs beside them. The preview
  // comes first.
  if (!options.preview)
    if (const auto status = talvenor::eval::runEvaluationIfRequested(argc, argv)) return *status;

  // A crash leaves a small record for the diagnostic report.
  talvenor::installCrashHandler(talvenor::crashRecordsFolder(), std::string(TALVENOR_VERSION) + " (" + TALVENOR_BUILD + ")");

  // The clipboard, the typed keys and the trigger keys use Xlib from threads
  // of their own; Xlib must know before its first call.
  XInitThreads();
  QApplication app(argc, argv);
  QApplication::setApplicationName("Talvenor");
  // Window titles end in " — Talvenor", so that a task bar says whose window it is.
  QApplication::setApplicationDisplayName("Talvenor");
  QApplication::setApplicationVersion(TALVENOR_VERSION);
  app.setProperty("talvenorBuild", QString(TALVENOR_BUILD));
  QApplication::setOrganizationDomain("talvenor.com");
  QApplication::setDesktopFileName("com.talvenor.app");
  // A tray program keeps running with no window open.
  QApplication::setQuitOnLastWindowClosed(false);

  // One program per session: before anything watches keys, inserts or
  // writes settings, a later start hands its options to the running program
  // and ends. The preview starts nothing and runs beside it.
  std::unique_ptr<talvenor::LaunchReceiver> laterStarts;
  std::string withoutBus;
  if (!options.preview) {
    auto claim = talvenor::claimInstance(QDBusConnection::sessionBus(),
                                         talvenor::instanceBusName(talvenor::SettingsFile::defaultPath().parent_path()),
                                         arguments.mid(1));
    switch (claim.outcome) {
      case talvenor::InstanceClaim::Outcome::first: laterStarts = std::move(claim.receiver); break;
      case talvenor::InstanceClaim::Outcome::handedOver: return 0;
      case talvenor::InstanceClaim::Outcome::alone: withoutBus = claim.detail; break;
      case talvenor::InstanceClaim::Outcome::failed: {
        chooseLanguageEarly();
        const std::string message =
            talvenor::localizedFormat("Talvenor is already running but does not answer (%@).", {claim.detail});
        std::fprintf(stderr, "%s\n", message.c_str());
        // A start from the desktop or at login has no terminal: the desktop says it.
        talvenor::notifyStartFailure(QDBusConnection::sessionBus(),
                                     QString::fromStdString(talvenor::localized("Talvenor could not start")),
                                     QString::fromStdString(message));
        return 1;
      }
    }
  }

  // Saves cut short by a crash or a kill leave their temporary files (note
  // and history text among them); nobody else writes here now.
  if (!options.preview) {
    talvenor::ProgramFolders folders;
    folders.journals = talvenor::dataFolder();
    folders.flat = {talvenor::dataFolder(), talvenor::configFolder(), talvenor::dataFolder() / "Packs"};
    folders.trees = {talvenor::dataFolder() / "Projects", talvenor::modelsDirectory()};
    // The language models' folder may lie elsewhere (TALVENOR_MLX_DIR).
    const auto mlx = talvenor::mlxModelsDirectory();
    if (const auto inside = mlx.lexically_relative(talvenor::modelsDirectory()).string();
        inside.empty() || inside.starts_with(".."))
      folders.trees.push_back(mlx);
    folders.treeSuffixes = {talvenor::kStagedSuffix};
    folders.shared = {{talvenor::XdgAutostart(std::filesystem::path()).entryPath().parent_path(), talvenor::XdgAutostart::kFileName}};
    const std::size_t removed = talvenor::removeLeftoversOfUnfinishedWrites(folders);
    if (removed > 0) talvenor::appLog().notice("removed %{public}s temporary files of unfinished saves", std::to_string(removed));
  }

  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
      char c;
      [[maybe_unused]] auto n = ::read(signalPipe[0], &c, 1);
      static bool first = true;
      if (first) {
        first = false;
        talvenor::quitProgram();
      } else if (onSignalAgain()) {
        onSignalAgain()();
      }
    });
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
  }
  // A reader that closes its end early (a paste given up, a helper that
  // ended) is an error for that write, not the end of the program.
  std::signal(SIGPIPE, SIG_IGN);

  talvenor::QtMainQueue queue;
  talvenor::SystemMonotonicClock clock;
  talvenor::SystemWallClock wallClock;
  auto probe = std::make_shared<talvenor::LinuxPermissionProbe>();
  talvenor::LinuxDesktopServices desktop;
  // Once this program ends (Quit, a signal, a restart), a later start waits
  // for it to be gone and becomes the program; handed to an ending program,
  // it would end with it and leave nothing running.
  if (laterStarts) {
    desktop.setBeforeNewInstance([receiver = laterStarts.get()] { receiver->close(); });
    talvenor::setWhenQuitting([receiver = laterStarts.get()] { receiver->close(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [receiver = laterStarts.get()] { receiver->close(); });
  }
  // Work on threads nobody joins (a summary that lost to its time limit, a
  // long dictation's sections, a feedback send, an update check) may still
  // use the pipeline the program is about to take down; its network waits
  // are cut short, and the main queue below is closed to it from here on.
  QObject::connect(&app, &QCoreApplication::aboutToQuit, [] {
    if (!talvenor::finishDetachedWork(std::chrono::seconds(5)))
      talvenor::appLog().notice("late work still running at the end");
  });
  talvenor::ExecutableDigest identity;
  talvenor::XdgAutostart loginItem(desktop.executablePath());
  talvenor::SysfsThermalMonitor thermal(queue);
  talvenor::LinuxFrontmost frontmost;
  // The preview inserts nothing: no desktop back end is opened (nor logged).
  talvenor::TextInserter textInserter(options.preview ? std::make_shared<talvenor::ClipboardOnlyBackend>(nullptr)
                                                      : talvenor::makeInsertionBackend(queue),
                                      queue);
  talvenor::ProgramTextInserter inserter(textInserter);

  talvenor::AppDelegate delegate(
      {&queue, &clock, &wallClock, probe, &desktop, &identity, &loginItem, &thermal, &frontmost, &inserter});
  const auto windowFocus = talvenor::makeWindowFocus();
  const auto quickPanels = talvenor::makeQuickPanels(delegate, queue, wallClock, *windowFocus);
  if (options.preview) {
    talvenor::addQuickPanelsToPreview(delegate.previewWindows(), *quickPanels);
    // One window and nothing else: no tray, no start sequence, no log line.
    const auto environment = talvenor::PreviewEnvironment::fromProcess();
    talvenor::applyAppearance(talvenor::previewAppearance(environment));
    delegate.runPreview(*options.preview, environment, [](int status) { QApplication::exit(status); });
    // The guide's pictures: "--show-help" opens it over the previewed page.
    if (options.showHelp && delegate.showHelp) delegate.showHelp(*options.showHelp);
    return app.exec();
  }
  // A build tree started once may have written its own path into the login
  // entry; the installed program, or any program once that path is gone,
  // takes the entry back.
  if (const auto before =
          loginItem.takeBack(talvenor::XdgAutostart::isInstalledLocation(desktop.executablePath())))
    talvenor::appLog().notice("login item starts this program again, not %{public}s", *before);
  talvenor::applyAppearance(std::nullopt);
  textInserter.setTerminalTest(talvenor::terminalInFront(delegate.state().styleCatalog(), frontmost));
  // A dictation that stays on the clipboard under professional secrecy is
  // kept out of clipboard histories.
  textInserter.setSecretWhenLeft([&delegate] { return delegate.state().professionalSecrecyOn(); });
  // Keys go out once the user's are up: the desktop adds a held modifier of
  // any keyboard to ours.
  // Keys still down when that wait gives up mean none are sent at all.
  textInserter.setKeysUpWait([&delegate](std::function<void(bool)> then) {
    delegate.state().hotkey().whenKeysReleased(
        [&delegate, then = std::move(then)] { then(!delegate.state().hotkey().anyKeyHeld()); });
  });
  talvenor::TrayIcon tray(delegate.state());
  tray.show();
  if (!withoutBus.empty())
    talvenor::appLog().notice("no session bus, started without looking for a running Talvenor: %{public}s", withoutBus);
  // Without a tray the window is the way in: it opens at the start and
  // carries the tray's menu.
  talvenor::TrayPresence trayPresence([&](bool available) {
    talvenor::appLog().notice("system tray available=%{public}s", std::string(available ? "true" : "false"));
    delegate.mainWindow().setProgramMenu(available ? nullptr : &tray.menu());
    if (!available) delegate.mainWindow().show();
  });
  if (!trayPresence.available()) {
    delegate.mainWindow().setProgramMenu(&tray.menu());
    delegate.mainWindow().show(talvenor::MainSection::overview);
  }
  // "Open Talvenor …" from every window, not only while the tray menu is open.
  talvenor::EveryWindowShortcut openShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma),
                                             [&] { delegate.mainWindow().show(talvenor::MainSection::overview); });
  onSignalAgain() = [&delegate] {
    delegate.state().endQuitWaitNow();
    endAfterGraceTime();
  };
  QObject::connect(&app, &QApplication::aboutToQuit, [&] {
    if (delegate.state().quitLeftWorkRunning()) endAfterGraceTime();
    delegate.applicationWillTerminate();
    // A recovery code copied within its minute does not outlive the program.
    talvenor::QtClipboard::clearSecretsNow();
    // A clipboard the program holds (a restored one, a text left there)
    // would end with it: it goes to the clipboard manager, and without one
    // the user learns which text is gone.
    const auto ending = textInserter.clipboardEndingWithProgram();
    textInserter.handOverClipboard();
    if (ending) talvenor::tellClipboardEnds(*ending);
  });
  delegate.applicationDidFinishLaunching(QApplication::arguments());
  talvenor::appLog().notice("system tray available=%{public}s",
                            std::string(trayPresence.available() ? "true" : "false"));
  talvenor::ProgramTray trayMenu(delegate, tray, *quickPanels);
  {
    auto& windows = trayMenu.windows();
    windows.showFeedback = [&] { delegate.showFeedbackWindow(); };
    windows.showHelp = [&](const std::string& chapter) {
      if (delegate.showHelp) delegate.showHelp(chapter.empty() ? std::nullopt : std::optional<std::string>(chapter));
    };
    windows.tours = [] {
      std::vector<talvenor::PracticeTourEntry> tours;
      if (auto library = talvenor::HelpLibrary::current())
        for (const auto& tour : library->tours) tours.push_back({tour.id, tour.content.title, tour.content.package});
      return tours;
    };
    auto& updater = delegate.support().updater();
    windows.checkForUpdates = [&] { delegate.support().checkForUpdates(); };
    windows.updaterRunning = [&updater] { return updater.isRunning(); };
    windows.pendingVersion = [&updater] { return updater.pendingVersion(); };
    // The icon's dot follows an update that waits.
    updater.addObserver([&] { tray.setPendingUpdate(updater.pendingVersion().has_value()); });
  }
  std::unique_ptr<talvenor::SyncMenu> syncMenu;
  if (delegate.sync()) {
    syncMenu = std::make_unique<talvenor::SyncMenu>(delegate.sync()->engine(), tray.menu());
    syncMenu->presentSheet = [&delegate](bool enterCode) {
      return talvenor::presentSyncSheet(delegate.mainWindow(), enterCode);
    };
    trayMenu.setSyncMenu(&syncMenu->menu());
    trayMenu.menu().rebuild();
  }
  auto showKeyAccess = [&] {
    trayMenu.setKeyAccessAdvice(delegate.state().hotkeyActive() ? std::nullopt
                                                                : delegate.permissions().keyAccessAdvice());
  };
  showKeyAccess();
  delegate.state().addObserver([&](talvenor::StateField field) {
    if (field == talvenor::StateField::hotkeyActive) showKeyAccess();
  });
  // The advice follows the probe's answers; the first comes after the start.
  delegate.permissions().addRightsObserver([&](const talvenor::PermissionSnapshot&) { showKeyAccess(); });
  // A later start shows the window at its section, or the guide at its
  // topic; with neither, the window as "Open Talvenor …" opens it.
  if (laterStarts)
    laterStarts->setHandler([&](const QStringList& later) {
      const auto asked = talvenor::LaunchOptions::parse(later);
      std::string asText = later.join(' ').left(300).toStdString();
      if (later.join(' ').size() > 300) asText += " …";
      talvenor::appLog().notice("a later start handed over: %{public}s", asText);
      if (asked.showHelp && delegate.showHelp) delegate.showHelp(*asked.showHelp);
      if (asked.showSettings)
        delegate.mainWindow().show(talvenor::mainSectionForName(*asked.showSettings));
      else if (!asked.showHelp)
        delegate.mainWindow().show(talvenor::MainSection::overview);
    });

  return app.exec();
}
