#include "platform/insertion/event_waits.h"

#include <thread>

namespace talvenor::testing {

QCoreApplication& application(const char* name) {
  static int argc = 1;
  static std::string kept = name;
  static char* argv[] = {kept.data(), nullptr};
  static QCoreApplication* app = new QCoreApplication(argc, argv);
  return *app;
}

bool spin(const std::function<bool()>& until, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (until()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return until();
}

std::string fieldTextOnce(TargetProgram& target, const std::string& expected, std::chrono::milliseconds limit) {
  std::string last;
  spin(
      [&] {
        last = target.text().value_or("<no answer>");
        return last == expected;
      },
      limit);
  return last;
}

std::string fieldTextWhenFilled(TargetProgram& target, std::chrono::milliseconds limit) {
  std::string last;
  spin(
      [&] {
        last = target.text().value_or("<no answer>");
        return !last.empty();
      },
      limit);
  return last;
}

}  // namespace talvenor::testing
