// The notes page's widgets, offscreen: empty state, list and editor, typing
// with its delayed save, deleting from the list, share, and dictation from
// the button and the shortcut.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QListView>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QToolButton>

#include "records/fixtures.h"
#include "records/note_store.h"
#include "support/interface_language.h"
#include "support/temp_home.h"
#include "ui/kit/appearance.h"
#include "ui/kit/clipboard.h"
#include "ui/notes/note_fakes.h"
#include "ui/notes/notes_page.h"

namespace talvenor {
namespace {

void ensureApp() {
  static int argc = 1;
  static char name[] = "notes_page_test";
  static char* argv[] = {name, nullptr};
  if (!qApp) new QApplication(argc, argv);
}

class NotesPageTest : public ::testing::Test {
 protected:
  NotesPageTest()
      : wall(queue, testing::utc(2026, 3, 18, 15)), notes(dir.path(), wall, [] { return std::string("D"); }) {
    ensureApp();
    context.notes = &notes;
    context.queue = &queue;
    context.clock = &queue;
    context.wallClock = &wall;
    context.clipboard = &clipboard;
  }
  std::unique_ptr<NotesPage> open() {
    auto page = std::make_unique<NotesPage>(context, &dictation, &summarizer);
    page->resize(900, 600);
    page->show();
    return page;
  }
  QStringList rowTitles(NotesPage& page) {
    QStringList out;
    auto* m = page.listModel();
    for (int i = 0; i < m->rowCount(); ++i) out << m->index(i).data().toString();
    return out;
  }

  testing::TempDir dir;
  ManualQueue queue;
  testing::QueueWall wall;
  NoteStore notes;
  UiContext context;
  FakeClipboard clipboard;
  testing::FakeNoteDictation dictation;
  testing::FakeSummarizer summarizer;
};

TEST_F(NotesPageTest, EmptyPageMakesANewNoteAndOpensIt) {
  testing::InterfaceLanguage english(AppLanguage::en);
  auto page = open();
  EXPECT_FALSE(page->editorView());
  EXPECT_TRUE(page->findChild<QLabel*>() != nullptr);
  QTest::mouseClick(page->newNoteButton(), Qt::LeftButton);
  ASSERT_EQ(notes.notes().size(), 1u);
  ASSERT_TRUE(page->editorView());
  EXPECT_EQ(rowTitles(*page), (QStringList{"Today", "New note"}));
  EXPECT_EQ(page->editorView()->editor()->placeholderText(), "Type, or dictate with Dictate or your dictation key …");

  // Typing is written 0.8 s after the last key.
  QTest::keyClicks(page->editorView()->editor(), "Call Mrs Weber at 3 pm");
  EXPECT_EQ(notes.notes()[0].text, "");
  queue.advance(Seconds(0.8));
  EXPECT_EQ(notes.notes()[0].text, "Call Mrs Weber at 3 pm");
  EXPECT_EQ(rowTitles(*page), (QStringList{"Today", "Call Mrs Weber at 3 pm"}));
}

TEST_F(NotesPageTest, SearchDeleteAndSelection) {
  notes.add("Einkauf\nMilch, Brot");
  Note second = notes.add("Termine\nZahnarzt Dienstag");
  auto page = open();
  ASSERT_TRUE(page->editorView());
  EXPECT_EQ(page->editorView()->model().noteID(), second.id) << "the first note is selected";

  QTest::keyClicks(page->searchField(), "milch");
  EXPECT_EQ(rowTitles(*page), (QStringList{"Today", "Einkauf"}));
  EXPECT_EQ(page->editorView()->model().noteID(), second.id) << "the hidden note stays open";
  page->searchField()->clear();

  page->list()->setFocus();
  QTest::keyClick(page->list(), Qt::Key_Delete);
  ASSERT_EQ(notes.notes().size(), 1u);
  EXPECT_EQ(page->editorView()->model().noteID(), notes.notes()[0].id);
  QTest::keyClick(page->list(), Qt::Key_Delete);
  EXPECT_TRUE(notes.notes().empty());
  EXPECT_FALSE(page->editorView());
}

TEST_F(NotesPageTest, AChangedNoteChangesItsOwnRowsAndTheSelectionStays) {
  testing::InterfaceLanguage english(AppLanguage::en);
  Note older = notes.add("Einkauf\nMilch, Brot");
  queue.advance(Seconds(60));
  notes.add("Termine\nZahnarzt Dienstag");
  queue.advance(Seconds(60));
  auto page = open();
  page->model().select(older.id);
  ASSERT_EQ(page->editorView()->model().noteID(), older.id);
  QSignalSpy resets(page->listModel(), &QAbstractItemModel::modelReset);
  QSignalSpy removed(page->listModel(), &QAbstractItemModel::rowsRemoved);
  QSignalSpy changed(page->listModel(), &QAbstractItemModel::dataChanged);

  // The open note, saved after typing, moves to the top: only the rows
  // between its old place and the top are replaced, and it stays selected.
  QTest::keyClicks(page->editorView()->editor(), "Notiz: ");
  queue.advance(NoteEditorModel::kSaveDelay);
  ASSERT_EQ(notes.notes()[0].id, older.id);
  EXPECT_EQ(rowTitles(*page), (QStringList{"Today", "Notiz: Einkauf", "Termine"}));
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(page->list()->currentIndex().row(), 1);
  EXPECT_EQ(page->model().selection(), older.id);

  // Saved again where it is: its row alone changes.
  removed.clear();
  changed.clear();
  QTest::keyClicks(page->editorView()->editor(), "x");
  queue.advance(NoteEditorModel::kSaveDelay);
  EXPECT_EQ(rowTitles(*page), (QStringList{"Today", "Notiz: xEinkauf", "Termine"}));
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(removed.count(), 0);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), 1);

