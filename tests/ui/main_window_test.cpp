// The main window driven as a user drives it: rows, back and forward, the
// search field, the coding page going away while it is shown.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

#include "core/base/localization.h"
#include "support/interface_language.h"
#include "core/base/main_queue.h"
#include "core/base/settings_file.h"
#include "state/state_fixture.h"
#include "cleanup/http_client.h"
#include "packs/pack_manager.h"
#include "support/temp_home.h"
#include "ui/kit/settings_page.h"
#include "ui/window/main_window_controller.h"

namespace talvenor {
namespace {

using S = MainSection;
using List = std::vector<MainSection>;

void ensureApp() {
  static int argc = 1;
  static char name[] = "main_window_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
}

using Language = testing::InterfaceLanguage;

struct MainWindowTest : ::testing::Test {
  MainWindowTest() {
    ensureApp();
    PackManager::Setup setup;
    setup.settings = &settings;
    setup.directory = dir / "Packs";
    setup.base = "http://127.0.0.1:9/v1/";
    setup.queue = &queue;
    setup.http = &http;
    packs = std::make_unique<PackManager>(std::move(setup));
    UiContext context;
    context.packs = packs.get();
    context.settings = &settings;
    context.queue = &queue;
    controller = std::make_unique<MainWindowController>(std::move(context));
  }

  MainWindow& window() { return *controller->window(); }
  MainNavigation& nav() { return controller->navigation(); }
  MainSection shownSection() {
    auto* page = dynamic_cast<SettingsPage*>(window().page());
    EXPECT_NE(page, nullptr);
    return page ? page->section() : S::overview;
  }
  void clickRow(S section) {
    QListView* list = window().sidebar();
    const int row = window().sidebarModel()->rowOf(section);
    ASSERT_GE(row, 0) << rawValue(section);
    const QRect rect = list->visualRect(window().sidebarModel()->index(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
  }

  testing::TempDir dir;
  SettingsFile settings{dir / "settings.json"};
  ManualQueue queue;
  HttpClient http;
  std::unique_ptr<PackManager> packs;
  std::unique_ptr<MainWindowController> controller;
};

// A state of fakes outside a test body.
struct StateHolder : testing::StateFixture {
  StateHolder() { makeReady(); }
  void TestBody() override {}
};

TEST(MainWindowNotice, SettingsThatCannotBeSavedAreToldAboveEveryPage) {
  ensureApp();
  Language english(AppLanguage::en);
  StateHolder holder;
  UiContext context;
  context.state = holder.state.get();
  context.settings = &holder.state->store().defaults();
  context.queue = &holder.queue;
  MainWindowController controller(std::move(context));
  controller.show(MainSection::general);
  auto* notice = controller.window()->findChild<QLabel*>("settingsNotice");
  ASSERT_NE(notice, nullptr);
  EXPECT_FALSE(notice->isVisibleTo(controller.window()));

  holder.state->settingsFolderUnwritable("/home/someone/.config/Talvenor");
  EXPECT_TRUE(notice->isVisibleTo(controller.window()));
  EXPECT_EQ(notice->text().toStdString(),
            "Settings cannot be saved: the folder /home/someone/.config/Talvenor cannot be written. Changes last "
            "until Talvenor quits.");
  controller.show(MainSection::audio);
  EXPECT_TRUE(notice->isVisibleTo(controller.window())) << "on the next page too";
}

TEST_F(MainWindowTest, ClickingARowShowsItsPageAndTitle) {
  controller->show(S::overview);
  ASSERT_NE(controller->window(), nullptr);
  EXPECT_TRUE(window().isVisible());
  EXPECT_EQ(window().minimumSize(), QSize(820, 560));
  clickRow(S::keyboard);
  EXPECT_EQ(nav().selection(), S::keyboard);
  EXPECT_EQ(shownSection(), S::keyboard);
  EXPECT_EQ(window().windowTitle(), "Keyboard");
  EXPECT_TRUE(window().backButton()->isEnabled());
  EXPECT_FALSE(window().forwardButton()->isEnabled());
}

// Without a tray the window carries the tray's menu behind a tool-bar
// button; with a tray the button is gone.
TEST_F(MainWindowTest, TheTrayMenuHasAButtonOnlyWhileThereIsNoTray) {
  QMenu menu;
  menu.addAction("Quit Talvenor");
  controller->setProgramMenu(&menu);  // before the window is built
  controller->show();
  QToolButton* button = window().programMenuButton();
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->isVisible());
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return menu.isVisible(); }));
  menu.hide();
  // The tool bar lays itself out again when the event loop runs.
  controller->setProgramMenu(nullptr);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !button->isVisible(); }));
  controller->setProgramMenu(&menu);
  EXPECT_TRUE(QTest::qWaitFor([&] { return button->isVisible(); }));
}

