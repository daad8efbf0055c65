// The history page driven as a user drives it, offscreen: selecting,
// copying, exporting through the file-panel fake, deleting, the empty and
// switched-off states.
#include <QAccessible>
#include <QAction>
#include <QHelpEvent>
#include <QToolTip>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "records/history_store.h"
#include "support/interface_language.h"
#include "support/temp_home.h"
#include "ui/data/data_views.h"
#include "ui/data/history_page.h"
#include "ui/kit/clipboard.h"
#include "ui/kit/file_panels.h"

namespace talvenor::testing {
namespace {

using namespace std::chrono;

void ensureApp() {
  static int argc = 1;
  static char name[] = "history_page_test";
  static char* argv[] = {name, nullptr};
  if (!qApp) new QApplication(argc, argv);
}

HistoryItem dictation(TimePoint date, std::string finalText, std::string raw = {}, std::string app = "Mail") {
  HistoryItem i;
  i.id = Uuid::random();
  i.date = i.modifiedAt = date;
  i.finalText = std::move(finalText);
  i.rawText = raw.empty() ? i.finalText : std::move(raw);
  i.appName = std::move(app);
  i.transcribeMs = 300;
  return i;
}

QPushButton* buttonNamed(QWidget* root, const QString& text) {
  for (auto* b : root->findChildren<QPushButton*>())
    if (b->text() == text && b->isVisibleTo(root)) return b;
  return nullptr;
}

void clickRow(QListView* list, int row, Qt::KeyboardModifiers mods = {}) {
  const QRect rect = list->visualRect(list->model()->index(row, 0));
  QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, rect.center() - QPoint(40, 0));
}

class HistoryPageTest : public ::testing::Test {
 public:
  HistoryPageTest() {
    ensureApp();
    context.history = &store;
    context.wallClock = &clock;
    context.queue = &queue;
    context.clipboard = &clipboard;
    context.filePanels = &panels;
  }
  InterfaceLanguage english{AppLanguage::en};
  TempHome home;
  SettingsFile settings{SettingsFile::defaultPath()};
  ManualWallClock clock{system_clock::now()};
  HistoryStore store{settings, home.path() / "data", clock};
  ManualQueue queue;
  FakeClipboard clipboard;
  FakeFilePanels panels;
  UiContext context;
};

// A word longer than the detail is wide (an address, a long number) breaks
// anywhere: nothing runs past the window's edge, and the text stays as it was.
TEST_F(HistoryPageTest, ALongUnbrokenWordStaysInsideTheDetail) {
  const std::string longWord = "https://example.org/" + std::string(300, 'x') + "/befund";
  store.replaceAll({dictation(clock.now() - minutes(1), "Siehe " + longWord + " bitte.", "siehe " + longWord)});
  HistoryPage page(context);
  page.resize(820, 560);
  page.show();
  QApplication::processEvents();
  ASSERT_NE(page.detail(), nullptr);
  WrappingText* text = page.detail()->finalTextLabel();
  EXPECT_EQ(text->text().toStdString(), "Siehe " + longWord + " bitte.");
  const QRect inWindow(text->mapTo(&page, QPoint(0, 0)), text->size());
  EXPECT_LE(inWindow.right(), page.width()) << "the text box ends inside the window";
  EXPECT_LE(page.detail()->widget()->width(), page.detail()->viewport()->width()) << "no sideways scrolling";
  EXPECT_GT(text->height(), 3 * text->fontMetrics().height()) << "the long word takes several lines";
}

// At the main window's smallest size (820 × 560, of which the sidebar takes
// 220 and its line 1) in German, the page with a changed dictation selected
// fits: every part of it lies inside, the detail's buttons whole, and a long
// unbroken word wraps inside the text box.
TEST_F(HistoryPageTest, TheSmallestWindowInGermanHoldsTheWholeDetail) {
  InterfaceLanguage german(AppLanguage::de);
  const std::string longWord = "Befundnummer" + std::string(120, '7') + "/Labor";
  HistoryItem item = dictation(clock.now() - minutes(1), "Bitte " + longWord + " prüfen.", "bitte befund prüfen");
  item.aiChangedWords = 3;
  item.dictionaryHits = 2;
  item.languageCode = "de";
  store.replaceAll({item});
  HistoryPage page(context);
  const QSize smallest(820 - 220 - 1, 560 - 40);
  EXPECT_LE(page.minimumSizeHint().width(), smallest.width()) << "the page asks for no more than it gets";
  page.resize(smallest);
  page.show();
  QApplication::processEvents();
  ASSERT_EQ(page.width(), smallest.width());
  HistoryDetailView* detail = page.detail();
  ASSERT_NE(detail, nullptr);
  ASSERT_NE(detail->copyOriginalButton(), nullptr);
  // Side to side every part lies inside (a scrolled column may run below).
  for (QWidget* child : page.findChildren<QWidget*>()) {
    if (!child->isVisibleTo(&page) || child->window() != &page) continue;
    const QRect r(child->mapTo(&page, QPoint(0, 0)), child->size());
    EXPECT_TRUE(r.left() >= 0 && r.right() < page.width())
        << child->metaObject()->className() << " " << child->objectName().toStdString() << " at " << r.x() << ", "
        << r.width() << " wide";
  }
  EXPECT_LE(detail->widget()->width(), detail->viewport()->width()) << "no content beyond the detail's edge";
  const QRect viewport(detail->viewport()->mapTo(&page, QPoint(0, 0)), detail->viewport()->size());
  for (QWidget* button : std::initializer_list<QWidget*>{detail->copyButton(), detail->copyOriginalButton(),
                                                         detail->moreButton(), detail->finalTextLabel()}) {
    const QRect r(button->mapTo(&page, QPoint(0, 0)), button->size());
    EXPECT_TRUE(viewport.contains(r)) << button->metaObject()->className() << " " << r.right() << " beyond "
                                      << viewport.right();
  }
  WrappingText* text = detail->finalTextLabel();
  EXPECT_GT(text->height(), 3 * text->fontMetrics().height()) << "the long word takes several lines";
}

TEST_F(HistoryPageTest, SelectsTheNewestThenCopiesExportsAndDeletesTheSelection) {
  const HistoryItem newest = dictation(clock.now() - minutes(1), "=SUM(A1:A3) is the total.", "equals sum a one");
  const HistoryItem middle = dictation(clock.now() - minutes(2), "Take 5 mg twice daily.");
  const HistoryItem oldest = dictation(clock.now() - minutes(3), "Not selected.");
  store.replaceAll({newest, middle, oldest});
  HistoryPage page(context);
  page.resize(900, 600);
  page.show();

  // Opening selects the newest dictation and shows it.
  ASSERT_NE(page.detail(), nullptr);
  EXPECT_EQ(page.detail()->finalTextLabel()->text(), QString::fromStdString(newest.finalText));
  ASSERT_NE(page.detail()->copyOriginalButton(), nullptr);
  EXPECT_EQ(page.listModel()->rowCount(), 4) << "a day header and three rows";
  EXPECT_EQ(page.listModel()->index(0).data().toString(), "Today");

  // Ctrl-click adds the second: the summary stands in for the detail.
  clickRow(page.list(), 2, Qt::ControlModifier);
  EXPECT_EQ(page.model().selection(), (std::set<Uuid>{newest.id, middle.id}));
  EXPECT_EQ(page.detail(), nullptr);
  ASSERT_NE(page.summary(), nullptr);
  QStringList texts;
  for (auto* label : page.summary()->findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains("2 dictations selected")) << texts.join("|").toStdString();
  EXPECT_TRUE(texts.contains("9 words")) << texts.join("|").toStdString();

  // The copy command copies them oldest first.
  page.list()->setFocus();
  QTest::keyClick(page.list(), Qt::Key_C, Qt::ControlModifier);
  ASSERT_EQ(clipboard.copies.size(), 1u);
  EXPECT_EQ(clipboard.copies[0], "Take 5 mg twice daily.\n\n=SUM(A1:A3) is the total.");
  EXPECT_EQ(page.toast().message(), std::optional<std::string>("Copied"));

  // The export writes exactly the selection, formula-looking cells guarded.
  TempDir out;
  panels.nextSave = out / "export.csv";
  page.exportAs(HistoryExport::Format::csv);
  ASSERT_EQ(panels.requests.size(), 1u);
  EXPECT_EQ(panels.requests[0].proposedName.rfind("Talvenor-History-", 0), 0u) << panels.requests[0].proposedName;
  const std::string csv = readFile(out / "export.csv");
  EXPECT_NE(csv.find("'=SUM(A1:A3) is the total."), std::string::npos) << csv;
  EXPECT_NE(csv.find("Take 5 mg twice daily."), std::string::npos);
  EXPECT_EQ(csv.find("Not selected."), std::string::npos);

  // A cancelled panel writes nothing and changes nothing.
  panels.nextSave.reset();
  page.exportAs(HistoryExport::Format::json);
  EXPECT_EQ(store.items().size(), 3u);

  // Delete removes both at once, without a question.
  QTest::keyClick(page.list(), Qt::Key_Delete);
  ASSERT_EQ(store.items().size(), 1u);
  EXPECT_EQ(store.items()[0].id, oldest.id);
  EXPECT_TRUE(page.model().selection().empty());
  EXPECT_EQ(page.summary(), nullptr);
  EXPECT_TRUE(page.noSelectionView()->isVisible());

  // A double-click copies the row it lands on.
  const QRect rect = page.list()->visualRect(page.listModel()->index(1));
  QTest::mouseClick(page.list()->viewport(), Qt::LeftButton, {}, rect.center() - QPoint(40, 0));
  QTest::mouseDClick(page.list()->viewport(), Qt::LeftButton, {}, rect.center() - QPoint(40, 0));
  EXPECT_EQ(clipboard.copies.back(), "Not selected.");
}

// The row's copy button and command badge are only painted: their help
// texts come from the list's tooltip events, and a screen reader hears what
// they are through the row's accessible description.
TEST_F(HistoryPageTest, RowCopyButtonAndCommandBadgeHaveHelpTextsAndAccessibleNames) {
  HistoryItem command = dictation(clock.now() - minutes(1), "Dear Anna, thanks.", "make this friendlier");
  command.kind = DictationKind::command;
  const HistoryItem handsFree = [&] {
    HistoryItem i = dictation(clock.now() - minutes(2), "Plain words.");
    i.kind = DictationKind::handsFree;
    return i;
  }();
  store.replaceAll({command, handsFree});
  HistoryPage page(context);
  page.resize(900, 600);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  QListView* list = page.list();

  // The tip shown for a pause of the pointer there; none when the list
  // declines the event.
  auto tipAt = [&](QPoint pos) {
    QHelpEvent help(QEvent::ToolTip, pos, list->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(list->viewport(), &help);
    return help.isAccepted() ? QToolTip::text() : QString();
  };
  // Every tip along the first line of a row, left to right, without repeats.
  auto tipsAlongCaption = [&](int row) {
    const QRect rect = list->visualRect(page.listModel()->index(row));
    QStringList tips;
    for (int x = rect.left(); x < rect.right() - 40; x += 2) {
      const QString tip = tipAt(QPoint(x, rect.top() + 12));
      if (!tip.isEmpty() && (tips.isEmpty() || tips.back() != tip)) tips << tip;
    }
    return tips;
  };
  EXPECT_EQ(tipsAlongCaption(1), QStringList{"Command"});
  EXPECT_EQ(tipsAlongCaption(2), QStringList{}) << "a hands-free dictation carries no badge";
  for (int row : {1, 2}) {
    const QRect rect = list->visualRect(page.listModel()->index(row));
    EXPECT_EQ(tipAt(QPoint(rect.right() - 19, rect.top() + 19)), "Copy") << row;
    EXPECT_EQ(tipAt(rect.center() - QPoint(40, 0)), "") << "the preview has no tip";
  }

  QAccessibleInterface* listAccess = QAccessible::queryAccessibleInterface(list);
  ASSERT_NE(listAccess, nullptr);
  QStringList descriptions;
  for (int i = 0; i < listAccess->childCount(); ++i) {
    QAccessibleInterface* cell = listAccess->child(i);
    if (cell && cell->text(QAccessible::Name).startsWith("Mail"))
      descriptions << cell->text(QAccessible::Description);
  }
  const QString copy = "Copy (" + QKeySequence(QKeySequence::Copy).toString(QKeySequence::NativeText) + ")";
  EXPECT_EQ(descriptions, (QStringList{"Command. " + copy, copy}));

  // And the key it names copies the row the reader is on.
  clickRow(list, 2);
  list->setFocus();
  QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(clipboard.copies, std::vector<std::string>{"Plain words."});
}

TEST_F(HistoryPageTest, TheCopyCommandWithNothingSelectedLeavesTheClipboardAlone) {
  store.replaceAll({dictation(clock.now(), "Something.")});
  HistoryPage page(context);
  page.show();
  clickRow(page.list(), 1, Qt::ControlModifier);  // toggles the one selected row off
  ASSERT_TRUE(page.model().selection().empty());
  EXPECT_EQ(page.detail(), nullptr);
  EXPECT_TRUE(page.noSelectionView()->isVisible());
  page.list()->setFocus();
  QTest::keyClick(page.list(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_TRUE(clipboard.copies.empty());
  EXPECT_EQ(page.toast().message(), std::nullopt);
}

TEST_F(HistoryPageTest, ContextMenuOffersCopyOriginalOnlyForOneChangedDictation) {
  const HistoryItem changed = dictation(clock.now() - minutes(1), "Fixed text.", "fixed text");
  const HistoryItem same = dictation(clock.now() - minutes(2), "Same text.");
  store.replaceAll({changed, same});
  HistoryPage page(context);
  auto titles = [&](const std::set<Uuid>& ids) {
    QStringList out;
    std::unique_ptr<QMenu> menu(page.makeContextMenu(ids, nullptr));
    for (QAction* a : menu->actions()) out << (a->isSeparator() ? "--" : a->text());
    return out.join("|").toStdString();
  };
  EXPECT_EQ(titles({changed.id}), "Copy|Copy original|--|Delete");
  EXPECT_EQ(titles({same.id}), "Copy|--|Delete");
  EXPECT_EQ(titles({changed.id, same.id}), "Copy 2 dictations|--|Delete");
  std::unique_ptr<QMenu> menu(page.makeContextMenu({changed.id}, nullptr));
  menu->actions()[1]->trigger();
  EXPECT_EQ(clipboard.copies, std::vector<std::string>{"fixed text"});
}

// A dictation whose preview fits one line gets a row of one line: no empty
// second line that a selection would paint as a blank band.
TEST_F(HistoryPageTest, AShortDictationTakesARowOfOneLine) {
  store.add(dictation(clock.now() - minutes(2), "Okay."));
  store.add(dictation(clock.now() - minutes(1),
                      "The quarterly report goes out on Friday, after the figures for March, April and May have "
                      "been checked by the team in Hamburg and signed off by the board."));
  HistoryPage page(context);
  page.resize(900, 600);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  // Row 0 is the day's header, then the newest first.
  const int longRow = page.list()->visualRect(page.listModel()->index(1, 0)).height();
  const int shortRow = page.list()->visualRect(page.listModel()->index(2, 0)).height();
  ASSERT_GT(longRow, 0);
  EXPECT_EQ(longRow - shortRow, page.list()->fontMetrics().lineSpacing());
}

TEST_F(HistoryPageTest, SwitchedOffEmptyAndFirstDictationStates) {
  store.setEnabled(false);
  HistoryPage page(context);
  page.show();
  EXPECT_EQ(page.currentContent(), page.disabledView());
  EXPECT_FALSE(page.exportButton()->isEnabled());
  QPushButton* turnOn = buttonNamed(page.disabledView(), "Turn on history");
  ASSERT_NE(turnOn, nullptr);
  QTest::mouseClick(turnOn, Qt::LeftButton);
  EXPECT_TRUE(store.isEnabled());
  EXPECT_NE(page.currentContent(), page.disabledView());
  EXPECT_TRUE(page.emptyView()->isVisible());
  EXPECT_EQ(page.emptyView()->titleLabel()->text(), "No dictations yet");

  // The first dictation replaces the empty state and is selected.
  store.add(dictation(clock.now(), "First one."));
  ASSERT_NE(page.detail(), nullptr);
  EXPECT_EQ(page.detail()->finalTextLabel()->text(), "First one.");
  EXPECT_TRUE(page.exportButton()->isEnabled());

  // A search without results shows the placeholder with the typed text.
  QTest::keyClicks(page.searchField(), "zebra ");
  EXPECT_TRUE(page.noResultsView()->isVisible());
  EXPECT_EQ(page.noResultsView()->titleLabel()->text(), "No Results for “zebra ”");
  EXPECT_NE(page.detail(), nullptr) << "the selection survives the search";
}

}  // namespace
}  // namespace talvenor::testing
