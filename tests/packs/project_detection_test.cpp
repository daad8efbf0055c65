// Project detection: the repository around the focused window's document,
// the window title against known projects and the folders code editors
// opened recently, and the editors' lists themselves.
#include "packs/project_detection.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "packs/project_fixtures.h"

namespace talvenor {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::writeText;
using Paths = std::vector<fs::path>;

CodingProject projectAt(const std::string& path) {
  CodingProject p;
  p.path = path;
  p.name = fs::path(path).filename().string();
  return p;
}

// A home folder with a repository in it, editors' lists and a clock.
class ProjectDetectionTest : public ::testing::Test {
 protected:
  ProjectDetectionTest() : detection_(queue_, places()) {}
  ProjectDetection::Places places() const {
    return {tmp_.path() / "home", tmp_.path() / "home/.config"};
  }
  fs::path home() const { return tmp_.path() / "home"; }
  void writeStorage(const std::string& editor, const std::string& text) {
    writeText(home() / ".config" / editor / "User/globalStorage/storage.json", text);
  }

  TempDir tmp_;
  ManualQueue queue_;
  ProjectDetection detection_;
};

TEST_F(ProjectDetectionTest, RepositoryRootFromADocument) {
  const fs::path app = home() / "src/app";
  fs::create_directories(app / ".git");
  writeText(app / "Sources/main.ts", "");
  writeText(home() / "src/linked/.git", "gitdir: /elsewhere/.git/worktrees/linked\n");  // a linked work tree
  const std::vector<std::pair<fs::path, std::optional<fs::path>>> cases{
      {app / "Sources/main.ts", app},
      {app / "Sources", app},
      {app, app},
      {home() / "src/linked/deep/file.py", home() / "src/linked"},
      {home() / "src/loose/notes.txt", std::nullopt},
      {app / "Sources/../Sources/./main.ts", app},
  };
  for (const auto& [path, root] : cases) EXPECT_EQ(detection_.repositoryRoot(path.string()), root) << path;
  EXPECT_EQ(detection_.repositoryRoot(""), std::nullopt);
}

TEST_F(ProjectDetectionTest, TheWalkStopsAtHomeAndAfterSixteenPlaces) {
  // A repository around the home folder is not found from below it; one at
  // home itself is.
  fs::create_directories(tmp_.path() / ".git");
  writeText(home() / "notes/todo.md", "");
  EXPECT_EQ(detection_.repositoryRoot((home() / "notes/todo.md").string()), std::nullopt);
  fs::create_directories(home() / ".git");
  EXPECT_EQ(detection_.repositoryRoot((home() / "notes/todo.md").string()), home());

  // Outside the home folder: the document and 15 folders above it.
  const fs::path root = tmp_.path() / "deep";
  fs::path fifteen = root;
  for (int i = 0; i < 15; ++i) fifteen /= "d" + std::to_string(i);
  fs::create_directories(root / ".git");
  EXPECT_EQ(ProjectDetection::repositoryRoot((fifteen / "file.c").string(), home()), std::nullopt);
  EXPECT_EQ(ProjectDetection::repositoryRoot(fifteen.string(), home()), root);
}

TEST_F(ProjectDetectionTest, TitleParts) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"main.ts — app", {"main.ts", "app"}},
      {"notes.txt – my app", {"notes.txt", "my app"}},
      {"my-app", {"my", "app"}},
      {"a | b: c", {"a", "b", "c"}},
      {"\tspaced\u00a0 —  ", {"spaced", ""}},
      {"", {""}},
  };
  for (const auto& [title, parts] : cases) EXPECT_EQ(ProjectDetection::titleParts(title), parts) << title;
}

