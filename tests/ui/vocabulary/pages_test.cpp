// The dictionary and snippets pages driven with Qt Test, offscreen, over the
// real stores; with TALVENOR_SNAPSHOT_DIR set, their pictures and those of
// the sheets are kept there.
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "core/base/localization.h"
#include "core/base/main_queue.h"
#include "support/interface_language.h"
#include "ui/kit/appearance.h"
#include "ui/kit/toast.h"
#include "ui/kit/ui_context.h"
#include "ui/vocabulary/dictionary_page.h"
#include "ui/vocabulary/snippets_page.h"
#include "vocabulary_fixture.h"

namespace talvenor {
namespace {

using testing::entry;
using testing::snippet;
using Strings = std::vector<std::string>;

// Qt needs a QApplication before the first widget, and one process can have only one. Each test
// calls this, but only the first call creates it; the object is never deleted and serves all the
// tests that follow.
void ensureApp() {
  // QApplication keeps referring to argc and argv for as long as it lives, so they are static and
  // not locals that end with this call. The name is a writable array because argv takes char* and
  // not const char*.
  static int argc = 1;
  static char name[] = "vocabulary_pages_test";
  static char* argv[] = {name, nullptr};
  if (!qApp) {
    new QApplication(argc, argv);
    applyAppearance(Appearance::light);
  }
}

std::string str(const QString& text) { return text.toStdString(); }

void snapshot(QWidget& widget, const std::string& name) {
  // Handling one round of events can post new ones, for example for layout and repainting; several
  // rounds let the widget settle before its picture is taken.
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  const QPixmap picture = widget.grab();
  EXPECT_FALSE(picture.isNull()) << name;
  // Without the variable the picture is only checked for being there, so the tests need no folder
  // to run.
  if (const char* folder = std::getenv("TALVENOR_SNAPSHOT_DIR"))
    picture.save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}

// Every text a person sees: labels, buttons, placeholders, headers, menu entries.
Strings visibleTexts(QWidget& root) {
  // Labels and buttons count only if they would be seen with root open; isVisibleTo gives that
  // answer even while root itself is hidden. Placeholders and menu entries are taken in any case,
  // as a closed menu is not visible although a person can open it.
  Strings texts;
  for (auto* label : root.findChildren<QLabel*>())
    if (label->isVisibleTo(&root) && !label->text().isEmpty()) texts.push_back(str(label->text()));
  for (auto* button : root.findChildren<QAbstractButton*>())
    if (button->isVisibleTo(&root)) {
      if (!button->text().isEmpty()) texts.push_back(str(button->text()));
      // Tooltips matter because a button may show its symbol alone, and then this is its only
      // text.
      if (!button->toolTip().isEmpty()) texts.push_back(str(button->toolTip()));
    }
  for (auto* field : root.findChildren<QLineEdit*>())
    if (!field->placeholderText().isEmpty()) texts.push_back(str(field->placeholderText()));
  for (auto* menu : root.findChildren<QMenu*>())
    for (auto* action : menu->actions())
      if (!action->text().isEmpty()) texts.push_back(str(action->text()));
  return texts;
}

// A text that stayed English although it has a German translation.
void expectGerman(QWidget& root, const std::string& where) {
  for (const auto& text : visibleTexts(root)) {
    // A text fails only when it is a key of the table and its translation differs. Stored data
    // such as terms is normally no key, and words spelled alike in both languages pass. An
    // interface text that has no entry in the table is therefore not noticed here.
    auto it = germanTable().find(text);
    EXPECT_TRUE(it == germanTable().end() || it->second == text) << where << ": " << text;
  }
}

// Tests of the finished pages. The constructor points the context at the fixture's own fakes, and
// open() builds a page over them. A test then drives the widgets and checks the store, the alerts
// or the texts on the screen. Pages are locals of the tests, so they are gone before the fakes
// they point to.
class PagesTest : public testing::VocabularyFixture {
 public:
  PagesTest() {
    // Comes first, because no widget may be created without the application object.
    ensureApp();
    context.queue = &queue;
    context.filePanels = &panels;
    context.clipboard = &clipboard;
    context.suggestions = &suggestions;
  }
  template <class Page>
  std::unique_ptr<Page> open() {
    auto page = std::make_unique<Page>(context, *store);
    // Alerts go into a list in place of a message box, which would wait for a click that no one
    // makes.
    page->setAlert([this](const std::string& t, const std::string& m) { alerts.push_back({t, m}); });
    page->resize(760, 560);
    // Needed for the checks with isVisible: it is false for every child as long as the window is
    // not shown.
    page->show();
    return page;
  }
  // Reads the first column through the table's model, so the result has the order and the filter
  // that the person sees.
  static QStringList column(const ListPage& page) {
    QStringList out;
    for (int r = 0; r < page.tableModel()->rowCount(); ++r)
      out << page.tableModel()->data(page.tableModel()->index(r, 0), Qt::DisplayRole).toString();
    return out;
  }
  // Finds buttons by their text on the screen, so it depends on the current language. Hidden ones
  // are skipped, and nullptr is returned if none matches.
  static QPushButton* button(QWidget& root, const std::string& text) {
    for (auto* b : root.findChildren<QPushButton*>())
      if (str(b->text()) == text && b->isVisibleTo(&root)) return b;
    return nullptr;
  }
  // Example data for the pictures: short and long terms, several aliases, texts of more than one
  // line and suggestions, so that the layout shows its usual cases.
  void fillSnapshotData() {
    store->setDictionary({entry("Innsbruck", {"Ins Bruck", "Innsbrook"}), entry("Kubernetes", {"cuber nettis"}),
                          entry("Metoprolol", {"meto prolol"}), entry("Dr. Wolfgang Huber", {"Doktor Huber"}),
                          entry("item10"), entry("item2"), entry("Talvenor", {"Tal Venor", "Dal Venor"}),
                          entry("5 mg", {"fünf Milligramm"})});
    store->setSnippets({snippet("my address", "Maria-Theresien-Straße 12\n6020 Innsbruck"),
                        snippet("sig", "Kind regards,\nAnna Berger"), snippet("phone", "+43 512 123 456"),
                        snippet("meeting", "Could we meet on Thursday at 10:00?\nThe room is booked.\nAgenda follows.")});
    suggestions.add("Grafana", "graph ana", "Firefox", store->dictionary());
    suggestions.add("Prometheus", "pro me to us", "Terminal", store->dictionary());
    suggestions.add("Prometheus", "pro me to us", "Terminal", store->dictionary());
  }

