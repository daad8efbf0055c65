// The coding page and the project sheet: the rules without a window (home
// shortening, the folder "Add folder …" registers, the sheet's add rules)
// against a real project store in a temporary folder, then the page and the
// sheet driven with Qt Test, offscreen.
#include "ui/coding/coding_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "core/base/clock.h"
#include "core/base/json_io.h"
#include "core/base/localization.h"
#include "core/base/settings_file.h"
#include "packs/coding_projects.h"
#include "support/temp_home.h"
#include "ui/coding/coding_model.h"
#include "ui/coding/project_sheet.h"
#include "support/widget_pictures.h"
#include "ui/kit/file_panels.h"
#include "ui/kit/settings_page.h"

namespace talvenor {
namespace {

void ensureApp() {
  static int argc = 1;
  static char name[] = "coding_page_test";
  static char* argv[] = {name, nullptr};
  if (!qApp) new QApplication(argc, argv);
}

// Scans nothing until told: the store shows a project as being read meanwhile.
class HeldScans final : public ProjectScanExecutor {
 public:
  void scan(const std::filesystem::path& folder, std::function<void(ProjectScan)> done) override {
    pending.emplace_back(folder, std::move(done));
  }
  void finish(std::int64_t terms) {
    for (auto& [folder, done] : pending) {
      ProjectScan scan;
      for (std::int64_t i = 0; i < terms; ++i) scan.result.entries.push_back(WordPack::Entry{"Term" + std::to_string(i), std::nullopt});
      done(std::move(scan));
    }
    pending.clear();
  }
  std::vector<std::pair<std::filesystem::path, std::function<void(ProjectScan)>>> pending;
};

TEST(CodingRulesTest, HomeIsShortenedOnlyWhenItLeadsTheWholePath) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"/home/me/dev/app", "/home/me", "~/dev/app"},
      {"/home/me", "/home/me", "~"},
      {"/home/meow/x", "/home/me", "/home/meow/x"},
      {"/srv/home/me/x", "/home/me", "/srv/home/me/x"},
      {"/home/me/a/home/me/b", "/home/me", "~/a/home/me/b"},
      {"/home/me/dev", "/home/me/", "~/dev"},
      {"/opt/tools", "/home/me", "/opt/tools"},
      {"/home/me/dev", "/", "/home/me/dev"},
      {"/home/me/dev", "", "/home/me/dev"},
  };
  for (const auto& [path, home, shown] : cases) EXPECT_EQ(shortenedHome(path, home), shown) << path << " " << home;
}

TEST(CodingRulesTest, AddFolderTakesTheRepositoryTopAndOtherwiseTheFolder) {
  testing::TempDir dir;
  const auto home = dir / "home";
  std::filesystem::create_directories(home / "dev/app/.git");
  std::filesystem::create_directories(home / "dev/app/src/deep");
  std::filesystem::create_directories(home / "dev/worktree/lib");
  testing::writeFile(home / "dev/worktree/.git", "gitdir: /elsewhere\n");  // a worktree's .git is a file
  std::filesystem::create_directories(home / "notes/plain");

  EXPECT_EQ(projectFolderToAdd(home / "dev/app/src/deep", home), home / "dev/app");
  EXPECT_EQ(projectFolderToAdd(home / "dev/app", home), home / "dev/app");
  EXPECT_EQ(projectFolderToAdd(home / "dev/app/src/../src", home), home / "dev/app");
  EXPECT_EQ(projectFolderToAdd(home / "dev/worktree/lib", home), home / "dev/worktree");
  EXPECT_EQ(projectFolderToAdd(home / "notes/plain", home), home / "notes/plain");

  // Never more than 16 places up: deeper than that, the chosen folder is the project.
  std::filesystem::path deep = home / "dev/app";
  for (int i = 0; i < 17; ++i) deep /= "d" + std::to_string(i);
  std::filesystem::create_directories(deep);
  EXPECT_EQ(projectFolderToAdd(deep, home), deep);
}

TEST(CodingRulesTest, TermsShowOnceScannedAndPromptKindsSwitch) {
  CodingProject project;
  EXPECT_EQ(projectTermsText(project), std::nullopt);
  project.lastScan = std::chrono::system_clock::now();
  EXPECT_EQ(projectTermsText(project), "0 terms");
  project.terms = 1234;
  EXPECT_EQ(projectTermsText(project), "1234 terms");

  using Set = std::set<std::string>;
  EXPECT_EQ(withPromptKind({}, "terminal", true), (Set{"terminal"}));
  EXPECT_EQ(withPromptKind({"terminal"}, "editor", true), (Set{"editor", "terminal"}));
  EXPECT_EQ(withPromptKind({"editor", "terminal"}, "editor", false), (Set{"terminal"}));
  EXPECT_EQ(withPromptKind({}, "editor", false), (Set{}));
}

