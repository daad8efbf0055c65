// The history and overview pages at the history's cap of 20,000 dictations
// (about 16 MB of text): the history page's first paint, one search
// keystroke until the list is filtered again, the memory the open page adds,
// and the overview's figures for all time. A timing main: the figures come
// from the event loop of the offscreen platform, not from a loop of calls.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "core/base/main_queue.h"
#include "core/base/settings_file.h"
#include "records/history_store.h"
#include "records/usage_stats.h"
#include "ui/data/history_page.h"
#include "ui/data/overview_model.h"
#include "paint_watch.h"

using namespace talvenor;

namespace {

const char* kWords[] = {"Patient", "erhält", "Ramipril", "morgens", "Termin", "Bericht", "review", "draft",
                        "Thursday", "invoice", "attached", "release", "planned", "Besprechung", "Montag", "Dosis"};

HistoryItem sampleItem(TimePoint date, int n) {
  HistoryItem item;
  item.id = Uuid::random();
  item.date = item.modifiedAt = date;
  // About 400 characters each of final and raw text: 20,000 items make 16 MB.
  std::string text;
  for (int w = 0; text.size() < 390; ++w) text += std::string(kWords[(n * 7 + w * 3) % 16]) + " ";
  item.finalText = text + std::to_string(n) + ".";
  item.rawText = "ähm " + text + std::to_string(n);
  static const char* apps[][2] = {{"Thunderbird", "org.mozilla.Thunderbird"}, {"Slack", "com.slack.Slack"},
                                  {"Firefox", "firefox"}, {"Terminal", "org.gnome.Terminal"}};
  item.appName = apps[n % 4][0];
  item.bundleID = apps[n % 4][1];
  item.audioSeconds = 6.2;
  item.transcribeMs = 300;
  return item;
}

long residentKB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}


double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const auto home = std::filesystem::temp_directory_path() / ("talvenor-data-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  SettingsFile settings(home / "settings.json");
  SystemWallClock clock;
  ManualQueue queue;
  const Calendar calendar = Calendar::current();

  std::printf("Data pages with %zu history items (machine shared with other builds: figures under load)\n",
              HistoryStore::kMaximumItems);
  {
    HistoryStore store(settings, home / "data", clock);
    std::vector<HistoryItem> items;
    const TimePoint now = clock.now();
    std::size_t bytes = 0;
    for (int n = 0; n < static_cast<int>(HistoryStore::kMaximumItems); ++n) {
      // Twenty dictations a day, going back 1,000 days.
      items.push_back(sampleItem(now - std::chrono::minutes(72 * n), n));
      bytes += items.back().finalText.size() + items.back().rawText.size();
    }
    store.replaceAll(std::move(items));
    store.waitForWrites();
    std::printf("  text in the history: %.1f MB\n", static_cast<double>(bytes) / 1e6);

    UiContext context;
    context.history = &store;
    context.wallClock = &clock;
    context.queue = &queue;
    QApplication::processEvents();
    const long before = residentKB();
    QElapsedTimer timer;
    timer.start();
    auto* page = new HistoryPage(context);
    PaintWatch watch;
    watch.root = page->list();
    app.installEventFilter(&watch);
    page->resize(1000, 680);
    page->show();
    while (watch.paints == 0 && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double firstPaint = timer.nsecsElapsed() / 1e6;
    std::printf("  history page, construction to first paint of the list: %.1f ms (goal 150 ms)\n", firstPaint);
    // The page folds the texts for searching while it is idle after the
    // first paint; a person reaches the search field later than that.
    while (!page->model().searchPrepared() && timer.elapsed() < 20000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    std::printf("  texts folded for searching, in slices while idle: ready %.1f ms after the first paint\n",
                timer.nsecsElapsed() / 1e6 - firstPaint);

    // Keystrokes: each one re-filters, regroups and redraws the list.
    std::vector<double> keys;
    const char* typed = "ramipril";
    for (int i = 0; typed[i]; ++i) {
      watch.paints = 0;
      timer.restart();
      QTest::keyClick(page->searchField(), typed[i]);
      while (watch.paints == 0 && timer.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      keys.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("  search keystroke to redrawn list: first %.1f ms, median %.1f ms, "
                "max after the first %.1f ms (goal 16 ms)\n",
                keys.front(), median(keys), *std::max_element(keys.begin() + 1, keys.end()));
    // The model's own share, without the paint.
    std::vector<double> filter;
    for (const std::string query : {"r", "ra", "ram", "rami", "ramip", "termin 19", "xyz"}) {
      timer.restart();
      page->model().setSearch(query);
      filter.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::printf("  filter and regroup alone: median %.1f ms\n", median(filter));
    QApplication::processEvents();
    const long after = residentKB();
    std::printf("  memory added by the open history page: %.1f MB (goal 30 MB)\n", (after - before) / 1024.0);
    app.removeEventFilter(&watch);
    delete page;
  }

  {
    UsageStatsStore stats(settings, home / "stats", {[] { return std::string("BENCH"); },
                                                    [] { return std::string("Bench"); }, calendar});
    const TimePoint now = clock.now();
    for (int n = 0; n < static_cast<int>(HistoryStore::kMaximumItems); ++n) {
      DictationStatsEvent event;
      event.date = now - std::chrono::minutes(72 * n);
      event.words = 60 + n % 40;
      event.audioSeconds = 20;
      event.transcribeMs = 300;
      event.app = n % 3 ? "org.mozilla.Thunderbird" : "com.slack.Slack";
      stats.record(event);
    }
    settings.set(OverviewModel::kPeriodKey, "all");
    OverviewModel model(stats, settings, clock);
    std::vector<double> runs;
    for (int i = 0; i < 7; ++i) {
      QElapsedTimer timer;
      timer.start();
      model.setTypingWPM(i % 2 ? 40 : 50);  // invalidates the summaries
      const auto cards = model.cards();
      const auto chart = model.chart();
      const auto grid = model.heatmap();
      const auto apps = model.apps();
      const auto corrections = model.correctionsCard();
      runs.push_back(timer.nsecsElapsed() / 1e6);
      if (cards.empty() || chart.bars.empty() || apps.empty() || corrections.byAI < 0 || grid[0][0] < 0) return 1;
    }
    std::printf("Overview, all time over %zu days: cards, chart, heat map, top apps and corrections: median %.1f ms "
                "(goal 50 ms)\n",
                stats.local().days.size(), median(runs));
  }
  std::filesystem::remove_all(home);
  return 0;
}
