// The main window with the history at its cap of 20,000 dictations: the time
// from "Open Talvenor …" (MainWindowController::show) to the window's first
// paint, and from a keystroke in the sidebar search to the redrawn sidebar.
// A timing main: the figures come from the event loop of the offscreen
// platform, not from a loop of calls.
#include <QApplication>
#include <QElapsedTimer>
#include <QListView>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "cleanup/http_client.h"
#include "paint_watch.h"
#include "core/base/main_queue.h"
#include "core/base/settings_file.h"
#include "packs/pack_manager.h"
#include "records/history_store.h"
#include "ui/window/main_window_controller.h"

using namespace talvenor;

namespace {

HistoryItem sampleItem(TimePoint date, int n) {
  HistoryItem item;
  item.id = Uuid::random();
  item.date = item.modifiedAt = date;
  item.rawText = "hallo herr berger vielen dank für ihre nachricht ich melde mich morgen wegen termin " +
                 std::to_string(n);
  item.finalText = "Hallo Herr Berger, vielen Dank für Ihre Nachricht. Ich melde mich morgen wegen Termin " +
                   std::to_string(n) + ".";
  item.appName = "Thunderbird";
  item.bundleID = "org.mozilla.Thunderbird";
  item.category = "email";
  item.audioSeconds = 6.2;
  item.languageCode = "de";
  return item;
}

// Milliseconds until the watched widgets painted; gives up after 10 s.
double waitForPaint(PaintWatch& watch, const QElapsedTimer& since) {
  watch.paints = 0;
  while (watch.paints == 0 && since.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return since.nsecsElapsed() / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  char pattern[] = "/tmp/talvenor-window-bench-XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);

  SettingsFile settings(dir / "settings.json");
  SystemWallClock wall;
  ManualQueue queue;
  HttpClient http;
  {
    HistoryStore writer(settings, dir, wall);
    std::vector<HistoryItem> items;
    const TimePoint now = wall.now();
    for (int i = 0; i < 20000; ++i) items.push_back(sampleItem(now - std::chrono::minutes(i), i));
    writer.replaceAll(std::move(items));
    writer.save();
    writer.waitForWrites();
  }
  HistoryStore history(settings, dir, wall);
  PackManager::Setup setup;
  setup.settings = &settings;
  setup.directory = dir / "Packs";
  setup.base = "http://127.0.0.1:9/v1/";
  setup.queue = &queue;
  setup.http = &http;
  PackManager packs(std::move(setup));

  UiContext context;
  context.history = &history;
  context.packs = &packs;
  context.settings = &settings;
  context.queue = &queue;
  context.wallClock = &wall;
  MainWindowController controller(context);

  PaintWatch watch;
  app.installEventFilter(&watch);

  QElapsedTimer timer;
  timer.start();
  controller.show(MainSection::overview);
  watch.root = controller.window();
  const double firstPaint = waitForPaint(watch, timer);

  // Re-openings at other sections: a fresh page each time.
  std::vector<double> reopen;
  const MainSection sections[] = {MainSection::history, MainSection::keyboard, MainSection::data, MainSection::overview};
  for (int i = 0; i < 20; ++i) {
    controller.window()->close();
    QCoreApplication::processEvents();
    timer.restart();
    controller.show(sections[i % 4]);
    reopen.push_back(waitForPaint(watch, timer));
  }

  // Keystrokes in the search field, each followed by the sidebar's redraw.
  QLineEdit* search = controller.window()->searchField();
  // The sidebar column: the field with its new letter and the list below it.
  watch.root = controller.window()->sidebar()->parentWidget();
  std::vector<double> keys;
  for (int round = 0; round < 5; ++round) {
    for (const char* query : {"dictation", "worterbuch", "icloud"}) {
      search->clear();
      QCoreApplication::processEvents();
      for (const char* c = query; *c; ++c) {
        timer.restart();
        QTest::keyClick(search, *c);
        keys.push_back(waitForPaint(watch, timer));
      }
    }
  }
  std::printf("main window, history of 20000 items, offscreen\n");
  std::printf("first paint after show: %.1f ms (first window); re-opening: median %.1f ms, max %.1f ms (20 runs)\n",
              firstPaint, median(reopen), *std::max_element(reopen.begin(), reopen.end()));
  std::printf("sidebar search keystroke to redraw: median %.2f ms, max %.2f ms (%zu keystrokes)\n", median(keys),
              *std::max_element(keys.begin(), keys.end()), keys.size());
  std::filesystem::remove_all(dir);
  return 0;
}