  // The page's delayed work waits here until a test calls runReady or advance, which spares the
  // tests from waiting for real time.
  ManualQueue queue;
  UiContext context;
};

TEST_F(PagesTest, DictionaryTableSearchAndEmptyStates) {
  store->setDictionary({entry("Café Central", {"kaffee zentral"}), entry("item10"), entry("item2")});
  auto page = open<DictionaryPage>();
  // item10 was stored before item2; the table sorts by number and shows them the other way round.
  EXPECT_EQ(column(*page), (QStringList{"Café Central", "item2", "item10"}));
  EXPECT_EQ(str(page->footer()->countLabel()->text()), "3 terms");
  EXPECT_TRUE(page->footer()->countLabel()->isVisible());
  EXPECT_FALSE(page->footer()->removeButton()->isEnabled());
  EXPECT_FALSE(page->suggestions()->isVisible()) << "no suggestions, no box";

  QTest::keyClicks(page->searchField(), "cafe");
  EXPECT_EQ(column(*page), (QStringList{"Café Central"}));
  // keyClicks adds to the text already in the field, so the old search has to be cleared first.
  page->searchField()->clear();
  QTest::keyClicks(page->searchField(), "nowhere");
  EXPECT_TRUE(page->emptyView()->isVisible());
  EXPECT_EQ(str(page->emptyView()->titleLabel()->text()), "No Results for “nowhere”");
  // The button belongs to the page without entries. A search that finds nothing has no use for it,
  // while the footer goes on counting all the terms.
  EXPECT_FALSE(page->emptyView()->button()->isVisible());
  EXPECT_EQ(str(page->footer()->countLabel()->text()), "3 terms");

  // A click on the header reverses the order.
  page->searchField()->clear();
  page->table()->sortByColumn(0, Qt::DescendingOrder);
  EXPECT_EQ(column(*page), (QStringList{"item10", "item2", "Café Central"}));
  // Column 1 is asked for in ascending order, yet the rows stay descending by term: the request
  // must change neither the column nor the direction.
  page->table()->sortByColumn(1, Qt::AscendingOrder);
  EXPECT_EQ(column(*page), (QStringList{"item10", "item2", "Café Central"})) << "the second column does not sort";
}

// In the smallest window (a page about 600 wide) the description keeps to
// two lines in both languages: "Import and export" shows its symbol alone.
TEST_F(PagesTest, TheHeaderDescriptionKeepsToTwoLinesAtTheSmallestWidth) {
  // Both languages are tried because the length of the text decides how many lines it takes. A new
  // page is opened for each, so its texts are built in that language.
  for (AppLanguage language : {AppLanguage::en, AppLanguage::de}) {
    testing::InterfaceLanguage shown(language);
    auto page = open<DictionaryPage>();
    for (int width : {600, 780}) {
      SCOPED_TRACE(width);
      page->resize(width, 560);
      // The header gets its width only when the layout has run. Measured earlier, the description
      // would still have the width from before.
      ASSERT_TRUE(QTest::qWaitFor([&] { return page->header()->width() == width; }));
      QApplication::processEvents();
      QLabel* subtitle = page->header()->subtitle();
      // The limit is two line heights with 2 pixels to spare. The height is worked out for the
      // width the label really has, and not for that of the page.
      EXPECT_LE(subtitle->heightForWidth(subtitle->width()), subtitle->fontMetrics().lineSpacing() * 2 + 2)
          << str(subtitle->text());
      bool iconOnly = false;
      // The button is looked up by its tooltip, which names it even while the symbol stands alone.
      for (auto* button : page->header()->findChildren<QToolButton*>())
        if (button->toolTip() == QString::fromStdString(localized("Import and export")))
          iconOnly = button->toolButtonStyle() == Qt::ToolButtonIconOnly;
      // Compared with the header's own limit and not with a fixed answer per width, so the test
      // follows if that limit is moved.
      EXPECT_EQ(iconOnly, width < CompactHeader::kNarrowWidth);
    }
  }
}

TEST_F(PagesTest, AddTermFromTheEmptyPage) {
  auto page = open<DictionaryPage>();
  EXPECT_EQ(str(page->emptyView()->titleLabel()->text()), "No terms yet");
  EXPECT_FALSE(page->footer()->countLabel()->isVisible());
  // Both exports are off because there is nothing to write, while the import stays on: it is one
  // way to fill an empty page.
  EXPECT_FALSE(page->transferMenu()->exportAction(TransferFormats::FileFormat::json)->isEnabled());
  EXPECT_FALSE(page->transferMenu()->exportAction(TransferFormats::FileFormat::csv)->isEnabled());
  EXPECT_TRUE(page->transferMenu()->importAction()->isEnabled());
  snapshot(*page, "dictionary-empty");

  QTest::mouseClick(page->emptyView()->button(), Qt::LeftButton);
  // The editor does not have to be there at once after the click, so the test waits for up to ten
  // seconds. The pointer is checked first, as it is null while no editor is open.
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->editor() && page->editor()->isVisible(); }, 10000));
  TermEditor* editor = page->editor();
  EXPECT_EQ(str(editor->titleLabel()->text()), "Add term");
  EXPECT_EQ(str(editor->termField()->placeholderText()), "Talvenor");
  EXPECT_EQ(str(editor->aliasesField()->placeholderText()), "Tal Venor, Dal Venor");
  EXPECT_FALSE(editor->saveButton()->isEnabled());
  // Blanks alone do not make a term, so saving stays off.
  QTest::keyClicks(editor->termField(), "  \t");
  EXPECT_FALSE(editor->saveButton()->isEnabled());
  // The blanks typed before are still in the field and one more follows. The stored "Talvenor"
  // below shows that saving trims both ends.
  QTest::keyClicks(editor->termField(), "Talvenor ");
  // Commas and bars both separate, and empty pieces are dropped: the text splits into "tal venor",
  // a blank piece, "dal venor" and an empty end, which leaves two aliases.
  QTest::keyClicks(editor->aliasesField(), "tal venor, | dal venor,");
  EXPECT_TRUE(editor->saveButton()->isEnabled());
  snapshot(*editor, "term-editor-add");
  QTest::keyClick(editor->termField(), Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->editor(); }, 10000));
  ASSERT_EQ(store->dictionary().size(), 1u);
  EXPECT_EQ(store->dictionary()[0].term, "Talvenor");
  EXPECT_EQ(store->dictionary()[0].aliases, (Strings{"tal venor", "dal venor"}));
  // Closing the sheet has to end the editing in the section as well, or the two would disagree
  // about what is open.
  EXPECT_FALSE(page->section().editing());
  // The new row is selected, and that is why the remove button comes on in the next check.
  EXPECT_EQ(page->table()->selectionModel()->selectedRows().size(), 1);
  EXPECT_TRUE(page->footer()->removeButton()->isEnabled());
  EXPECT_TRUE(page->transferMenu()->exportAction(TransferFormats::FileFormat::csv)->isEnabled());
}

