#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <thread>

#include "core/qt/qt_main_queue.h"

namespace talvenor {
namespace {

TEST(QtMainQueue, RunsPostsFromOtherThreadsOnTheMainThreadAndHonoursCancel) {
  int argc = 1;
  char name[] = "qtbase_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QtMainQueue q;
  std::vector<std::string> ran;
  const auto mainId = std::this_thread::get_id();
  std::thread([&] { q.post([&] { ran.push_back(std::this_thread::get_id() == mainId ? "main" : "other"); }); }).join();
  TaskHandle cancelled = q.postAfter(Seconds(0.02), [&] { ran.push_back("cancelled"); });
  QElapsedTimer timer;
  timer.start();
  q.postAfter(Seconds(0.05), [&] {
    ran.push_back(timer.elapsed() >= 45 ? "late enough" : "too early");
    QCoreApplication::quit();
  });
  cancelled.cancel();
  QTimer::singleShot(5000, &app, &QCoreApplication::quit);  // guard
  app.exec();
  EXPECT_EQ(ran, (std::vector<std::string>{"main", "late enough"}));
}

}  // namespace
}  // namespace talvenor
