// The quick panels and the recording indicator on the offscreen platform:
//  - the quick-history filter over the newest 200 dictations, per keystroke
//    (the model alone, and key press to the redrawn list); goal ≤ 2 ms;
//  - the quick-history shortcut to the panel's first paint, with the history
//    at its cap of 20,000 dictations; goal ≤ 100 ms;
//  - the level meter while recording, as a share of one core; goal ≤ 1 %.
// A timing main: the figures come from Qt's event loop, not a loop of calls.
#include <sys/resource.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "bench_state.h"
#include "paint_watch.h"
#include "core/base/settings_file.h"
#include "core/qt/qt_main_queue.h"
#include "records/history_store.h"
#include "ui/tray/quick_panels.h"
#include "ui/tray/recording_indicator.h"

using namespace talvenor;

namespace {

HistoryItem dictation(TimePoint date, int n) {
  static const char* const texts[] = {
      "Blutdruck 140/90 mmHg, Puls 72, Ramipril 5 mg morgens weiter wie bisher.",
      "Hallo Frau Schäfer, vielen Dank für Ihre Nachricht, ich melde mich morgen wegen des Termins.",
      "Please move the review to Thursday afternoon and add the budget figures for Q3.",
      "Gemäß § 573 Abs. 2 Nr. 2 BGB kündigen wir das Mietverhältnis fristgerecht zum 31.03.",
      "TODO: rename the parser's entry point and update the tests before the release.",
  };
  HistoryItem item;
  item.id = Uuid::random();
  item.date = item.modifiedAt = date;
  item.finalText = std::string(texts[n % 5]) + " (" + std::to_string(n) + ")";
  item.rawText = item.finalText;
  item.appName = "Text Editor";
  item.bundleID = "org.gnome.TextEditor";
  return item;
}

class NoFocus final : public WindowFocus {
 public:
  std::optional<std::uint64_t> focusedWindow() override { return std::nullopt; }
  bool giveFocusTo(std::uint64_t) override { return false; }
};

double waitForPaint(PaintWatch& watch, const QElapsedTimer& since) {
  while (watch.paints == 0 && since.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return since.nsecsElapsed() / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}
double maximum(const std::vector<double>& v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

double cpuSeconds() {
  rusage use{};
  getrusage(RUSAGE_SELF, &use);
  return use.ru_utime.tv_sec + use.ru_stime.tv_sec + (use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

// The process's share of one core while the event loop runs for `seconds`.
double corePercent(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  QElapsedTimer wall;
  wall.start();
  const double before = cpuSeconds();
  loop.exec();
  return (cpuSeconds() - before) / (wall.nsecsElapsed() / 1e9) * 100;
}

// A recorder whose level swings like speech.
class SwingingRecorder final : public RecorderControl {
 public:
  bool isRecording() const override { return recording_; }
  bool isBusy() const override { return false; }
  float level() const override {
    const double t = clock_.nsecsElapsed() / 1e9;
    return static_cast<float>(0.5 + 0.45 * std::sin(t * 7.0) * std::sin(t * 1.3));
  }
  void setInputDevice(std::optional<std::uint32_t>) override {}
  void markNeedsRebuild() override {}
  void rebuildEngine() override {}
  void setOnInterrupted(std::function<void()>) override {}
  EngineOutcome start(FirstAudio) override {
    recording_ = true;
    clock_.start();
    return EngineOutcome::done();
  }
  EngineOutcome restart(FirstAudio onFirstAudio) override { return start(std::move(onFirstAudio)); }
  EngineOutcome continueAfterRouteChange() override { return EngineOutcome::done(); }
  std::vector<float> stop() override {
    recording_ = false;
    return {};
  }
  void pause() override {}
  void resume() override {}
  double duration() const override { return recording_ ? clock_.nsecsElapsed() / 1e9 : 0; }
  bool firstAudioDelivered() const override { return recording_; }
  std::vector<float> samplesSoFar() const override { return {}; }

 private:
  bool recording_ = false;
  QElapsedTimer clock_;
};

// No speech engine: the meter runs while the key is held, nothing is recognised.
class NoSpeech final : public SpeechEngineControl {
 public:
  std::string displayName() const override { return "none"; }
  void load(LoadProgress, LoadDone) override {}
  std::shared_ptr<TranscriptionEngine> recognizer() const override { return nullptr; }
};

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  char pattern[] = "/tmp/talvenor-tray-bench-XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);

  SettingsFile settings(dir / "settings.json");
  SystemWallClock wall;
  SystemMonotonicClock monotonic;
  QtMainQueue queue;
  {
    HistoryStore writer(settings, dir, wall);
    std::vector<HistoryItem> items;
    const TimePoint now = wall.now();
    for (int i = 0; i < 20000; ++i) items.push_back(dictation(now - std::chrono::minutes(i), i));
    writer.replaceAll(std::move(items));
    writer.save();
    writer.waitForWrites();
  }
  HistoryStore history(settings, dir, wall);

  // The filter alone, every prefix of a few queries typed letter by letter.
  const char* const queries[] = {"blutdruck", "schafer", "budget figures", "573", "zzz"};
  std::vector<double> filter;
  {
    QuickHistoryModel model(history.visibleItems());
    for (int round = 0; round < 20; ++round)
      for (const char* query : queries)
        for (std::size_t n = 1; query[n - 1]; ++n) {
          QElapsedTimer t;
          t.start();
          model.setQuery(std::string(query, n));
          filter.push_back(t.nsecsElapsed() / 1e6);
        }
  }

  bench::Parts parts(settings, [] { return std::make_unique<SwingingRecorder>(); },
                     [] { return std::make_unique<NoSpeech>(); });
  AppState::Environment env;
  env.queue = &queue;
  env.clock = &monotonic;
  env.wallClock = &wall;
  AppState state(parts, env);
  state.setSpeechModel(ModelState::ready());
  state.store().setPlaySounds(false);

  NoFocus focus;
  QuickPanels panels(state, &history, queue, focus, {});
  PaintWatch watch;
  app.installEventFilter(&watch);

  // The shortcut to the panel's first paint.
  std::vector<double> opening;
  for (int i = 0; i < 20; ++i) {
    watch.paints = 0;
    QElapsedTimer t;
    t.start();
    panels.toggleHistory();
    watch.root = panels.panel();
    opening.push_back(waitForPaint(watch, t));
    panels.close();
    QCoreApplication::processEvents();
  }

  // Key press in the search field to the redrawn list.
  std::vector<double> keys;
  panels.showHistory();
  watch.root = panels.panel();
  waitForPaint(watch, QElapsedTimer());
  for (int round = 0; round < 5; ++round)
    for (const char* query : queries) {
      QLineEdit& search = panels.historyView()->search();
      search.clear();
      QTest::keyClick(&search, Qt::Key_Backspace);  // re-filters to the whole window
      QCoreApplication::processEvents();
      for (const char* c = query; *c; ++c) {
        watch.paints = 0;
        QElapsedTimer t;
        t.start();
        QTest::keyClick(&search, *c);
        keys.push_back(waitForPaint(watch, t));
      }
    }
  panels.close();
  QCoreApplication::processEvents();

  // The meter: the process's CPU while recording against the same time idle.
  OverlayController indicator(state, [&state] { return state.recorder().level(); });
  const double idle = corePercent(5);
  state.handleHotkeyEvent(HotkeyEvent::pressed(false));
  QElapsedTimer waiting;
  waiting.start();
  while (!state.phase().isRecording() && waiting.elapsed() < 10000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  const bool recording = state.phase().isRecording() && indicator.panel().animating();
  const double meter = corePercent(10);
  // The same recording with the indicator hidden: what the meter itself adds.
  indicator.panel().hide();
  indicator.panel().follow();
  const double recordingAlone = corePercent(10);
  state.handleHotkeyEvent(HotkeyEvent::released());

  std::printf("quick panels and indicator, offscreen, history of 20000 items\n");
  std::printf("filter over the newest 200 (model): median %.3f ms, max %.3f ms (%zu keystrokes)\n", median(filter),
              maximum(filter), filter.size());
  std::printf("search keystroke to redrawn list: median %.2f ms, max %.2f ms (%zu keystrokes)\n", median(keys),
              maximum(keys), keys.size());
  std::printf("shortcut to the panel's first paint: median %.1f ms, max %.1f ms (20 openings)\n", median(opening),
              maximum(opening));
  if (recording)
    std::printf("level meter while recording: %.2f %% of one core (%.2f %% with it, %.2f %% recording with the "
                "indicator hidden, %.2f %% idle)\n",
                meter - recordingAlone, meter, recordingAlone, idle);
  else
    std::printf("level meter: not measured (the state did not start recording)\n");
  std::filesystem::remove_all(dir);
  return recording ? 0 : 1;
}
