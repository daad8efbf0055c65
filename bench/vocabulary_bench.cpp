// The dictionary page at 5,000 entries: the time from building the page to
// its first full paint, a keystroke in the search field to the repainted
// table, a click on the sort column to the repainted table, and an import
// preview of 10,000 rows (decoding the file, both plans, the drawn sheet).
// A timing main: medians of several runs through the offscreen platform.
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QRadioButton>
#include <QTableView>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <vector>

#include "core/base/main_queue.h"
#include "core/base/settings_file.h"
#include "core/settings/personalization_store.h"
#include "corrections/transfer_files.h"
#include "ui/kit/ui_context.h"
#include "ui/vocabulary/dictionary_page.h"
#include "ui/vocabulary/import_preview.h"
#include "ui/vocabulary/list_sections.h"

using namespace talvenor;

namespace {

// Fills a store in a temporary directory with 5,000 entries, then times the dictionary page and
// the import preview against it. Each step runs inside timed(), which gives milliseconds, and the
// samples are reduced to medians for the printout. Painting is forced with grab() and repaint(),
// so it falls inside the measured call and not into a later turn of the event loop. The store
// stays the same throughout, because the preview is never confirmed.
const char* kWords[] = {"Metoprolol", "Kubernetes", "Innsbruck", "Ramipril", "PostgreSQL", "Grafana", "Zell",
                        "Amoxicillin", "Huber", "Müller", "Café", "Prometheus", "Bisoprolol", "item"};

std::vector<DictionaryEntry> entries(int count, int salt) {
  std::vector<DictionaryEntry> out;
  out.reserve(count);
  for (int i = 0; i < count; ++i) {
    const std::string word = kWords[i % std::size(kWords)];
    // Words repeat after 14 entries, but the number makes each term unique. Salts 0 and 3 give
    // numbers that never meet (0, 7, 14 against 3, 10, 17), so the two lists used below share no
    // term, though they do share aliases.
    out.push_back(DictionaryEntry{Uuid::random(), word + " " + std::to_string(i * 7 + salt),
                                  {word + " alias " + std::to_string(i), "misheard " + std::to_string(i)}});
  }
  return out;
}

// Needs at least one value; the callers pass 3 to 40. With an even count it takes the upper of the
// two middle values, such as index 20 of 40. The copy leaves the caller's order alone.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Counts only what runs before `work` returns, including the destruction of its locals, but not
// events it leaves queued.
double timed(const std::function<void()>& work) {
  QElapsedTimer timer;
  timer.start();
  work();
  return timer.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  // Has to be set before the QApplication is made, since its constructor loads the platform
  // plugin.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // The process id keeps two runs at the same time out of each other's files.
  const auto dir = std::filesystem::temp_directory_path() / ("talvenor-vocabulary-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  {
    // Everything that uses the directory lives in this block, so it is destroyed before the
    // directory is removed. The settings come first because the store is built on them and must go
    // before them.
    SettingsFile settings(dir / "settings.json");
    PersonalizationStore store(settings, dir / "data");
    store.setDictionary(entries(5000, 0));
    ManualQueue queue;
    UiContext context;
    // The context holds only a pointer, so the queue must outlive the pages and is declared
    // outside the loop.
    context.queue = &queue;

    std::vector<double> firstPaint, keystroke, sort;
    for (int run = 0; run < 5; ++run) {
      // Declared outside the timed call so that the same page serves the keystrokes and sorts; the
      // next run starts with a new one.
      std::unique_ptr<DictionaryPage> page;
      firstPaint.push_back(timed([&] {
        page = std::make_unique<DictionaryPage>(context, store);
        page->resize(900, 700);
        page->show();
        page->grab();  // lays out and paints the whole page once
      }));
      // Handles the events left over from showing the page, which would otherwise be open work
      // when the keystrokes are timed.
      QApplication::processEvents();
      page->searchField()->clear();
      // Types towards "Metoprolol" and deletes again, so both narrowing and widening the search
      // are timed: 8 samples a run, 40 in all. It ends on the empty text, so the sorts below run
      // with no search set.
      for (const char* typed : {"m", "me", "met", "meto", "metop", "meto", "met", ""}) {
        keystroke.push_back(timed([&] {
          page->searchField()->setText(typed);
          // repaint() draws at once, where update() would only queue it. The viewport is the part
          // of a table view that shows the rows.
          page->table()->viewport()->repaint();
        }));
      }
      // Two opposite orders, so the second call has a real change to make.
      for (auto order : {Qt::DescendingOrder, Qt::AscendingOrder}) {
        sort.push_back(timed([&] {
          page->table()->sortByColumn(0, order);
          page->table()->viewport()->repaint();
        }));
      }
    }
    std::printf("dictionary of 5000 entries (machine under load from other builds):\n");
    std::printf("  first paint      median %7.1f ms  (target <= 100)\n", median(firstPaint));
    std::printf("  search keystroke median %7.1f ms, max %.1f ms  (target <= 16)\n", median(keystroke),
                *std::max_element(keystroke.begin(), keystroke.end()));
    std::printf("  sort             median %7.1f ms  (target <= 50)\n", median(sort));

    const std::string file =
        TransferFormats::exportDictionary(entries(10000, 3), TransferFormats::FileFormat::json);
    std::vector<double> preview;
    for (int run = 0; run < 5; ++run) {
      preview.push_back(timed([&] {
        PendingImport<DictionaryEntry> pending;
        pending.imported = TransferFormats::importDictionary(file);
        // The plan is worked out when it is asked for, once for each value of `replace` needed. It
        // keeps its own copy of the imported items but only a reference to the store, which must
        // therefore outlive the sheet.
        pending.plan = [&store, items = pending.imported](bool replace) {
          return TransferFormats::planDictionaryImport(store.dictionary(), items, replace);
        };
        // The callback does nothing, so the sheet cannot change the store and each run plans
        // against the same 5,000 entries.
        ImportPreview sheet(ImportPreviewModel::of<DictionaryEntry>(pending, [](const auto&) {}));
        sheet.show();
        sheet.replaceChoice()->click();  // the second mode's counts too
        sheet.grab();
      }));
    }
    std::vector<double> decode, plan, section;
    for (int run = 0; run < 3; ++run) {
      // Filled by the decoding step and read by the planning step, so the order of the two
      // matters.
      std::vector<DictionaryEntry> read;
      decode.push_back(timed([&] { read = TransferFormats::importDictionary(file); }));
      plan.push_back(timed([&] { TransferFormats::planDictionaryImport(store.dictionary(), read, false); }));
      // Builds the rows from the store without a page or any painting.
      section.push_back(timed([&] { DictionarySection rows(store, {}); }));
    }
    std::printf("import preview of 10000 rows over 5000 entries:\n");
    std::printf("  of which decode %.1f ms, one plan %.1f ms; the page's rows alone %.1f ms\n", median(decode),
                median(plan), median(section));
    std::printf("  decode, plans, sheet median %7.1f ms  (target <= 200)\n", median(preview));
  }
  std::filesystem::remove_all(dir);
  return 0;
}