class ProjectSheetTest : public ::testing::Test {
 protected:
  ProjectSheetTest() {
    ensureApp();
    std::filesystem::create_directories(dir / "repo/.git");
    project = store->addProject(dir / "repo", true);
  }
  std::unique_ptr<ProjectStore> reopen() {
    return std::make_unique<ProjectStore>(dir / "Projects", scans, clock);
  }

  testing::TempDir dir;
  HeldScans scans;
  ManualWallClock clock{std::chrono::system_clock::now()};
  std::unique_ptr<ProjectStore> store = std::make_unique<ProjectStore>(dir / "Projects", scans, clock);
  CodingProject project;
};

TEST_F(ProjectSheetTest, AddRulesTrimTermsAndTriggersAndKeepTheText) {
  ProjectSheetModel sheet(*store, project);
  EXPECT_TRUE(sheet.addEntry("\t Kubernetes \u00A0", "cube netties, , kuber nettis ,,"));
  EXPECT_FALSE(sheet.addEntry(" \t ", "ignored"));
  EXPECT_TRUE(sheet.addEntry("kubectl", ""));
  EXPECT_TRUE(sheet.addEntry("kubectl", "kubectl"));  // duplicates and self-aliases are allowed
  ASSERT_EQ(sheet.dictionary().size(), 3u);
  EXPECT_EQ(sheet.dictionary()[0].term, "Kubernetes");
  EXPECT_EQ(sheet.dictionary()[0].aliases, (std::vector<std::string>{"cube netties", "kuber nettis"}));
  EXPECT_TRUE(sheet.dictionary()[1].aliases.empty());

  EXPECT_TRUE(sheet.addSnippet("  sig ", "  Best,\nMe  "));
  EXPECT_TRUE(sheet.addSnippet("space", " "));
  EXPECT_FALSE(sheet.addSnippet("empty", ""));
  EXPECT_FALSE(sheet.addSnippet(" ", "text"));
  ASSERT_EQ(sheet.snippets().size(), 2u);
  EXPECT_EQ(sheet.snippets()[0].trigger, "sig");
  EXPECT_EQ(sheet.snippets()[0].expansion, "  Best,\nMe  ");

  // Of two equal terms only the one removed goes.
  sheet.removeEntry(sheet.dictionary()[1].id);
  ASSERT_EQ(sheet.dictionary().size(), 2u);
  EXPECT_EQ(sheet.dictionary()[1].aliases, (std::vector<std::string>{"kubectl"}));
}

TEST_F(ProjectSheetTest, SaveWritesBothProjectFilesAndCancelLeavesThem) {
  ProjectSheet sheet(*store, project);
  sheet.show();
  QTest::keyClicks(sheet.termField(), " Kubernetes ");
  QTest::keyClicks(sheet.aliasesField(), "cube netties, kuber nettis");
  QTest::mouseClick(sheet.addTermButton(), Qt::LeftButton);
  EXPECT_TRUE(sheet.termField()->text().isEmpty());
  EXPECT_EQ(sheet.dictionaryView()->model()->rowCount(), 1);
  EXPECT_EQ(sheet.dictionaryView()->model()->index(0, 1).data().toString(), "cube netties, kuber nettis");
  QTest::keyClicks(sheet.triggerField(), "deploy");
  QTest::keyClicks(sheet.textField(), "kubectl apply -f deploy.yaml");
  QTest::mouseClick(sheet.addSnippetButton(), Qt::LeftButton);
  // Text typed but never added is not saved.
  QTest::keyClicks(sheet.termField(), "Helm");
  QTest::mouseClick(sheet.saveButton(), Qt::LeftButton);
  EXPECT_FALSE(sheet.isVisible());

  const auto folder = dir / "Projects" / project.id();
  ASSERT_TRUE(std::filesystem::exists(folder / "dictionary.json"));
  ASSERT_TRUE(std::filesystem::exists(folder / "snippets.json"));
  auto again = reopen();
  ASSERT_EQ(again->dictionaries().at(project.id()).size(), 1u);
  EXPECT_EQ(again->dictionaries().at(project.id())[0].term, "Kubernetes");
  ASSERT_EQ(again->snippetLists().at(project.id()).size(), 1u);
  EXPECT_EQ(again->snippetLists().at(project.id())[0].expansion, "kubectl apply -f deploy.yaml");

  // Cancel: the next sheet shows the lists as last saved.
  {
    ProjectSheet cancelled(*store, project);
    cancelled.model().addEntry("Helm", "");
    cancelled.reject();
  }
  ProjectSheetModel reopened(*store, project);
  EXPECT_EQ(reopened.dictionary().size(), 1u);
}