  // A search that hides and shows rows keeps the ones that stay.
  QTest::keyClicks(page->searchField(), "zahnarzt");
  EXPECT_EQ(rowTitles(*page), (QStringList{"Today", "Termine"}));
  page->searchField()->clear();
  EXPECT_EQ(rowTitles(*page), (QStringList{"Today", "Notiz: xEinkauf", "Termine"}));
  EXPECT_EQ(resets.count(), 0);
  EXPECT_EQ(page->model().selection(), older.id);
}

TEST_F(NotesPageTest, TheLastEditReachesTheFileWhenTheProgramEnds) {
  testing::TempDir own;
  auto store = std::make_unique<NoteStore>(own.path(), wall, [] { return std::string("D"); });
  context.notes = store.get();
  store->add("Befund");
  auto page = open();
  QTest::keyClicks(page->editorView()->editor(), "Neuer ");
  // The page goes before its save was due, as at the program's end; then the
  // store, whose writer may not have begun: nothing waits for it here.
  page.reset();
  store.reset();
  NoteStore afterWrites(own.path(), wall, {});
  ASSERT_EQ(afterWrites.notes().size(), 1u);
  EXPECT_EQ(afterWrites.notes()[0].text, "Neuer Befund");
}

TEST_F(NotesPageTest, ShareCopiesAndSaysSo) {
  testing::InterfaceLanguage english(AppLanguage::en);
  Note note = notes.add("  Notiz mit Leerzeichen  ");
  auto page = open();
  ASSERT_TRUE(page->shareButton()->isEnabled());
  QTest::mouseClick(page->shareButton(), Qt::LeftButton);
  ASSERT_EQ(clipboard.copies.size(), 1u);
  EXPECT_EQ(clipboard.copies[0], "  Notiz mit Leerzeichen  ");
  EXPECT_EQ(page->toast().message(), "Copied");

  notes.setSummary(note.id, "- kurz");
  EXPECT_TRUE(page->shareButton()->menu()) << "with a summary, a menu of three";
  EXPECT_EQ(page->shareButton()->menu()->actions().size(), 3);
  page->shareButton()->menu()->actions()[2]->trigger();
  EXPECT_EQ(clipboard.copies.back(), "Summary\n- kurz\n\nNote\nNotiz mit Leerzeichen");
}

