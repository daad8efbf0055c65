// Opening the guide window: from the call to the first paint of its detail
// pane, once cold (the library read from the resources) and then warm,
// offscreen. A plain main printing the figures.
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "core/base/resources.h"
#include "help/help_library.h"
#include "ui/guide/help_window.h"

namespace {

class PaintWatch final : public QObject {
 public:
  bool painted = false;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted = true;
    return QObject::eventFilter(watched, event);
  }
};

double built = 0;

double openOnce(const char* selection, bool cold) {
  using namespace talvenor;
  QElapsedTimer timer;
  timer.start();
  auto library = cold ? std::make_shared<const HelpLibrary>(HelpLibrary::load(
                            HelpLibrary::Language::en, resourceFolder() / "help", HelpLibrary::placeholderValues(true, TriggerKey::fn)))
                      : HelpLibrary::current();
  HelpNavigation navigation;
  navigation.setSelection(std::string(selection));
  HelpWindow window(library, navigation, nullptr, nullptr, HelpWindowController::imagesFolder());
  window.resize(920, 660);
  built = static_cast<double>(timer.nsecsElapsed()) / 1e6;
  PaintWatch watch;
  // The whole window paints in one pass, the detail pane with it.
  window.installEventFilter(&watch);
  window.show();
  while (!watch.painted) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  struct Case {
    const char* selection;
    bool cold;
  };
  for (const Case c : {Case{"tour", true}, Case{"02-dictation", true}, Case{"tour", false}, Case{"04-keys", false}}) {
    std::vector<double> ms, builds;
    for (int i = 0; i < 15; ++i) {
      ms.push_back(openOnce(c.selection, c.cold));
      builds.push_back(built);
    }
    std::sort(builds.begin(), builds.end());
    std::sort(ms.begin(), ms.end());
    std::printf("open at %-14s %s  median %6.1f ms (built after %6.1f ms)  worst %6.1f ms\n", c.selection,
                c.cold ? "library read  " : "library cached", ms[ms.size() / 2], builds[builds.size() / 2], ms.back());
  }
  return 0;
}