TEST_F(ProjectDetectionTest, TitleAgainstKnownProjectsAndRecentFolders) {
  writeStorage("Code", R"({"windowsState":{"lastActiveWindow":{"folder":"file:///srv/code/app"}},)"
                       R"("openedPathsList":{"entries":[{"folderUri":"file:///srv/code/my%20app"},)"
                       R"({"fileUri":"file:///srv/code/other/main.ts"},{"folderUri":"vscode-remote://ssh/app2"}]}})");
  writeStorage("Cursor", R"({"folder":"file:///srv/cursor/shared"})");
  writeStorage("Windsurf", R"({"folder":"file:///srv/windsurf/shared"})");
  const std::vector<CodingProject> known{projectAt("/home/ana/known/App"), projectAt("/home/ana/work/app")};
  const std::string nfd = "Cafe\xcc\x81";  // "Café" decomposed
  const std::vector<CodingProject> accented{projectAt("/home/ana/Caf\xc3\xa9")};
  const std::vector<std::tuple<std::string, std::vector<CodingProject>, std::optional<fs::path>>> cases{
      {"main.ts — app", known, fs::path("/home/ana/work/app")},  // known before recent, case counts
      {"main.ts — app", {}, fs::path("/srv/code/app")},
      {"notes.txt — my app", {}, fs::path("/srv/code/my app")},
      // The hyphen splits the title: "app" matches, "my-app" never does.
      {"index.ts - my-app", {projectAt("/p/my-app")}, fs::path("/srv/code/app")},
      {"App", {}, std::nullopt},
      {"x — shared", {}, fs::path("/srv/cursor/shared")},  // Cursor's list comes before Windsurf's
      {"main.ts", {}, fs::path("/srv/code/other/main.ts")},  // a recent file counts too
      {nfd + " — README.md", accented, fs::path("/home/ana/Caf\xc3\xa9")},
      {"", known, std::nullopt},
  };
  for (const auto& [title, projects, expected] : cases)
    EXPECT_EQ(detection_.detectCurrentProject(std::nullopt, title, projects), expected) << title;
  EXPECT_EQ(detection_.detectCurrentProject(std::nullopt, std::nullopt, known), std::nullopt);
}

TEST_F(ProjectDetectionTest, TheDocumentWinsOverTheTitle) {
  const fs::path repo = tmp_.path() / "repos/billing";
  fs::create_directories(repo / ".git");
  writeText(repo / "src/invoice.ts", "");
  const std::vector<CodingProject> known{projectAt("/home/ana/work/app")};
  EXPECT_EQ(detection_.detectCurrentProject((repo / "src/invoice.ts").string(), "invoice.ts — app", known), repo);
  // A document outside any repository leaves it to the title.
  writeText(tmp_.path() / "loose/a.txt", "");
  EXPECT_EQ(detection_.detectCurrentProject((tmp_.path() / "loose/a.txt").string(), "a.txt — app", known),
            fs::path("/home/ana/work/app"));
}

// The titles of real editors and terminals on Linux, as they show a file's folder.
TEST_F(ProjectDetectionTest, PathsTheTitleShows) {
  const fs::path h = home();
  const std::vector<std::pair<std::string, Paths>> cases{
      {"notes.txt (~/src/shop/docs) - gedit", {h / "src/shop/docs"}},
      {"*notes.txt (/srv/shop) - gedit", {"/srv/shop"}},
      {"notes.txt (/srv/shop) - Text Editor", {"/srv/shop"}},
      {"notes.txt - /srv/my-shop/src - Geany", {"/srv/my-shop/src"}},  // the hyphen in the name stays
      {"*/srv/shop/main.c - Mousepad", {"/srv/shop/main.c"}},
      {"/srv/shop/main.c", {"/srv/shop/main.c"}},  // FeatherPad: the path alone
      {"ana@host: ~/src/shop", {h / "src/shop"}},
      {"ana@host: ~", {h}},
      {"\u2022 a.ts (/srv/a/./b/..) | Editor", {"/srv/a"}},
      {"main.ts — shop — Visual Studio Code", {}},
      {"notes.txt — Kate", {}},
      {"a/b - c", {}},
      {"~ana/x - y", {}},
      {"", {}},
  };
  for (const auto& [title, paths] : cases) EXPECT_EQ(ProjectDetection::pathsInTitle(title, h), paths) << title;
}

TEST_F(ProjectDetectionTest, AFolderTheTitleShowsLeadsToItsRepository) {
  const fs::path shop = home() / "src/shop";
  fs::create_directories(shop / ".git");
  fs::create_directories(shop / "docs");
  fs::create_directories(home() / "loose");
  const fs::path billing = tmp_.path() / "repos/billing";
  fs::create_directories(billing / ".git");
  writeText(billing / "src/invoice.ts", "");
  const std::vector<CodingProject> known{projectAt("/home/ana/work/gedit")};
  const std::vector<std::tuple<std::optional<std::string>, std::string, std::optional<fs::path>>> cases{
      {std::nullopt, "notes.txt (~/src/shop/docs) - gedit", shop},
      {std::nullopt, "ana@host: ~/src/shop", shop},
      // A folder that is not there, or outside every repository, leaves it to the title's names.
      {std::nullopt, "notes.txt (~/src/gone) - gedit", fs::path("/home/ana/work/gedit")},
      {std::nullopt, "notes.txt (~/loose) - gedit", fs::path("/home/ana/work/gedit")},
      {std::nullopt, "notes.txt (~/loose) - Editor", std::nullopt},
      // The document the window tells comes first.
      {(billing / "src/invoice.ts").string(), "notes.txt (~/src/shop/docs) - gedit", billing},
  };
  for (const auto& [document, title, expected] : cases)
    EXPECT_EQ(detection_.detectCurrentProject(document, title, known), expected) << title;
}

TEST_F(ProjectDetectionTest, RecentFoldersAreReadAtMostOnceAMinute) {
  writeStorage("Code", R"({"folder":"file:///srv/one"})");
  EXPECT_EQ(detection_.recentEditorFolders(), (Paths{"/srv/one"}));
  writeStorage("Code", R"({"folder":"file:///srv/two"})");
  queue_.advance(Seconds(59));
  EXPECT_EQ(detection_.recentEditorFolders(), (Paths{"/srv/one"}));
  queue_.advance(Seconds(1));
  EXPECT_EQ(detection_.recentEditorFolders(), (Paths{"/srv/two"}));
}

TEST_F(ProjectDetectionTest, EditorListsOfVsCodeFamilyAndJetBrains) {
  writeStorage("VSCodium", R"({"a":"file:///srv/codium","b":"file:///srv/codium"})");
  writeText(home() / ".config/JetBrains/PyCharm2024.1/options/recentProjects.xml",
            "<application><component name=\"RecentProjectsManager\"><option name=\"additionalInfo\"><map>\n"
            "<entry key=\"$USER_HOME$/PycharmProjects/dose_calc\"><value/></entry>\n"
            "<entry key=\"/srv/R&amp;D/trial\"><value/></entry>\n"
            "<entry key=\"relative/ignored\"><value/></entry>\n"
            "</map></option></component></application>");
  EXPECT_EQ(detection_.recentEditorFolders(),
            (Paths{"/srv/codium", home() / "PycharmProjects/dose_calc", "/srv/R&D/trial"}));
}

TEST(ProjectDetectionURLs, PathOfFileURL) {
  const std::vector<std::pair<std::string, std::optional<fs::path>>> cases{
      {"file:///home/ana/my%20app", fs::path("/home/ana/my app")},
      {"file:///home/ana/Gr%C3%BC%C3%9Fe/./src/..", fs::path("/home/ana/Grüße")},
      {"file://localhost/srv/app/", fs::path("/srv/app")},
      {"file:///srv/app?query#frag", fs::path("/srv/app")},
      {"file://otherhost/srv/app", std::nullopt},
      {"https://example.com/app", std::nullopt},
      {"file:///srv/bad%zzescape", std::nullopt},
      {"file:///srv/nul%00byte", std::nullopt},
      {"file:///srv/cut%4", std::nullopt},
      {"file:///srv/with space", std::nullopt},
  };
  for (const auto& [url, path] : cases) EXPECT_EQ(ProjectDetection::pathOfFileURL(url), path) << url;
}

// What a window's document tells: Firefox a file URL, other browsers and
// Electron editors their own schemes, which lead nowhere.
TEST(ProjectDetectionURLs, DocumentLocationsAWindowTells) {
  const std::vector<std::pair<std::string, std::optional<fs::path>>> cases{
      {"file:///srv/shop/src/main.ts", fs::path("/srv/shop/src/main.ts")},
      {"/srv/shop/./src/../README.md", fs::path("/srv/shop/README.md")},
      {"vscode-file://vscode-app/usr/share/code/workbench.html", std::nullopt},
      {"https://example.com/shop", std::nullopt},
      {"about:blank", std::nullopt},
      {"src/main.ts", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [location, path] : cases) EXPECT_EQ(ProjectDetection::documentPathOf(location), path) << location;
}

}  // namespace
}  // namespace talvenor