TEST_F(NotesPageTest, TheButtonAndTheShortcutDictateIntoTheOpenNote) {
  testing::InterfaceLanguage english(AppLanguage::en);
  notes.add("Diktat:");
  auto page = open();
  NoteEditorView* editor = page->editorView();
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->dictateButton()->text(), "Dictate");
  QTest::mouseClick(editor->dictateButton(), Qt::LeftButton);
  EXPECT_EQ(editor->dictateButton()->text(), "Stop");
  EXPECT_EQ(editor->statusLabel()->text(), "Listening");
  EXPECT_FALSE(editor->summarizeButton()->isEnabled());

  page->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(page.get(), 10000));
  editor->editor()->setFocus();
  QTest::keyClick(editor->editor(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(dictation.phase, testing::FakeNoteDictation::Phase::processing);
  EXPECT_EQ(editor->statusLabel()->text(), "Writing it down …");
  EXPECT_FALSE(editor->dictateButton()->isEnabled());
  dictation.finish("Amoxicillin 1 g dreimal täglich");
  EXPECT_EQ(editor->editor()->toPlainText(), "Diktat: Amoxicillin 1 g dreimal täglich");
  EXPECT_EQ(notes.notes()[0].text, "Diktat: Amoxicillin 1 g dreimal täglich");
  EXPECT_EQ(editor->dictateButton()->text(), "Dictate");
}

// Text dictated into the open note arrives while the user works in it: the
// selection, the cursor and what can be undone stay theirs.
TEST_F(NotesPageTest, DictatedTextKeepsTheSelectionAndTheUndoHistory) {
  notes.add("Blutdruck 120/80");
  auto page = open();
  NoteEditorView* view = page->editorView();
  ASSERT_TRUE(view);
  QPlainTextEdit* editor = view->editor();
  page->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(page.get(), 10000));
  editor->setFocus();
  QTextCursor cursor = editor->textCursor();
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(" mmHg");  // one step of the user's to undo
  ASSERT_EQ(editor->toPlainText(), "Blutdruck 120/80 mmHg");
  // "120" selected, from its end back to its start.
  cursor.setPosition(13);
  cursor.setPosition(10, QTextCursor::KeepAnchor);
  editor->setTextCursor(cursor);

  QTest::mouseClick(view->dictateButton(), Qt::LeftButton);
  dictation.finish("Puls 72.");
  EXPECT_EQ(editor->toPlainText(), "Blutdruck 120/80 mmHg Puls 72.");
  EXPECT_EQ(editor->textCursor().selectedText(), "120");
  EXPECT_EQ(editor->textCursor().position(), 10);
  QTest::keyClicks(editor, "1");
  EXPECT_EQ(editor->toPlainText(), "Blutdruck 1/80 mmHg Puls 72.") << "the letter replaces the selection";

  // Undo takes back the letter, then the dictation as one step, then the typing.
  editor->undo();
  EXPECT_EQ(editor->toPlainText(), "Blutdruck 120/80 mmHg Puls 72.");
  editor->undo();
  EXPECT_EQ(editor->toPlainText(), "Blutdruck 120/80 mmHg");
  editor->undo();
  EXPECT_EQ(editor->toPlainText(), "Blutdruck 120/80");
}

// A note whose lines end in CR LF, or are parted by U+2028 or U+2029 (text
// pasted from other programs, or synced from them): the editor shows plain
// line breaks, and an appended dictation still keeps the selection and is
// one step to undo.
TEST_F(NotesPageTest, DictatedTextKeepsTheSelectionInANoteWithOtherLineBreaks) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"CR LF", "Blutdruck 120/80\r\nPuls 72"},
      {"a lone CR", "Blutdruck 120/80\rPuls 72"},
      {"U+2028", "Blutdruck 120/80\u2028Puls 72"},
      {"U+2029", "Blutdruck 120/80\u2029Puls 72"},
      {"a no-break space", "Blutdruck 120/80\u00a0mmHg"},
      {"U+FDD0", "Blutdruck 120/80\ufdd0Puls 72"},
      {"U+FDD1", "Blutdruck 120/80\ufdd1Puls 72"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& note : notes.notes()) notes.deleteNotes({note.id});
    notes.add(c.text);
    auto page = open();
    NoteEditorView* view = page->editorView();
    ASSERT_TRUE(view);
    QPlainTextEdit* editor = view->editor();
    const QString before = editor->toPlainText();
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(13);
    cursor.setPosition(10, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    QTest::mouseClick(view->dictateButton(), Qt::LeftButton);
    dictation.finish("Temperatur 37,2 Grad.");
    EXPECT_EQ(editor->toPlainText(), before + " Temperatur 37,2 Grad.");
    EXPECT_EQ(editor->textCursor().selectedText(), "120");
    editor->undo();
    EXPECT_EQ(editor->toPlainText(), before) << "the dictation is one step to undo";
  }
}

