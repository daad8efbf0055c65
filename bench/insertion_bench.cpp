// Paste and typing time for a dictation of 100 words on each insertion back
// end the session offers: the fake (the inserter's own work and its pauses),
// X11 when DISPLAY is set (run inside scripts/test-session.sh) and wlroots
// when WAYLAND_DISPLAY is set (run through scripts/wayland-session.sh).
// Goals: a paste within 100 ms beyond its fixed delays; typing at 100
// characters per second or more. Also the cost of the layout tables that
// every typing call builds.
#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "core/qt/qt_main_queue.h"
#include "input/keyboard_layout.h"
#include "input/text_inserter.h"
#include "platform/insertion/fake_insertion_backend.h"
#include "platform/insertion/insertion_backend_factory.h"
#include "platform/insertion/xkb_names.h"
#include "text/text.h"

namespace {

using namespace talvenor;
using Clock = std::chrono::steady_clock;

std::string hundredWords() {
  const std::string sentence =
      "Der Patient erhält ab heute zweimal täglich 400 mg Ibuprofen nach dem Essen, die Größe der Wunde ist "
      "unverändert. ";  // 17 words
  std::string text;
  int words = 0;
  while (words < 100) {
    for (std::string_view w : text::words(sentence)) {
      if (words == 100) break;
      if (!text.empty()) text += ' ';
      text += w;
      ++words;
    }
  }
  return text;
}

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Runs one insert to its end on the Qt event loop; the time until `done`.
double timeInsert(TextInserter& inserter, const std::string& text, TextInserter::Method method, bool restore) {
  bool done = false;
  auto start = Clock::now();
  inserter.insert({text, std::nullopt, std::nullopt}, method, restore, {}, [&](TextInserter::Delivery) { done = true; });
  while (!done) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
  return millisecondsSince(start);
}

void run(const std::string& name, std::shared_ptr<InsertionBackend> backend, MainQueue& queue) {
  TextInserter inserter(backend, queue);
  const std::string text = hundredWords();
  const auto characters = static_cast<double>(text::graphemeCount(text));
  backend->writeClipboard({{{"text/plain;charset=utf-8", "alt"}, {"text/html", "<b>alt</b>"}}});

  double paste = timeInsert(inserter, text, TextInserter::Method::paste, false);
  double restored = timeInsert(inserter, text, TextInserter::Method::paste, true);
  double typing = timeInsert(inserter, text, TextInserter::Method::layoutTyping, false);
  double remote = timeInsert(inserter, text, TextInserter::Method::remoteTyping, false);
  const double fixed = TextInserter::kRestoreAfterPaste.count() * 1000.0;
  std::printf("%-8s paste of 100 words: %7.1f ms; with the clipboard restored: %7.1f ms beyond the fixed %.0f ms\n",
              name.c_str(), paste, restored - fixed, fixed);
  std::printf("%-8s typing %4.0f characters: %6.0f ms = %5.1f characters/s (remote typing %5.1f characters/s)\n",
              name.c_str(), characters, typing, characters / (typing / 1000.0), characters / (remote / 1000.0));
}

void tables() {
  auto de = keyboardLayoutFromNames("de");
  if (!de) return;
  const int rounds = 20;
  auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) KeyboardLayout::keyTable(*de);
  double keyTable = millisecondsSince(start) / rounds;
  start = Clock::now();
  for (int i = 0; i < rounds; ++i) KeyboardLayout::sequenceTable(*de);
  double sequenceTable = millisecondsSince(start) / rounds;
  std::printf("layout tables (de): key table %.2f ms, sequence table with dead keys %.2f ms per typing call\n",
              keyTable, sequenceTable);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QtMainQueue queue;
  SystemMonotonicClock clock;
  tables();

  auto fake = std::make_shared<FakeInsertionBackend>(queue, clock);
  fake->setLayout(keyboardLayoutFromNames("de"));
  run("fake", fake, queue);

  if (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY")) {
    auto backend = makeInsertionBackend(queue);
    if (backend->canSendKeys()) run(backend->name(), backend, queue);
    else std::printf("%s: this session lets no program send keys\n", backend->name().c_str());
  } else {
    std::printf("no X or Wayland display: only the fake back end was measured\n");
  }
  return 0;
}