TEST_F(PagesTest, EditorEscapeSavesNothingAndTheDuplicateNoteShows) {
  store->setDictionary({entry("Linz", {"lins"}), entry("Graz")});
  auto page = open<DictionaryPage>();
  // Linz is stored first but sorted after Graz, so it is row 1.
  const auto index = page->tableModel()->index(1, 0);  // Linz, sorted
  // Mouse events on a table go to its viewport, and visualRect gives positions in the viewport's
  // coordinates.
  const QPoint at = page->table()->visualRect(index).center();
  QTest::mouseClick(page->table()->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(page->table()->viewport(), Qt::LeftButton, {}, at);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->editor() && page->editor()->isVisible(); }, 10000));
  TermEditor* editor = page->editor();
  EXPECT_EQ(str(editor->titleLabel()->text()), "Edit term");
  EXPECT_EQ(str(editor->termField()->text()), "Linz");
  EXPECT_EQ(str(editor->aliasesField()->text()), "lins");
  // The entry's own term is not reported as a duplicate of itself.
  EXPECT_FALSE(editor->note()->isVisibleTo(editor));
  editor->termField()->selectAll();
  // The text was selected before, so the typing replaces it. "GRAZ" meets the stored "Graz"
  // because case is ignored.
  QTest::keyClicks(editor->termField(), "GRAZ");
  EXPECT_TRUE(editor->note()->isVisibleTo(editor));
  EXPECT_EQ(str(editor->note()->text()), "“GRAZ” exists already. Saving adds the misrecognitions to it.");
  // The note is for information only: saving over an existing term is allowed and merges the two.
  EXPECT_TRUE(editor->saveButton()->isEnabled());
  snapshot(*editor, "term-editor-duplicate");
  QTest::keyClick(editor, Qt::Key_Escape);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->editor(); }, 10000));
  // Escape drops the typed term, so the first stored entry is still Linz.
  EXPECT_EQ(store->dictionary()[0].term, "Linz");
}

