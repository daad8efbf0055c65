// The application in front and its selection on a real X server with a real
// Qt text field on the accessibility bus (under scripts/test-session.sh;
// skipped without a display).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/base/main_queue.h"
#include "core/state/app_context.h"
#include "platform/frontmost/linux_frontmost.h"
#include "support/log_capture.h"
#include "platform/frontmost/test_field.h"
#include "support/temp_home.h"

namespace talvenor {
namespace {

class LinuxFrontmostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display; run under scripts/test-session.sh";
    // The field's desktop file in the temporary home, found by its window's
    // instance name.
    apps_ = std::filesystem::path(std::getenv("XDG_DATA_HOME")) / "applications";
    std::filesystem::create_directories(apps_);
    std::ofstream(apps_ / "org.talvenor.TestField.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test Field\nExec=talvenor-test-field\n"
           "StartupWMClass=talvenor-test-field\n";
  }

  // Waits until the field's window is in front.
  std::optional<FrontmostApplication> frontmostOf(LinuxFrontmost& desktop, pid_t pid) {
    for (int i = 0; i < 100; ++i) {
      auto app = desktop.frontmostApplication();
      if (app && app->pid == pid) return app;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return desktop.frontmostApplication();
  }

  testing::TempHome home_;
  std::filesystem::path apps_;
};

TEST_F(LinuxFrontmostTest, TheFieldInFrontIsNamedByItsDesktopFileAndItsSelectionIsRead) {
  testing::TestField field(TALVENOR_TEST_FIELD, {"--title", "Befund – Test Field", "--text", "Der Patient klagt über Kopfschmerzen.", "--select",
                   "4", "7"});
  ASSERT_GT(field.pid(), 0);
  ASSERT_TRUE(field.ready()) << "the test field did not come up";
  LinuxFrontmost desktop(LinuxFrontmost::Session::x11);
  auto app = frontmostOf(desktop, field.pid());
  ASSERT_TRUE(app.has_value());
  EXPECT_EQ(app->pid, field.pid());
  EXPECT_EQ(app->appId, std::optional<std::string>("org.talvenor.TestField"));
  EXPECT_EQ(app->name, "Test Field");
  EXPECT_FALSE(app->isThisProgram);
  EXPECT_EQ(desktop.windowTitle(*app), std::optional<std::string>("Befund – Test Field"));

  // The field's selection through the accessibility bus; the bus may need a
  // moment to publish the freshly started field.
  ManualQueue queue;
  AppContextProvider provider(&desktop, queue);
  std::optional<std::string> selection;
  for (int i = 0; i < 100 && !selection; ++i) {
    selection = provider.readSelection(false);
    if (!selection) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(selection, std::optional<std::string>("Patient"));
  FocusedElement focus = desktop.focusedElement();
  ASSERT_TRUE(focus.element);
  EXPECT_EQ(focus.element->role(), std::optional<std::string>("text"));
  EXPECT_EQ(provider.focusedTextFieldCheck(), std::optional<bool>(true));
}

TEST_F(LinuxFrontmostTest, AWindowWithoutADesktopFileIsNamedByItsClass) {
  std::filesystem::remove(apps_ / "org.talvenor.TestField.desktop");
  testing::TestField field(TALVENOR_TEST_FIELD, {"--title", "Plain", "--text", "ohne Auswahl"});
  ASSERT_TRUE(field.ready());
  LinuxFrontmost desktop(LinuxFrontmost::Session::x11);
  auto app = frontmostOf(desktop, field.pid());
  ASSERT_TRUE(app.has_value());
  ASSERT_TRUE(app->appId.has_value());
  EXPECT_NE(*app->appId, "org.talvenor.TestField");
  EXPECT_EQ(app->name, *app->appId) << "the window class stands for both";
  ManualQueue queue;
  AppContextProvider provider(&desktop, queue);
  testing::LogCapture log;
  EXPECT_EQ(provider.readSelection(false), std::nullopt);
}

}  // namespace
}  // namespace talvenor
