// Prints the application in front and its selection as the program sees
// them, a line for each change, for the given number of seconds:
// talvenor-frontmost-probe SECONDS. Runs the GLib main loop, through which
// the accessibility bus reports focus changes.
#include <glib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/base/main_queue.h"
#include "state/app_context.h"
#include "platform/frontmost/linux_frontmost.h"

int main(int argc, char** argv) {
  using namespace talvenor;
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10;
  LinuxFrontmost desktop;
  ManualQueue queue;
  AppContextProvider provider(&desktop, queue);
  std::printf("session=%s\n", LinuxFrontmost::currentSession() == LinuxFrontmost::Session::wayland ? "wayland" : "x11");
  std::fflush(stdout);
  std::optional<FrontmostApplication> shown;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    auto app = desktop.frontmostApplication();
    if (app && app != shown) {
      shown = app;
      auto selection = provider.readSelection(false);
      std::printf("pid=%d id=%s name=%s selection=%s\n", app->pid, app->appId.value_or("-").c_str(),
                  app->name.c_str(), selection.value_or("-").c_str());
      std::fflush(stdout);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return 0;
}