TEST_F(PagesTest, DeleteKeyFooterAndContextMenu) {
  store->setDictionary({entry("Alpha"), entry("Beta"), entry("Gamma"), entry("Delta")});
  auto page = open<DictionaryPage>();
  page->table()->selectRow(0);
  // The rows are sorted Alpha, Beta, Delta, Gamma, so one step down with Shift takes in Beta.
  QTest::keyClick(page->table(), Qt::Key_Down, Qt::ShiftModifier);  // Alpha and Beta
  ASSERT_EQ(page->section().selection().size(), 2u);
  // Row 1 is part of the selection, so the menu acts on both selected rows. Editing makes sense
  // for one entry only, which leaves Delete alone.
  auto several = page->contextMenuFor(page->menuRows(1));
  ASSERT_EQ(several->actions().size(), 1);
  EXPECT_EQ(str(several->actions()[0]->text()), "Delete");
  // Row 3 lies outside the selection, so the menu is for that row alone and offers Edit as well.
  auto single = page->contextMenuFor(page->menuRows(3));  // Gamma, not selected
  ASSERT_EQ(single->actions().size(), 2);
  EXPECT_EQ(str(single->actions()[0]->text()), "Edit …");
  // The key is meant to reach the table and to delete its selection, so the table takes the focus
  // first.
  page->table()->setFocus();
  QTest::keyClick(page->table(), Qt::Key_Delete);
  EXPECT_EQ(terms(), (Strings{"Gamma", "Delta"}));
  EXPECT_TRUE(page->section().selection().empty());
  EXPECT_FALSE(page->footer()->removeButton()->isEnabled());
  // The remaining rows are sorted Delta, Gamma, although the store holds Gamma first; removing row
  // 0 therefore leaves Gamma.
  page->table()->selectRow(0);  // Delta
  QTest::mouseClick(page->footer()->removeButton(), Qt::LeftButton);
  EXPECT_EQ(terms(), (Strings{"Gamma"}));
  single = page->contextMenuFor(page->menuRows(0));
  // Place 1 is Delete, as Edit comes first in the menu of a single row.
  single->actions()[1]->trigger();
  EXPECT_TRUE(store->dictionary().empty());
}