TEST_F(MainWindowTest, BackAndForwardButtonsWalkTheHistory) {
  controller->show();
  EXPECT_FALSE(window().backButton()->isEnabled());
  clickRow(S::history);
  clickRow(S::notes);
  QTest::mouseClick(window().backButton(), Qt::LeftButton);
  EXPECT_EQ(shownSection(), S::history);
  EXPECT_EQ(nav().forward(), List{S::notes});
  EXPECT_TRUE(window().forwardButton()->isEnabled());
  QTest::mouseClick(window().forwardButton(), Qt::LeftButton);
  EXPECT_EQ(shownSection(), S::notes);
  EXPECT_FALSE(window().forwardButton()->isEnabled());
  EXPECT_EQ(window().backButton()->accessibleName(), "Back");
  EXPECT_EQ(window().forwardButton()->toolTip(), "Forward");
}

TEST_F(MainWindowTest, SearchFiltersTheSidebarButKeepsThePage) {
  controller->show(S::about);
  QTest::keyClicks(window().searchField(), "dictation");
  EXPECT_EQ(window().sidebarModel()->sections(), (List{S::history, S::keyboard}));
  EXPECT_EQ(shownSection(), S::about);
  window().searchField()->clear();
  QTest::keyClicks(window().searchField(), "qqq");
  EXPECT_TRUE(window().sidebarModel()->sections().empty());
  EXPECT_EQ(window().sidebarModel()->rowCount(), 0);
  EXPECT_EQ(shownSection(), S::about);
  window().searchField()->setText("   ");
  EXPECT_EQ(window().sidebarModel()->sections().size(), 14u);  // coding is off
}

TEST_F(MainWindowTest, SearchInGermanFindsWordsWithoutTheirUmlauts) {
  Language german(AppLanguage::de);
  controller->show(S::overview);
  QTest::keyClicks(window().searchField(), "worterbuch");
  EXPECT_EQ(window().sidebarModel()->sections(), List{S::dictionary});
  EXPECT_EQ(window().windowTitle(), "Übersicht");
  EXPECT_EQ(window().searchField()->placeholderText(), "Suchen");
}

TEST_F(MainWindowTest, TheCodingPageGivesWayToThePackagesPageAndBackDoesNotReturnToIt) {
  packs->setPackage("coding", true);
  controller->show(S::history);
  clickRow(S::coding);
  ASSERT_EQ(shownSection(), S::coding);
  packs->setPackage("coding", false);
  EXPECT_EQ(nav().selection(), S::packs);
  EXPECT_EQ(shownSection(), S::packs);
  ASSERT_FALSE(nav().back().empty());
  EXPECT_EQ(nav().back().back(), S::coding);
  EXPECT_EQ(window().sidebarModel()->rowOf(S::coding), -1);
  // Back passes over the hidden page to the one before it.
  QTest::mouseClick(window().backButton(), Qt::LeftButton);
  EXPECT_EQ(shownSection(), S::history);
  EXPECT_EQ(nav().forward(), List{S::packs});
}

TEST_F(MainWindowTest, OpeningAHiddenSectionInAnOpenWindowShowsThePackages) {
  controller->show(S::overview);
  controller->show(S::coding);
  EXPECT_EQ(shownSection(), S::packs);
  EXPECT_EQ(nav().back().back(), S::coding);
}

TEST_F(MainWindowTest, AWindowFirstBuiltAtAHiddenSectionShowsIt) {
  controller->show(S::coding);
  EXPECT_EQ(shownSection(), S::coding);
}

