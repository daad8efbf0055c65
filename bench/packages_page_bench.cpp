// The packages page over 50,000 installed pack entries: the time from making
// the page to its first paint, and from switching a package on to the redrawn
// page. A timing main: the figures come from the event loop of the offscreen
// platform, not from a loop of calls.
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include <nlohmann/json.hpp>

#include "cleanup/http_client.h"
#include "core/base/json_io.h"
#include "core/base/settings_file.h"
#include "core/qt/qt_main_queue.h"
#include "packs/pack_manager.h"
#include "packs/pack_signing.h"
#include "ui/packages/packages_page.h"

using namespace talvenor;

namespace {

class PaintWatch final : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType() && root &&
        (root == watched || root->isAncestorOf(static_cast<QWidget*>(watched))))
      ++paints;
    return false;
  }
  QWidget* root = nullptr;
  int paints = 0;
};

double waitForPaint(PaintWatch& watch, const QElapsedTimer& since) {
  while (watch.paints == 0 && since.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return since.nsecsElapsed() / 1e6;
}

void writePack(const std::filesystem::path& folder, const PackSigningKey& key, const std::string& id,
               const std::string& package, const std::string& language, int entries) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (int i = 0; i < entries; ++i) list.push_back({{"term", id + " term " + std::to_string(i)}});
  const std::string document = nlohmann::ordered_json{{"id", id},
                                                      {"package", package},
                                                      {"name", {{"en", id}, {"de", id}}},
                                                      {"version", 1},
                                                      {"language", language},
                                                      {"entries", list}}
                                   .dump();
  std::filesystem::create_directories(folder);
  writeFileAtomically(folder / (id + ".tlp"), makeSignedPackFile(document, "b1", key));
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const auto dir = std::filesystem::temp_directory_path() / ("talvenor-packages-bench-" + std::to_string(::getpid()));
  const PackSigningKey key = PackSigningKey::generate();
  // Ten packs of 5,000 entries each across the three packages.
  const char* packages[] = {"medical", "legal", "coding"};
  std::vector<std::string> enabled;
  for (int i = 0; i < 10; ++i) {
    const std::string package = packages[i % 3];
    const std::string id = package + "-area" + std::to_string(i) + (i % 2 ? "-en" : "");
    writePack(dir / "Packs", key, id, package, i % 2 ? "en" : "de", 5000);
    enabled.push_back(id);
  }
  SettingsFile settings(dir / "settings.json");
  settings.set(PackManager::kEnabledKey, Json(enabled));
  settings.set(PackManager::kPackagesOnKey, Json::array({"coding", "legal", "medical"}));
  QtMainQueue queue;
  HttpClient http;
  PackManager::Setup setup;
  setup.settings = &settings;
  setup.directory = dir / "Packs";
  setup.base = "http://127.0.0.1:9/v1/";
  setup.keys = verificationKeys({{"b1", key.publicKeyBase64()}});
  setup.queue = &queue;
  setup.http = &http;
  setup.region = "DE";
  PackManager packs(std::move(setup));
  std::size_t entries = 0;
  for (const auto& [id, pack] : packs.installed()) entries += pack.entries.size();

  UiContext context;
  context.packs = &packs;
  context.queue = &queue;
  std::vector<double> firstPaint, switchPaint, built;
  for (int round = 0; round < 7; ++round) {
    PaintWatch watch;
    QElapsedTimer since;
    since.start();
    auto* page = new PacksPage(context);
    built.push_back(since.nsecsElapsed() / 1e6);
    watch.root = page;
    app.installEventFilter(&watch);
    page->resize(1000, 680);
    page->show();
    firstPaint.push_back(waitForPaint(watch, since));
    watch.paints = 0;
    since.restart();
    packs.setPackage("legal", round % 2 == 0);  // shows or hides the secrecy sections
    switchPaint.push_back(waitForPaint(watch, since));
    app.removeEventFilter(&watch);
    delete page;
  }
  std::printf("packages page, %zu installed entries in %zu packs\n", entries, packs.installed().size());
  std::printf("  page made:                median %.1f ms\n", median(built));
  std::printf("  first paint:              median %.1f ms (of %zu)\n", median(firstPaint), firstPaint.size());
  std::printf("  package switched, redrawn: median %.1f ms (of %zu)\n", median(switchPaint), switchPaint.size());
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return 0;
}