TEST_F(PagesTest, ImportPreviewThenImportStoresThePlan) {
  store->setDictionary({entry("Alpha", {"alfa"}), entry("Beta")});
  auto page = open<DictionaryPage>();
  const auto file = dir / "import.csv";
  // Commas separate the aliases within the second column, except inside quotes: Gamma gets "gama"
  // and "g, a", two aliases and not three.
  testing::writeFile(file, "Term;Misheard as\nAlpha;alfa\nGamma;gama, \"g, a\"\n");
  panels.nextOpen = file;
  page->transferMenu()->importAction()->trigger();
  // The file is read away from the window's thread; the preview opens from the queue.
  EXPECT_FALSE(page->preview());
  // First the reading has to finish, then the queue has to deliver. Without runReady no preview
  // would ever open.
  page->section().waitForImport();
  queue.runReady();
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->preview() && page->preview()->isVisible(); }, 10000));
  ImportPreview* preview = page->preview();
  EXPECT_EQ(str(preview->countLabel(0)->text()), "1");
  EXPECT_EQ(str(preview->countLabel(1)->text()), "0");
  EXPECT_EQ(str(preview->countLabel(2)->text()), "1");
  // Row 3 counts what a replacement would remove. Merging removes nothing, so the row is hidden at
  // first, and the warning with it.
  EXPECT_FALSE(preview->rowShown(3));
  EXPECT_FALSE(preview->warning()->isVisibleTo(preview));
  preview->replaceChoice()->click();
  EXPECT_TRUE(preview->rowShown(3));
  // The one entry removed is Beta: it is in the store but not in the file, while Alpha is in both.
  EXPECT_EQ(str(preview->countLabel(3)->text()), "1");
  EXPECT_TRUE(preview->warning()->isVisibleTo(preview));
  snapshot(*preview, "import-preview-replace");
  preview->mergeChoice()->click();
  EXPECT_FALSE(preview->rowShown(3));
  snapshot(*preview, "import-preview-merge");
  // Taken before the click, because the pending import belongs to the open preview. The store is
  // compared with this plan afterwards.
  const auto plan = page->section().pendingImport()->plan(false);
  QTest::mouseClick(preview->importButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->preview(); }, 10000));
  EXPECT_EQ(store->dictionary(), plan.result);
  EXPECT_EQ(terms(), (Strings{"Alpha", "Beta", "Gamma"}));
  EXPECT_EQ(store->dictionary()[2].aliases, (Strings{"gama", "g, a"}));
  ASSERT_TRUE(page->toast()->message());
  EXPECT_EQ(*page->toast()->message(), "Imported");
  // Moving the queue's clock on by the time a toast is shown makes it disappear without any real
  // waiting.
  queue.advance(ToastModel::kShownFor);
  EXPECT_FALSE(page->toast()->message());
}

TEST_F(PagesTest, ImportOfAWrongFileShowsItsAlertAndNoPreview) {
  auto page = open<SnippetsPage>();
  const auto file = dir / "dict.json";
  testing::writeFile(file, TransferFormats::exportDictionary({entry("x")}, TransferFormats::FileFormat::json));
  panels.nextOpen = file;
  page->transferMenu()->importAction()->trigger();
  page->section().waitForImport();
  queue.runReady();
  // Gives a preview the chance to open, so that its absence in the next line means something.
  QApplication::processEvents();
  EXPECT_FALSE(page->preview());
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].title, "Import failed");
  EXPECT_TRUE(store->snippets().empty());
}

