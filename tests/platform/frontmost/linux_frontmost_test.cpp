// The application in front and its selection on a real X server with a real
// Qt text field on the accessibility bus, and the project of an editor's
// document: told over the bus by a test editor, shown in its title by gedit
// (under scripts/test-session.sh; skipped without a display).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "app/program_projects.h"
#include "core/base/main_queue.h"
#include "state/app_context.h"
#include "platform/frontmost/linux_frontmost.h"
#include "support/log_capture.h"
#include "platform/frontmost/test_field.h"
#include "platform/insertion/private_display.h"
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

// The program's project detection over the real desktop facility, with a
// store in a temporary folder that reads nothing.
class EditorProjectTest : public LinuxFrontmostTest {
 protected:
  class NoScans final : public ProjectScanExecutor {
   public:
    void scan(const std::filesystem::path&, std::function<void(ProjectScan)>) override {}
  };

  EditorProjectTest()
      : projects_([this] { return std::make_unique<ProjectStore>(dir_.path() / "Projects", scans_, clock_); },
                  std::make_unique<ProjectDetection>(queue_, ProjectDetection::Places::ofUser())) {
    std::filesystem::create_directories(repo_ / ".git");
    std::filesystem::create_directories(repo_ / "src");
    std::ofstream(repo_ / "src/main.ts") << "export const dose = 5;\n";
  }

  // Asks until the answer names the repository (the bus may need a moment
  // to publish a freshly started window).
  std::optional<ProjectVocabulary> detectIn(LinuxFrontmost& desktop, const FrontmostApplication& app) {
    ProgramProjects view(projects_, &desktop);
    std::optional<ProjectVocabulary> found;
    // Until the answer comes; the limit only ends a test that would hang.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < limit) {
      found = view.detectCurrentProject(app, desktop.windowTitle(app));
      if (found && found->projectID == ProjectStore::folderID(repo_.string())) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return found;
  }

  testing::TempDir dir_;
  std::filesystem::path repo_ = dir_.path() / "shop-app";
  NoScans scans_;
  ManualQueue queue_;
  ManualWallClock clock_;
  CodingProjects projects_;
};

TEST_F(EditorProjectTest, TheDocumentAnEditorTellsLeadsToItsRepository) {
  const std::string url = "file://" + (repo_ / "src/main.ts").string();
  // The title names no project: only the document can lead there.
  testing::TestField editor(TALVENOR_TEST_DOCUMENT, {"--title", "main.ts – Test Editor", "--url", url});
  ASSERT_TRUE(editor.ready()) << "the test editor did not come up";
  LinuxFrontmost desktop(LinuxFrontmost::Session::x11);
  auto app = frontmostOf(desktop, editor.pid());
  ASSERT_TRUE(app && app->pid == editor.pid());
  std::optional<std::string> location;
  for (int i = 0; i < 200 && !location; ++i) {
    location = desktop.documentLocation(*app);
    if (!location) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(location, url);

  auto found = detectIn(desktop, *app);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(found->projectID, ProjectStore::folderID(repo_.string()));
  ASSERT_EQ(projects_.store().projects().size(), 1u);
  EXPECT_EQ(projects_.store().projects()[0].path, repo_.string());
  EXPECT_FALSE(projects_.store().projects()[0].addedManually);
}

// gedit tells no document over the bus but shows the file's folder in its title.
TEST_F(EditorProjectTest, GeditShowsTheFolderInItsTitle) {
  const std::filesystem::path gedit = "/usr/bin/gedit";
  if (!std::filesystem::exists(gedit)) GTEST_SKIP() << "gedit is not installed";
  // An X server of its own: the window in front is the one with the input
  // focus, which other tests' windows and keys on the session's server take.
  testing::PrivateDisplay display;
  if (display.name().empty()) GTEST_SKIP() << "Xvfb could not be started";
  const std::string sessionDisplay = std::getenv("DISPLAY");
  ::setenv("DISPLAY", display.name().c_str(), 1);
  struct Restore {
    std::string display;
    ~Restore() { ::setenv("DISPLAY", display.c_str(), 1); }
  } restore{sessionDisplay};
  testing::TestField editor(gedit.string(), {"--standalone", (repo_ / "src/main.ts").string()});
  ASSERT_GT(editor.pid(), 0);
  LinuxFrontmost desktop(LinuxFrontmost::Session::x11);
  std::optional<FrontmostApplication> app;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!(app && app->pid == editor.pid()) && std::chrono::steady_clock::now() < limit) {
    app = desktop.frontmostApplication();
    if (!(app && app->pid == editor.pid())) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(app && app->pid == editor.pid()) << "gedit did not come to the front";
  EXPECT_EQ(desktop.documentLocation(*app), std::nullopt);

  auto found = detectIn(desktop, *app);
  ASSERT_TRUE(found.has_value()) << desktop.windowTitle(*app).value_or("(no title)");
  EXPECT_EQ(found->projectID, ProjectStore::folderID(repo_.string()));
}

}  // namespace
}  // namespace talvenor