// The sheet looks like every other page (rounded groups, no framed boxes),
// and each field's placeholder shows whole in both languages.
TEST_F(ProjectSheetTest, GroupsAsOnEveryPageAndWholePlaceholders) {
  for (AppLanguage language : {AppLanguage::en, AppLanguage::de}) {
    setInterfaceLanguage(language);
    ProjectSheet sheet(*store, project);
    sheet.show();
    EXPECT_TRUE(sheet.findChildren<QGroupBox*>().isEmpty()) << "no framed boxes";
    int groups = 0;
    for (QWidget* widget : sheet.findChildren<QWidget*>()) groups += dynamic_cast<SettingsGroup*>(widget) ? 1 : 0;
    EXPECT_EQ(groups, 2) << "a rounded group each for the dictionary and the snippets";
    for (QLineEdit* field : {sheet.termField(), sheet.aliasesField(), sheet.triggerField(), sheet.textField()}) {
      QStyleOptionFrame option;
      option.initFrom(field);
      option.lineWidth = field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field);
      const QMargins margins = field->textMargins();
      // Qt keeps 2 pixels each side of the text inside the contents.
      const int room = field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field).width() -
                       margins.left() - margins.right() - 4;
      EXPECT_LE(field->fontMetrics().horizontalAdvance(field->placeholderText()), room)
          << field->placeholderText().toStdString();
    }
  }
  setInterfaceLanguage(AppLanguage::en);
}

class CodingPageTest : public ::testing::Test {
 protected:
  CodingPageTest() {
    ensureApp();
    projects = std::make_unique<CodingProjects>(
        [this] { return std::make_unique<ProjectStore>(dir / "Projects", scans, clock); }, nullptr);
    context.projects = projects.get();
    context.filePanels = &panels;
  }
  testing::TempDir dir;
  HeldScans scans;
  ManualWallClock clock{std::chrono::system_clock::now()};
  std::unique_ptr<CodingProjects> projects;
  FakeFilePanels panels;
  UiContext context;
};

TEST_F(CodingPageTest, AddFolderListsTheRepositoryReadsItAndOpensItsSheet) {
  CodingPage page(context);
  page.resize(720, 900);
  page.show();
  EXPECT_EQ(page.projectList()->model()->rowCount(), 0);

  std::filesystem::create_directories(dir / "work/shop/.git");
  std::filesystem::create_directories(dir / "work/shop/src/api");
  panels.nextFolder = dir / "work/shop/src/api";
  QTest::mouseClick(page.findChild<QPushButton*>("addFolder"), Qt::LeftButton);
  ASSERT_EQ(page.projectList()->model()->rowCount(), 1);
  const QModelIndex row = page.projectList()->model()->index(0, 0);
  EXPECT_EQ(row.data().toString(), "shop");
  EXPECT_EQ(row.data(ProjectListModel::detailRole).toString(), "Reading …");
  scans.finish(3);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return page.projectList()->model()->index(0, 0).data(ProjectListModel::detailRole) == "3 terms"; },
      10000));

  // The same folder again adds no second row; a cancelled panel adds nothing.
  QTest::mouseClick(page.findChild<QPushButton*>("addFolder"), Qt::LeftButton);
  panels.nextFolder.reset();
  QTest::mouseClick(page.findChild<QPushButton*>("addFolder"), Qt::LeftButton);
  EXPECT_EQ(page.projectList()->model()->rowCount(), 1);

  // Each row carries its own "Edit …": a click on it opens that row's sheet,
  // a click elsewhere in the row only chooses it.
  std::filesystem::create_directories(dir / "work/blog/.git");
  panels.nextFolder = dir / "work/blog";
  QTest::mouseClick(page.findChild<QPushButton*>("addFolder"), Qt::LeftButton);
  ASSERT_EQ(page.projectList()->model()->rowCount(), 2);
  ASSERT_EQ(page.projectList()->model()->index(1, 0).data().toString(), "shop");
  EXPECT_EQ(page.findChild<QPushButton*>("editProject"), nullptr) << "no shared button below the list";
  QWidget* viewport = page.projectList()->viewport();
  const QRect button = page.editButtonRect(1);
  const QRect shopRow = page.projectList()->visualRect(page.projectList()->model()->index(1, 0));
  ASSERT_TRUE(shopRow.contains(button)) << "the button lies inside its row";
  QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(shopRow.left() + 60, shopRow.center().y()));
  EXPECT_EQ(page.sheet(), nullptr);
  EXPECT_EQ(page.projectList()->currentIndex().row(), 1);
  QTest::mouseClick(viewport, Qt::LeftButton, {}, button.center());
  ProjectSheet* sheet = page.sheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->model().project().name, "shop");
  sheet->reject();
  QTest::mouseClick(viewport, Qt::LeftButton, {}, page.editButtonRect(0).center());
  sheet = page.sheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->model().project().name, "blog");
  sheet->reject();
}