TEST_F(PagesTest, SuggestionsBoxAcceptBringsTheNinthAndLastOneHidesIt) {
  // Ten suggestions are more than the eight rows that the box shows, which leaves two waiting
  // behind them.
  for (int i = 0; i < 10; ++i)
    suggestions.add("Term" + std::to_string(i), "term " + std::to_string(i), "Editor", store->dictionary());
  auto page = open<DictionaryPage>();
  SuggestionsBox* box = page->suggestions();
  ASSERT_TRUE(box->isVisible());
  EXPECT_EQ(str(box->title()->text()), "Suggestions from your corrections (10)");
  EXPECT_EQ(box->shownRows(), 8);
  // A copy, because accepting a suggestion changes the list it is read from.
  const std::string ninth = suggestions.items()[8].term;
  // The row has to be on the screen first, since button() ignores hidden ones and would return
  // nullptr.
  ASSERT_TRUE(QTest::qWaitFor([&] { return box->row(0)->isVisible(); }, 10000));
  button(*box->row(0), "Add")->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return suggestions.items().size() == 9; }, 10000));
  EXPECT_EQ(box->shownRows(), 8);
  // Accepting the first suggestion moves the others up by one, so the former ninth now fills the
  // last of the eight rows, at index 7.
  const Strings last = visibleTexts(*box->row(7));
  EXPECT_NE(std::find(last.begin(), last.end(), ninth), last.end());
  EXPECT_EQ(column(*page).size(), 1) << "the accepted term is in the table";
  // The first click folds the box and hides its rows; the second opens it again, so that the check
  // at the end is about the empty list and not about a folded box.
  QTest::mouseClick(box->disclosure(), Qt::LeftButton);
  EXPECT_FALSE(box->row(0)->isVisible());
  QTest::mouseClick(box->disclosure(), Qt::LeftButton);
  while (!suggestions.items().empty()) suggestions.dismiss(suggestions.items().front());
  // The whole box goes with the last suggestion, and no empty frame is left behind.
  EXPECT_FALSE(box->isVisible());
}

TEST_F(PagesTest, SnippetEditorSavesOverATakenTriggerAfterWarning) {
  store->setSnippets({snippet("sig ", "Regards"), snippet("phone", "+43 1")});
  auto page = open<SnippetsPage>();
  QTest::mouseClick(page->footer()->addButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->editor() && page->editor()->isVisible(); }, 10000));
  SnippetEditor* editor = page->editor();
  EXPECT_EQ(str(editor->titleLabel()->text()), "Add snippet");
  EXPECT_EQ(str(editor->triggerField()->placeholderText()), "my address");
  // Typed with a blank in front and in capitals, it still meets the stored "sig " with its blank
  // at the end: both sides are trimmed and case is ignored.
  QTest::keyClicks(editor->triggerField(), " SIG");
  EXPECT_TRUE(editor->note()->isVisibleTo(editor)) << "the stored \"sig \" is replaced on save";
  // The note does not block saving; it is the missing text that does, and the button comes on as
  // soon as there is one.
  EXPECT_FALSE(editor->saveButton()->isEnabled());
  editor->textField()->setPlainText("Best wishes,\nAnna");
  EXPECT_TRUE(editor->saveButton()->isEnabled());
  snapshot(*editor, "snippet-editor-duplicate");
  QTest::mouseClick(editor->saveButton(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->editor(); }, 10000));
  // The stored trigger keeps its place and even its blank. Only the text is new.
  EXPECT_EQ(triggers(), (Strings{"sig ", "phone"}));
  EXPECT_EQ(store->snippets()[0].expansion, "Best wishes,\nAnna");

  // Copy text from the menu of one row.
  auto menu = page->contextMenuFor(page->menuRows(0));  // phone, sorted first
  ASSERT_EQ(menu->actions().size(), 3);
  EXPECT_EQ(str(menu->actions()[1]->text()), "Copy text");
  menu->actions()[1]->trigger();
  EXPECT_EQ(clipboard.copies, (Strings{"+43 1"}));
  // The toast pointer is read without a wait, as the message is set during the action itself.
  EXPECT_EQ(*page->toast()->message(), "Copied");
}

TEST_F(PagesTest, EmptySnippetsPage) {
  auto page = open<SnippetsPage>();
  EXPECT_EQ(str(page->emptyView()->titleLabel()->text()), "No snippets yet");
  EXPECT_EQ(str(page->emptyView()->button()->text()), "Add snippet");
  EXPECT_FALSE(page->transferMenu()->exportAction(TransferFormats::FileFormat::json)->isEnabled());
  snapshot(*page, "snippets-empty");
  QTest::mouseClick(page->emptyView()->button(), Qt::LeftButton);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->editor() && page->editor()->isVisible(); }, 10000));
  snapshot(*page->editor(), "snippet-editor-add");
  // Closing without saving has to clear the section's editing state too, which the last check
  // looks at.
  page->editor()->reject();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !page->editor(); }, 10000));
  EXPECT_FALSE(page->section().editing());
}