// The editor shows such a note with plain line breaks and spaces; what the
// user types changes only what they typed: the rest of the stored (and
// synced) text stays as it was, also next to the edit.
TEST_F(NotesPageTest, AnEditChangesOnlyWhatTheUserTyped) {
  const struct {
    const char* name;
    std::string text;
    int at;  // where the user types, in the editor's text
    std::string typed;
    std::string stored;
  } cases[] = {
      {"CR LF", "Befund\r\nPuls 72\r\n", 0, "Neu ", "Neu Befund\r\nPuls 72\r\n"},
      {"CR LF, typed after it", "Befund\r\nPuls 72", 7, "x", "Befund\r\nxPuls 72"},
      {"a lone CR", "Befund\rPuls 72", 14, " mmHg", "Befund\rPuls 72 mmHg"},
      {"U+2028", "Befund\u2028Puls 72", 6, ":", "Befund:\u2028Puls 72"},
      {"U+2029", "Befund\u2029Puls 72", 0, "A ", "A Befund\u2029Puls 72"},
      {"no-break spaces", "120\u00a0mmHg, 5\u00a0mg", 3, "/80", "120/80\u00a0mmHg, 5\u00a0mg"},
      {"U+FDD0 and U+FDD1", "a\ufdd0b\ufdd1c", 5, "d", "a\ufdd0b\ufdd1cd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& note : notes.notes()) notes.deleteNotes({note.id});
    notes.add(c.text);
    auto page = open();
    NoteEditorView* view = page->editorView();
    ASSERT_TRUE(view);
    QPlainTextEdit* editor = view->editor();
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(c.at);
    editor->setTextCursor(cursor);
    QTest::keyClicks(editor, QString::fromStdString(c.typed));
    page.reset();  // saves the edit
    ASSERT_EQ(notes.notes().size(), 1u);
    EXPECT_EQ(notes.notes()[0].text, c.stored);
  }
}

TEST_F(NotesPageTest, SummaryCardOpensClosesAndNamesAStaleSummary) {
  testing::InterfaceLanguage english(AppLanguage::en);
  notes.add("Besprechung Montag");
  auto page = open();
  NoteEditorView* editor = page->editorView();
  QTest::mouseClick(editor->summarizeButton(), Qt::LeftButton);
  summarizer.answer({"- Montag: Besprechung", {}});
  EXPECT_TRUE(editor->summaryText()->isVisibleTo(page.get()));
  EXPECT_EQ(editor->summaryText()->text(), "- Montag: Besprechung");
  EXPECT_EQ(editor->summarizeButton()->text(), "Summarize again");
  QTest::mouseClick(editor->summaryHeader(), Qt::LeftButton);
  EXPECT_FALSE(editor->summaryText()->isVisibleTo(page.get()));
  QTest::mouseClick(editor->summaryHeader(), Qt::LeftButton);

  queue.advance(Seconds(3));
  QTest::keyClicks(editor->editor(), " 10 Uhr");
  queue.advance(Seconds(0.8));
  EXPECT_TRUE(editor->staleNotice()->isVisibleTo(page.get()));
}

TEST_F(NotesPageTest, GermanPageShowsGermanTexts) {
  testing::InterfaceLanguage german(AppLanguage::de);
  notes.add("Notiz");
  auto page = open();
  EXPECT_EQ(page->newNoteButton()->text(), "Neue Notiz");
  EXPECT_EQ(page->searchField()->placeholderText(), "Notizen durchsuchen");
  EXPECT_EQ(page->shareButton()->text(), "Teilen");
  EXPECT_EQ(page->editorView()->dictateButton()->text(), "Diktieren");
  EXPECT_EQ(page->editorView()->summarizeButton()->text(), "Zusammenfassen");
  EXPECT_EQ(page->editorView()->summaryHeader()->accessibleName(), "KI-Zusammenfassung");
}

// Pictures of the notes page (empty; filled with the summary open; the
// rules-only message), for review: written only when TALVENOR_PICTURES_DIR is
// set (scripts/snapshots.sh does), otherwise only checked to be drawn.
class NotesPicturesTest : public NotesPageTest {
 protected:
  void SetUp() override {
    if (const char* language = std::getenv("TALVENOR_PICTURES_LANGUAGE"); language && std::string(language) == "de")
      setInterfaceLanguage(AppLanguage::de);
    const char* appearance = std::getenv("TALVENOR_PICTURES_APPEARANCE");
    applyAppearance(appearance && std::string(appearance) == "dark" ? Appearance::dark : Appearance::light);
  }
  void TearDown() override { setInterfaceLanguage(AppLanguage::en); }
  void picture(QWidget& widget, const std::string& name) {
    widget.resize(1000, 680);
    QApplication::processEvents();
    const QPixmap pixmap = widget.grab();
    ASSERT_FALSE(pixmap.isNull()) << name;
    const char* dir = std::getenv("TALVENOR_PICTURES_DIR");
    if (!dir) return;
    const char* suffix = std::getenv("TALVENOR_PICTURES_SUFFIX");
    const std::string file = std::string(dir) + "/" + name + (suffix ? suffix : "") + ".png";
    ASSERT_TRUE(pixmap.save(QString::fromStdString(file))) << file;
  }
};

TEST_F(NotesPicturesTest, EmptyFilledAndSummary) {
  {
    auto page = open();
    picture(*page, "notes-empty");
  }
  const bool german = interfaceLanguage() == AppLanguage::de;
  notes.add(german ? "Einkaufsliste\nMilch, Brot, Äpfel, Kaffee" : "Shopping\nMilk, bread, apples, coffee");
  notes.add(german ? "Visite Zimmer 12\nRamipril 5 mg morgens weiter, Kalium kontrollieren."
                   : "Ward round, room 12\nContinue ramipril 5 mg in the morning, check potassium.");
  Note talk = notes.add(german ? "Vortrag\nDatenschutz zuerst, Diktat offline, Zahlen in medizinischen Texten."
                               : "Talk\nPrivacy first, dictation offline, numbers in medical text.");
  auto page = open();
  NoteEditorView* editor = page->editorView();
  ASSERT_TRUE(editor);
  editor->summarizeButton()->click();
  summarizer.answer({german ? "- Datenschutz zuerst\n- Diktat ohne Netz\n- Zahlen in medizinischen Texten"
                            : "- Privacy first\n- Dictation without a network\n- Numbers in medical text",
                     {}});
  picture(*page, "notes-summary");
  summarizer.unavailable = localized("Summaries are written by an AI cleanup model. Choose one in AI to summarize notes.");
  page->model().select(notes.notes()[1].id);
  page->editorView()->summarizeButton()->click();
  picture(*page, "notes-rules-only");
  (void)talk;
}

TEST_F(NotesPicturesTest, ANoteChangedElsewhereWhileTypedInSaysWhereTheOtherVersionWent) {
  const bool german = interfaceLanguage() == AppLanguage::de;
  Note note = notes.add(german ? "Visite Zimmer 12" : "Ward round, room 12");
  auto page = open();
  NoteEditorView* editor = page->editorView();
  ASSERT_TRUE(editor);
  auto* text = editor->findChild<QPlainTextEdit*>();
  ASSERT_TRUE(text);
  text->moveCursor(QTextCursor::End);
  text->insertPlainText(german ? "\nRamipril 5 mg morgens" : "\nRamipril 5 mg in the morning");
  Note changed = *notes.note(note.id);
  changed.text = german ? "Visite Zimmer 14" : "Ward round, room 14";
  notes.update(changed);
  const auto labels = editor->findChildren<QLabel*>();
  const std::string said = localized(
      "This note was changed elsewhere while you typed. Your text stays here; the other version is kept as a note of "
      "its own.");
  const bool shown = std::any_of(labels.begin(), labels.end(), [&](QLabel* l) {
    return l->text().toStdString() == said && l->isVisibleTo(editor);
  });
  EXPECT_TRUE(shown);
  EXPECT_EQ(text->toPlainText().toStdString(),
            german ? "Visite Zimmer 12\nRamipril 5 mg morgens" : "Ward round, room 12\nRamipril 5 mg in the morning");
  EXPECT_EQ(notes.notes().size(), 2u);
  picture(*page, "notes-kept-beside");
}

}  // namespace
}  // namespace talvenor