// The context menu acts on the project it was opened on, even when the list
// changed while it was open (a project added elsewhere shifts the rows).
TEST_F(CodingPageTest, TheContextMenuOpensTheSheetOfItsProjectAfterTheListChanged) {
  CodingPage page(context);
  page.resize(720, 900);
  page.show();
  for (const char* name : {"blog", "shop"}) {
    std::filesystem::create_directories(dir / "work" / name / ".git");
    panels.nextFolder = dir / "work" / name;
    QTest::mouseClick(page.findChild<QPushButton*>("addFolder"), Qt::LeftButton);
  }
  ASSERT_EQ(page.projectList()->model()->rowCount(), 2);
  ASSERT_EQ(page.projectList()->model()->index(1, 0).data().toString(), "shop");
  const QRect shopRow = page.projectList()->visualRect(page.projectList()->model()->index(1, 0));

  bool chosen = false;
  std::function<void()> whenOpen;
  whenOpen = [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible()) {
      QTimer::singleShot(20, &page, whenOpen);
      return;
    }
    // Meanwhile a project that sorts first is added.
    std::filesystem::create_directories(dir / "work/alpha/.git");
    panels.nextFolder = dir / "work/alpha";
    page.addFolder();
    for (QAction* action : menu->actions())
      if (action->text().toStdString() == localized("Dictionary and snippets …")) menu->setActiveAction(action);
    QTest::keyClick(menu, Qt::Key_Return);
    chosen = true;
  };
  QTimer::singleShot(20, &page, whenOpen);
  emit page.projectList()->customContextMenuRequested(shopRow.center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return chosen && page.sheet(); }, 30000));
  ASSERT_EQ(page.projectList()->model()->rowCount(), 3);
  EXPECT_EQ(page.sheet()->model().project().name, "shop");
  page.sheet()->reject();
}

// "Show in Files" hands the project folder to the file manager to be shown
// selected in its parent, rather than opening the folder itself.
TEST_F(CodingPageTest, ShowInFilesRevealsTheProjectFolder) {
  std::vector<std::filesystem::path> shown;
  context.showInFiles = [&](const std::filesystem::path& item) { shown.push_back(item); };
  CodingPage page(context);
  std::filesystem::create_directories(dir / "work/shop/.git");
  panels.nextFolder = dir / "work/shop";
  QTest::mouseClick(page.findChild<QPushButton*>("addFolder"), Qt::LeftButton);
  ASSERT_EQ(page.projectList()->model()->rowCount(), 1);

  std::unique_ptr<QMenu> menu(page.projectMenu(0));
  QStringList titles;
  QAction* show = nullptr;
  for (QAction* action : menu->actions()) {
    titles << (action->isSeparator() ? "--" : action->text());
    if (action->text() == "Show in Files") show = action;
  }
  EXPECT_EQ(titles.join("|"), "Read again|Dictionary and snippets …|Show in Files|--|Remove");
  ASSERT_NE(show, nullptr);
  show->trigger();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(std::filesystem::weakly_canonical(shown[0]), std::filesystem::weakly_canonical(dir / "work/shop"));
}

// Pictures of the coding page and the project sheet, for review.
class CodingPictures : public CodingPageTest {
 protected:
  void SetUp() override { testing::usePictureLanguageAndAppearance(); }
  void TearDown() override { setInterfaceLanguage(AppLanguage::en); }
  void picture(QWidget& widget, const std::string& name) { testing::widgetPicture(widget, name); }
};

TEST_F(CodingPictures, PageAndProjectSheet) {
  {
    CodingPage empty(context);
    empty.resize(760, empty.widget()->sizeHint().height() + 4);
    empty.show();
    picture(empty, "coding-page-empty");
  }
  ProjectStore& store = projects->store();
  for (const char* name : {"weather-station", "invoice-service"}) {
    std::filesystem::create_directories(dir / name / ".git");
    store.addProject(dir / name, true);
  }
  scans.pending.front().second(ProjectScan{});  // one read, the other still reading
  scans.pending.erase(scans.pending.begin());
  const CodingProject project = store.projects().front();
  ProjectSheetModel model(store, project);
  model.addEntry("Kubernetes", "cube netties, kuber nettis");
  model.addEntry("kubectl", "cube control");
  model.addSnippet("deploy", "kubectl apply -f deploy.yaml");
  model.save();

  CodingPage page(context);
  page.resize(760, page.widget()->sizeHint().height() + 4);
  page.show();
  picture(page, "coding-page");
  ProjectSheet* sheet = page.editProject(0);
  ASSERT_NE(sheet, nullptr);
  picture(*sheet, "project-sheet");
  sheet->reject();
}

}  // namespace
}  // namespace talvenor