// The empty pages in both languages and appearances.
TEST_F(PagesTest, EmptyPicturesInEnglishAndGerman) {
  // Four rounds, two languages by two appearances. The suffix keeps their file names apart, so no
  // picture overwrites another.
  for (auto language : {AppLanguage::en, AppLanguage::de}) {
    testing::InterfaceLanguage shown(language);
    for (auto appearance : {Appearance::light, Appearance::dark}) {
      applyAppearance(appearance);
      const std::string suffix = std::string(language == AppLanguage::de ? "-de" : "-en") +
                                 (appearance == Appearance::dark ? "-dark" : "-light");
      // Opened after the language and the appearance are set, so the pages are built with both.
      auto dictionary = open<DictionaryPage>();
      auto snippets = open<SnippetsPage>();
      if (language == AppLanguage::de) {
        expectGerman(*dictionary, "empty dictionary");
        expectGerman(*snippets, "empty snippets");
        EXPECT_EQ(str(dictionary->emptyView()->titleLabel()->text()), "Noch keine Begriffe");
      }
      snapshot(*dictionary, "dictionary-empty" + suffix);
      snapshot(*snippets, "snippets-empty" + suffix);
    }
  }
  // The appearance belongs to the whole application and would otherwise stay dark for the tests
  // that run later.
  applyAppearance(Appearance::light);
}

// The pages and sheets in both languages and appearances, for a person to look at.
TEST_F(PagesTest, PicturesInEnglishAndGerman) {
  // Filled once for all four rounds, which works only because no round below changes the store:
  // the editors and the preview are closed without saving.
  fillSnapshotData();
  for (auto language : {AppLanguage::en, AppLanguage::de}) {
    testing::InterfaceLanguage shown(language);
    for (auto appearance : {Appearance::light, Appearance::dark}) {
      applyAppearance(appearance);
      const std::string suffix = std::string(language == AppLanguage::de ? "-de" : "-en") +
                                 (appearance == Appearance::dark ? "-dark" : "-light");
      {
        auto page = open<DictionaryPage>();
        if (language == AppLanguage::de) expectGerman(*page, "dictionary");
        snapshot(*page, "dictionary-filled" + suffix);
        // Opens the editor through the section rather than by mouse; the page has to react to that
        // state in the same way.
        page->section().editFirst({store->dictionary()[0].id});
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->editor() && page->editor()->isVisible(); }, 10000));
        if (language == AppLanguage::de) expectGerman(*page->editor(), "term editor");
        snapshot(*page->editor(), "term-editor" + suffix);
        page->editor()->reject();
        const auto file = dir / "in.json";
        testing::writeFile(file, TransferFormats::exportDictionary({entry("Innsbruck", {"Insbruck"}), entry("Graz")},
                                                                   TransferFormats::FileFormat::json));
        panels.nextOpen = file;
        // The editor has to be gone before the import starts, so that the preview does not come up
        // while another sheet is still closing.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !page->editor(); }, 10000));
        page->section().startImport();
        page->section().waitForImport();
        queue.runReady();
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->preview() && page->preview()->isVisible(); }, 10000));
        // Replacing also shows the removal row and the warning, so their texts are part of the
        // German check and of the picture.
        page->preview()->replaceChoice()->click();
        if (language == AppLanguage::de) expectGerman(*page->preview(), "preview");
        snapshot(*page->preview(), "import-preview" + suffix);
        // Closing the preview without importing leaves the dictionary as it was for the next
        // round.
        page->preview()->reject();
      }
      {
        auto page = open<SnippetsPage>();
        if (language == AppLanguage::de) expectGerman(*page, "snippets");
        snapshot(*page, "snippets-filled" + suffix);
        // The id comes from the order of the store, so this opens "my address", whose text has two
        // lines.
        page->section().editFirst({store->snippets()[0].id});
        ASSERT_TRUE(QTest::qWaitFor([&] { return page->editor() && page->editor()->isVisible(); }, 10000));
        if (language == AppLanguage::de) expectGerman(*page->editor(), "snippet editor");
        snapshot(*page->editor(), "snippet-editor" + suffix);
        page->editor()->reject();
      }
    }
  }
  // Sets the shared appearance back to light, as ensureApp does only once for the whole run.
  applyAppearance(Appearance::light);
}

}  // namespace
}  // namespace talvenor
