// The notes page with 2,000 notes: the time from making the page to its first
// paint, and from a keystroke in its search to the redrawn list. The page
// again with 1,000 notes of which the selected one holds 5 MB: opening it,
// a keystroke in the note, a keystroke in the search and a save. Then the
// data page's backup with 20,000 history items: making and writing the file,
// and reading and restoring it into an empty computer.
// A timing main: the page figures come from the event loop of the offscreen
// platform, not from a loop of calls.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/base/main_queue.h"
#include "core/base/settings_file.h"
#include "corrections/backup_file.h"
#include "records/history_store.h"
#include "records/note_store.h"
#include "records/usage_stats.h"
#include "ui/kit/clipboard.h"
#include "ui/notes/notes_page.h"
#include "paint_watch.h"

using namespace talvenor;

namespace {


double waitForPaint(PaintWatch& watch, const QElapsedTimer& since) {
  while (watch.paints == 0 && since.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return since.nsecsElapsed() / 1e6;
}

// A keystroke in the search: the filtering runs inside setText; the list's
// layout and paint follow on the event loop, when any row changed (a key
// that leaves the same notes changes nothing on screen, and nothing paints).
double searchKeystroke(QLineEdit* field, QChar c) {
  QElapsedTimer timer;
  timer.start();
  field->setText(field->text() + c);
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
  return timer.nsecsElapsed() / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::filesystem::path scratch(const char* name) {
  auto dir = std::filesystem::temp_directory_path() / (std::string("talvenor-bench-") + name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  SystemWallClock clock;
  const TimePoint now = clock.now();

  // ---- Notes page ----
  const auto notesDir = scratch("notes");
  NoteStore notes(notesDir, clock, [] { return std::string("BENCH"); });
  std::vector<Note> list;
  for (int i = 0; i < 2000; ++i) {
    Note n;
    n.id = Uuid::random();
    n.text = "Termin " + std::to_string(i) + " mit Frau Berger\nRamipril 5 mg morgens, Kontrolle in " +
             std::to_string(i % 12 + 1) + " Wochen. Befund ohne Auffälligkeiten.";
    n.createdAt = n.modifiedAt = now - std::chrono::hours(i);
    if (i % 5 == 0) {
      n.summary = "- Termin " + std::to_string(i) + "\n- Kontrolle";
      n.summaryAt = n.modifiedAt;
    }
    list.push_back(std::move(n));
  }
  notes.setNotes(list);

  ManualQueue queue;
  FakeClipboard clipboard;
  UiContext context;
  context.notes = &notes;
  context.queue = &queue;
  context.wallClock = &clock;
  context.clipboard = &clipboard;

  std::vector<double> opens;
  for (int round = 0; round < 5; ++round) {
    PaintWatch watch;
    QElapsedTimer timer;
    timer.start();
    NotesPage page(context);
    watch.root = &page;
    app.installEventFilter(&watch);
    page.resize(1000, 680);
    page.show();
    opens.push_back(waitForPaint(watch, timer));
    app.removeEventFilter(&watch);
  }

  NotesPage page(context);
  page.resize(1000, 680);
  page.show();
  QTest::qWaitForWindowExposed(&page);
  std::vector<double> keys;
  const QString query = "termin 19 berger";
  for (QChar c : query) keys.push_back(searchKeystroke(page.searchField(), c));
  std::printf("notes page, 2,000 notes: first paint median %.1f ms (of 5), max %.1f ms\n", median(opens),
              *std::max_element(opens.begin(), opens.end()));
  std::printf("notes search, keystroke to updated list: median %.1f ms, max %.1f ms (%zu keys)\n", median(keys),
              *std::max_element(keys.begin(), keys.end()), keys.size());

  // ---- A 5 MB note among 1,000 ----
  {
    const auto bigDir = scratch("notes-5mb");
    NoteStore bigNotes(bigDir, clock, [] { return std::string("BENCH"); });
    std::vector<Note> bigList;
    for (int i = 0; i < 1000; ++i) {
      Note n;
      n.id = Uuid::random();
      n.text = "Besprechung " + std::to_string(i) + "\nProtokoll, Punkte und Aufgaben der Woche.";
      n.createdAt = n.modifiedAt = now - std::chrono::hours(i + 1);
      bigList.push_back(std::move(n));
    }
    std::string big = "Diktat Kapitel eins\n";
    for (int line = 0; big.size() < 5'000'000; ++line)
      big += "Zeile " + std::to_string(line) + ": Der Patient berichtet über Schmerzen im Knie seit drei Wochen.\n";
    bigList.front().text = big;
    bigList.front().modifiedAt = now;
    bigNotes.setNotes(bigList);
    UiContext bigContext = context;
    bigContext.notes = &bigNotes;

    // Opening: from making the page to its first paint, the 5 MB note in the editor.
    PaintWatch openWatch;
    QElapsedTimer timer;
    timer.start();
    NotesPage page(bigContext);
    openWatch.root = &page;
    app.installEventFilter(&openWatch);
    page.resize(1000, 680);
    page.show();
    const double openMs = waitForPaint(openWatch, timer);
    app.removeEventFilter(&openWatch);
    QTest::qWaitForWindowExposed(&page);
    if (!page.editorView() || page.editorView()->model().text().size() < 5'000'000)
      std::printf("5 MB note: NOT opened in the editor\n");

    // Keystrokes in the note, at its end: from the key to the editor's next paint.
    QPlainTextEdit* editor = page.editorView()->editor();
    editor->setFocus();
    editor->moveCursor(QTextCursor::End);
    std::vector<double> typed;
    for (QChar c : QString("und heute")) {
      PaintWatch watch;
      watch.root = editor->viewport();
      app.installEventFilter(&watch);
      timer.restart();
      QTest::keyClicks(editor, QString(c));
      typed.push_back(waitForPaint(watch, timer));
      app.removeEventFilter(&watch);
    }

    // The save the editor makes after a pause: what the window's thread does,
    // then the writer's time to the disk.
    timer.restart();
    page.editorView()->model().saveNow();
    const double saveMs = timer.nsecsElapsed() / 1e6;
    bigNotes.waitForWrites();
    const double writtenMs = timer.nsecsElapsed() / 1e6;
    const bool saved = bigNotes.notes().front().text.ends_with("und heute");

    // Search keystrokes: from the key to the redrawn list.
    std::vector<double> searched;
    for (QChar c : QString("knie 42")) searched.push_back(searchKeystroke(page.searchField(), c));
    std::printf("notes page, 1,000 notes, the selected one %.1f MB: opened (first paint) %.1f ms\n",
                big.size() / 1e6, openMs);
    std::printf("  keystroke in the note to its repaint: median %.1f ms, max %.1f ms (%zu keys)\n", median(typed),
                *std::max_element(typed.begin(), typed.end()), typed.size());
    std::printf("  search keystroke to updated list: median %.1f ms, max %.1f ms (%zu keys)\n", median(searched),
                *std::max_element(searched.begin(), searched.end()), searched.size());
    std::printf("  save: %.1f ms on the window's thread, %.1f ms until on disk (%s)\n", saveMs, writtenMs,
                saved ? "saved" : "NOT saved");
  }

  // ---- Backup of 20,000 history items ----
  const auto from = scratch("backup-from");
  SettingsFile settings(from / "settings.json");
  PersonalizationStore store(settings, from / "data",
                             PersonalizationStore::Dependencies{{}, [] { return CleanupBackend::mlx; }});
  HistoryStore history(settings, from / "data", clock);
  UsageStatsStore stats(settings, from / "data",
                        UsageStatsStore::Dependencies{[] { return std::string("BENCH"); },
                                                      [] { return std::string("Bench"); }, Calendar("UTC")});
  std::vector<HistoryItem> items;
  for (int i = 0; i < 20000; ++i) {
    HistoryItem item;
    item.id = Uuid::random();
    item.date = item.modifiedAt = now - std::chrono::minutes(i);
    item.rawText = "hallo herr berger vielen dank ich melde mich morgen wegen termin " + std::to_string(i);
    item.finalText = "Hallo Herr Berger, vielen Dank. Ich melde mich morgen wegen Termin " + std::to_string(i) + ".";
    item.appName = "Thunderbird";
    item.audioSeconds = 6.2;
    items.push_back(std::move(item));
  }
  history.replaceAll(items);
  BackupStores stores{store, history, notes, stats};
  const auto file = from / "Talvenor-Backup.json";
  FileDialogs dialogs;
  dialogs.chooseSavePath = [&](const std::string&, const FileType&, ChosenPath chosen) { chosen(file); };
  dialogs.chooseOpenPath = [&](const std::vector<FileType>&, ChosenPath chosen) { chosen(file); };
  dialogs.showAlert = [](const std::string& t, const std::string& m) { std::printf("alert: %s %s\n", t.c_str(), m.c_str()); };

  // The data page makes the backup on the window's thread and hands the
  // encoding and writing to a worker: the first figure is what the window waits.
  QElapsedTimer timer;
  timer.start();
  const BackupFile made = BackupFile::make(stores, true, now, "Bench");
  const double makeMs = timer.nsecsElapsed() / 1e6;
  const bool written = !BackupFile::write(made, file);
  const double writeMs = timer.nsecsElapsed() / 1e6;

  const auto to = scratch("backup-to");
  SettingsFile settings2(to / "settings.json");
  PersonalizationStore store2(settings2, to / "data",
                              PersonalizationStore::Dependencies{{}, [] { return CleanupBackend::mlx; }});
  HistoryStore history2(settings2, to / "data", clock);
  NoteStore notes2(to / "data", clock, [] { return std::string("OTHER"); });
  UsageStatsStore stats2(settings2, to / "data",
                         UsageStatsStore::Dependencies{[] { return std::string("OTHER"); },
                                                       [] { return std::string("Other"); }, Calendar("UTC")});
  BackupStores stores2{store2, history2, notes2, stats2};
  timer.restart();
  std::optional<BackupFile> backup;
  BackupFile::open(dialogs, now, [&](std::optional<BackupFile> read) { backup = std::move(read); });
  const double readMs = timer.nsecsElapsed() / 1e6;
  timer.restart();
  std::set<BackupFile::Part> all(BackupFile::kAllParts.begin(), BackupFile::kAllParts.end());
  if (backup) backup->restore(all, stores2, {}, now);
  const double restoreMs = timer.nsecsElapsed() / 1e6;
  std::printf("backup, 20,000 history items and 2,000 notes (%s, %.1f MB): made and written %.0f ms, of which "
              "%.0f ms on the window's thread\n",
              written ? "written" : "NOT written", std::filesystem::file_size(file) / 1e6, writeMs, makeMs);
  std::printf("restore: read and checked %.0f ms (worker), merged into an empty computer %.0f ms (window's thread, "
              "%zu items)\n",
              readMs, restoreMs, history2.items().size());
  history.waitForWrites();
  history2.waitForWrites();
  return 0;
}