TEST_F(MainWindowTest, ShowingTheShownSectionBuildsItsPageAnew) {
  controller->show(S::overview);
  QWidget* first = window().page();
  EXPECT_EQ(window().pageIdentity(), "overview-1");
  controller->show(S::overview);
  EXPECT_EQ(window().pageIdentity(), "overview-2");
  EXPECT_NE(window().page(), first);
  EXPECT_TRUE(nav().back().empty());
}

TEST_F(MainWindowTest, ClosingKeepsTheWindowItsSearchAndItsPlace) {
  controller->show(S::audio);
  MainWindow* built = controller->window();
  QTest::keyClicks(window().searchField(), "mic");
  window().close();
  EXPECT_FALSE(window().isVisible());
  EXPECT_TRUE(settings.readString("TalvenorMain").present());
  controller->show(S::ai);
  EXPECT_EQ(controller->window(), built);
  EXPECT_TRUE(window().isVisible());
  EXPECT_EQ(window().searchField()->text(), "mic");
  EXPECT_EQ(shownSection(), S::ai);
}

TEST_F(MainWindowTest, FeedbackButtonWaitsForTheFeedbackWindow) {
  controller->show();
  EXPECT_FALSE(window().feedbackButton()->isEnabled());
  EXPECT_EQ(window().feedbackButton()->text(), "Send Feedback …");
  int opened = 0;
  controller->setFeedbackAction([&] { ++opened; });
  QTest::mouseClick(window().feedbackButton(), Qt::LeftButton);
  EXPECT_EQ(opened, 1);
}

// Every text of every page, its tool tips and accessible names included: a
// text that has a German translation must not show in English.
TEST_F(MainWindowTest, EveryPageInGermanShowsNoTextThatStayedEnglish) {
  Language german(AppLanguage::de);
  packs->setPackage("coding", true);
  const auto& table = germanTable();
  auto stayedEnglish = [&](const QString& text) {
    const auto it = table.find(text.toStdString());
    return it != table.end() && it->second != it->first;
  };
  for (MainSection section : allMainSections()) {
    controller->show(section);
    std::vector<QString> texts = {window().windowTitle()};
    for (QWidget* w : window().findChildren<QWidget*>()) {
      if (!w->isVisibleTo(&window())) continue;
      texts.push_back(w->toolTip());
      texts.push_back(w->accessibleName());
      if (auto* label = qobject_cast<QLabel*>(w)) texts.push_back(label->text());
      if (auto* button = qobject_cast<QAbstractButton*>(w)) texts.push_back(button->text());
      if (auto* field = qobject_cast<QLineEdit*>(w)) texts.push_back(field->placeholderText());
    }
    for (int row = 0; row < window().sidebarModel()->rowCount(); ++row)
      for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole)})
        texts.push_back(window().sidebarModel()->index(row).data(role).toString());
    for (const QString& text : texts)
      EXPECT_FALSE(stayedEnglish(text)) << rawValue(section) << ": \"" << text.toStdString() << "\" stayed English";
  }
}

}  // namespace
}  // namespace talvenor

namespace talvenor {
namespace {

// At its smallest size the window shows every section of the sidebar,
// "About" last, without scrolling.
TEST_F(MainWindowTest, AtTheSmallestSizeTheSidebarShowsEverySection) {
  packs->setPackage("coding", true);
  controller->show(S::overview);
  window().resize(window().minimumSize());
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window()));
  QTest::qWaitFor([&] { return window().size() == window().minimumSize(); });
  QListView* list = window().sidebar();
  SidebarModel* model = window().sidebarModel();
  ASSERT_GE(model->rowOf(S::about), 0);
  EXPECT_GE(model->rowOf(S::coding), 0);
  for (int row = 0; row < model->rowCount(); ++row) {
    const QRect rect = list->visualRect(model->index(row));
    EXPECT_TRUE(list->viewport()->rect().contains(rect)) << row;
  }
  EXPECT_EQ(list->verticalScrollBar()->maximum(), 0);
}

}  // namespace
}  // namespace talvenor
