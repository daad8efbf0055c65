// The note editor on virtual time against the real note store: the delayed
// save, outside changes, dictation into the note and its hand-over, and the
// summary's states.
#include <gtest/gtest.h>

#include "records/fixtures.h"
#include "records/note_store.h"
#include "support/interface_language.h"
#include "support/temp_home.h"
#include "ui/notes/note_editor_model.h"
#include "ui/notes/note_fakes.h"

namespace talvenor {
namespace {

using testing::FakeNoteDictation;
using testing::FakeSummarizer;

class NoteEditorTest : public ::testing::Test {
 protected:
  NoteEditorTest()
      : wall(queue, testing::utc(2026, 3, 15, 10)),
        notes(dir.path(), wall, [] { return std::string("DEVICE-A"); }) {
    notes.onChange = [this] { ++writes; };
  }

  std::unique_ptr<NoteEditorModel> open(const Uuid& id) {
    auto editor = std::make_unique<NoteEditorModel>(
        NoteEditorModel::Services{notes, queue, wall, &dictation, &summarizer, [this] { return medical; }}, id);
    editor->load();
    return editor;
  }
  std::string stored(const Uuid& id) { return notes.note(id)->text; }
  void type(NoteEditorModel& editor, const std::string& more) { editor.setText(editor.text() + more); }

  testing::TempDir dir;
  ManualQueue queue;
  testing::QueueWall wall;
  NoteStore notes;
  FakeNoteDictation dictation;
  FakeSummarizer summarizer;
  bool medical = false;
  int writes = 0;
};

TEST_F(NoteEditorTest, TypingIsSavedOnceAfterThePauseAndAtOnceWhenTheEditorGoes) {
  Note note = notes.add("Einkauf");
  writes = 0;
  auto editor = open(note.id);
  // Three characters 0.3 s apart: one write, 0.8 s after the third.
  type(*editor, ":");
  queue.advance(Seconds(0.3));
  type(*editor, " M");
  queue.advance(Seconds(0.3));
  type(*editor, "ilch");
  queue.advance(Seconds(0.79));
  EXPECT_EQ(writes, 0);
  EXPECT_EQ(stored(note.id), "Einkauf");
  queue.advance(Seconds(0.02));
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(stored(note.id), "Einkauf: Milch");
  EXPECT_EQ(notes.note(note.id)->modifiedAt, wall.now() - std::chrono::milliseconds(10));

  // Leaving the note 0.2 s after typing saves at once, and nothing later.
  type(*editor, ", Brot");
  queue.advance(Seconds(0.2));
  editor.reset();
  EXPECT_EQ(stored(note.id), "Einkauf: Milch, Brot");
  EXPECT_EQ(writes, 2);
  queue.advance(Seconds(5));
  EXPECT_EQ(writes, 2);
}

TEST_F(NoteEditorTest, ANoteThatIsGoneIsNeitherLoadedNorSaved) {
  Note note = notes.add("weg");
  auto editor = open(note.id);
  notes.deleteNotes({note.id});
  writes = 0;
  type(*editor, " und mehr");
  queue.advance(Seconds(1));
  editor.reset();
  EXPECT_EQ(writes, 0);
  EXPECT_TRUE(notes.notes().empty());

  auto never = open(Uuid::random());
  EXPECT_FALSE(never->loaded());
}

TEST_F(NoteEditorTest, OutsideChangesFollowAnIdleEditorAndJoinUnsavedTyping) {
  Note note = notes.add("Visite 8 Uhr");
  auto editor = open(note.id);
  auto changeOutside = [&](std::string text) {
    Note n = *notes.note(note.id);
    n.text = std::move(text);
    notes.update(n);
  };

  // No unsaved typing: the editor shows the new text.
  changeOutside("Visite 9 Uhr");
  EXPECT_EQ(editor->text(), "Visite 9 Uhr");
  EXPECT_EQ(editor->savedText(), "Visite 9 Uhr");

  // Unsaved typing and a dictation that arrives at the end of the stored
  // note: both stay, in the editor and, after the pause, in the store.
  type(*editor, ", Zimmer 12");
  changeOutside("Visite 9 Uhr Metoprolol 47,5 mg morgens");
  EXPECT_EQ(editor->text(), "Visite 9 Uhr, Zimmer 12 Metoprolol 47,5 mg morgens");
  queue.advance(Seconds(0.8));
  EXPECT_EQ(stored(note.id), "Visite 9 Uhr, Zimmer 12 Metoprolol 47,5 mg morgens");

  // The editor's own save coming back changes nothing.
  const std::string before = editor->text();
  editor->saveNow();
  EXPECT_EQ(editor->text(), before);
}

TEST_F(NoteEditorTest, ANoteChangedElsewhereWhileTypedInKeepsTheTypingAndSetsTheOtherVersionBeside) {
  struct Case {
    const char* name;
    bool wholeList;  // a sync pass sets the whole list; an update changes one note
  } cases[] = {{"a sync pass", true}, {"one note changed", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::InterfaceLanguage english(AppLanguage::en);
    notes.setNotes({});
    Note note = notes.add("Visite 9 Uhr, Zimmer 12");
    Note other = notes.add("Einkauf");
    auto editor = open(note.id);
    type(*editor, ", Metoprolol 47,5 mg");
    EXPECT_FALSE(editor->keptBesideNotice());

    // Another computer changed the same note meanwhile.
    Note changed = *notes.note(note.id);
    changed.text = "Visite 10 Uhr, Zimmer 14";
    changed.modifiedAt = wall.now();
    if (c.wholeList) {
      notes.setNotes({changed, *notes.note(other.id)});
    } else {
      notes.update(changed);
    }

    EXPECT_EQ(editor->text(), "Visite 9 Uhr, Zimmer 12, Metoprolol 47,5 mg");
    EXPECT_EQ(stored(note.id), "Visite 9 Uhr, Zimmer 12, Metoprolol 47,5 mg") << "the typing is in the note at once";
    ASSERT_EQ(notes.notes().size(), 3u);
    int besides = 0;
    for (const Note& n : notes.notes())
      if (n.text == "Visite 10 Uhr, Zimmer 14") ++besides;
    EXPECT_EQ(besides, 1) << "the other version is a note of its own";
    for (const Note& n : notes.notes())
      EXPECT_EQ(n.text.find("Zimmer 12, Metoprolol 47,5 mg\n"), std::string::npos) << "no note holds both";
    ASSERT_TRUE(editor->keptBesideNotice());
    EXPECT_EQ(*editor->keptBesideNotice(),
              "This note was changed elsewhere while you typed. Your text stays here; the other version is kept as "
              "a note of its own.");

    // Later saves keep the typing alone; nothing is added again.
    type(*editor, " morgens");
    queue.advance(Seconds(1));
    EXPECT_EQ(stored(note.id), "Visite 9 Uhr, Zimmer 12, Metoprolol 47,5 mg morgens");
    EXPECT_EQ(notes.notes().size(), 3u);

    testing::InterfaceLanguage german(AppLanguage::de);
    Note again = *notes.note(note.id);
    again.text = "Visite abgesagt";
    type(*editor, "!");
    notes.update(again);
    ASSERT_TRUE(editor->keptBesideNotice());
    EXPECT_EQ(*editor->keptBesideNotice(),
              "Diese Notiz wurde anderswo geändert, während Sie tippten. Ihr Text bleibt hier; die andere Fassung "
              "ist als eigene Notiz aufbewahrt.");
  }
}

TEST_F(NoteEditorTest, AChangeElsewhereWithoutTypingOrIntoAnEmptiedNoteIsSimplyShown) {
  Note note = notes.add("Visite 9 Uhr");
  auto editor = open(note.id);
  Note n = *notes.note(note.id);
  n.text = "Visite 10 Uhr";
  notes.update(n);
  EXPECT_EQ(editor->text(), "Visite 10 Uhr");
  editor->setText("");
  n.text = "Visite 11 Uhr";
  notes.update(n);
  EXPECT_EQ(editor->text(), "Visite 11 Uhr");
  EXPECT_EQ(notes.notes().size(), 1u);
  EXPECT_FALSE(editor->keptBesideNotice());
}

TEST_F(NoteEditorTest, DictatedTextGoesAtTheEndWithOneBlankWhereNeeded) {
  struct Case {
    const char* label;
    std::string text;
    std::string dictated;
    std::string expected;
  } cases[] = {
      {"after a letter", "Befund", "unauffällig.", "Befund unauffällig."},
      {"after a punctuation mark", "Ibuprofen 400 mg.", "Dreimal täglich.", "Ibuprofen 400 mg. Dreimal täglich."},
      {"after a blank", "Dosis: ", "2,5 mg", "Dosis: 2,5 mg"},
      {"after a line break", "Liste\n", "Heparin 5000 IE", "Liste\nHeparin 5000 IE"},
      {"into an empty note", "", "§ 573 BGB prüfen", "§ 573 BGB prüfen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(NoteEditorModel::appending(c.text, c.dictated), c.expected);
  }
}

TEST_F(NoteEditorTest, DictationIntoTheOpenNoteIsAppendedAndSavedAtOnce) {
  Note note = notes.add("Anamnese");
  auto editor = open(note.id);
  EXPECT_TRUE(editor->dictateEnabled());
  editor->toggleDictation();
  EXPECT_EQ(dictation.phase, FakeNoteDictation::Phase::recording);
  EXPECT_TRUE(editor->dictateShowsStop());
  EXPECT_EQ(editor->dictationStatus(), NoteEditorModel::DictationStatus::listening);
  EXPECT_TRUE(editor->dictationStarted());
  EXPECT_FALSE(editor->summarizeEnabled()) << "no summary while dictating into a note";

  editor->toggleDictation();
  EXPECT_EQ(editor->dictationStatus(), NoteEditorModel::DictationStatus::writing);
  EXPECT_FALSE(editor->dictateEnabled()) << "processing";
  writes = 0;
  dictation.finish("seit drei Tagen Fieber bis 39,2 °C");
  EXPECT_EQ(editor->text(), "Anamnese seit drei Tagen Fieber bis 39,2 °C");
  EXPECT_EQ(stored(note.id), editor->text()) << "saved at once, not after the pause";
  EXPECT_EQ(writes, 1);
  EXPECT_EQ(editor->dictationStatus(), NoteEditorModel::DictationStatus::none);
  EXPECT_FALSE(editor->dictateShowsStop());
}

TEST_F(NoteEditorTest, LeavingANoteWhileItsDictationRecordsStillAppendsToIt) {
  Note first = notes.add("Erste Notiz");
  Note second = notes.add("Zweite Notiz");
  auto editor = open(first.id);
  editor->toggleDictation();
  editor.reset();  // another note is chosen

  auto other = open(second.id);
  // The other note's editor shows the running dictation and may stop it.
  EXPECT_TRUE(other->dictateShowsStop());
  EXPECT_FALSE(other->summarizeEnabled());
  other->toggleDictation();
  dictation.finish("Kontrolle in 2 Wochen");
  EXPECT_EQ(stored(first.id), "Erste Notiz Kontrolle in 2 Wochen");
  EXPECT_EQ(stored(second.id), "Zweite Notiz");
}

TEST_F(NoteEditorTest, TextDictatedAfterTheHandOverIsKeptBesideUnsavedTyping) {
  Note note = notes.add("Vertrag");
  auto editor = open(note.id);
  editor->toggleDictation();
  editor.reset();

  // The note is opened again and typed in while the dictation still runs.
  auto again = open(note.id);
  type(*again, " prüfen");
  again->toggleDictation();  // "Stop"
  dictation.finish("Kündigungsfrist 3 Monate");
  EXPECT_EQ(again->text(), "Vertrag prüfen Kündigungsfrist 3 Monate");
  queue.advance(Seconds(0.8));
  EXPECT_EQ(stored(note.id), "Vertrag prüfen Kündigungsfrist 3 Monate");
}

TEST_F(NoteEditorTest, DictationIntoANoteThatWasDeletedIsRefusedForTheCoreToKeep) {
  for (bool editorClosed : {false, true}) {
    SCOPED_TRACE(editorClosed ? "its editor closed before" : "its editor open");
    Note note = notes.add("bald weg");
    auto editor = open(note.id);
    editor->toggleDictation();
    if (editorClosed) editor.reset();
    notes.deleteNotes({note.id});
    dictation.toggleNoteDictation();
    dictation.finish("Kontrolle in 2 Wochen");
    EXPECT_EQ(dictation.taken, std::optional<bool>(false)) << "the text is not taken";
    EXPECT_TRUE(notes.notes().empty());
    editor.reset();
    EXPECT_TRUE(notes.notes().empty());
  }
  // A note that is there takes it.
  Note note = notes.add("da");
  auto editor = open(note.id);
  editor->toggleDictation();
  dictation.toggleNoteDictation();
  dictation.finish("Kontrolle");
  EXPECT_EQ(dictation.taken, std::optional<bool>(true));
}

TEST_F(NoteEditorTest, TheDictateButtonFollowsThePhaseAndTheSpeechModel) {
  Note note = notes.add("x");
  auto editor = open(note.id);
  dictation.recordElsewhere();
  EXPECT_FALSE(editor->dictateEnabled()) << "another dictation records";
  EXPECT_FALSE(editor->dictateShowsStop());
  dictation.set(FakeNoteDictation::Phase::processing, false);
  EXPECT_FALSE(editor->dictateEnabled());
  dictation.set(FakeNoteDictation::Phase::idle, false);
  dictation.modelReady = false;
  EXPECT_FALSE(editor->dictateEnabled()) << "the speech model is loading or failed";
  dictation.modelReady = true;
  EXPECT_TRUE(editor->dictateEnabled());
}

TEST_F(NoteEditorTest, SummaryStates) {
  Note note = notes.add("Besprechung: Frist nach § 622 BGB, vier Wochen zum Monatsende.");
  auto editor = open(note.id);
  EXPECT_FALSE(editor->showsSummaryPanel()) << "hidden";
  EXPECT_EQ(editor->summarizeTitle(), "Summarize");

  type(*editor, " Termin am 3. Mai.");
  editor->summarize();
  EXPECT_EQ(stored(note.id), editor->text()) << "saved before the request";
  EXPECT_TRUE(editor->summarizing());
  EXPECT_TRUE(editor->showsSummaryPanel());
  EXPECT_FALSE(editor->summarizeEnabled());
  EXPECT_EQ(summarizer.requests.back(), editor->text());
  EXPECT_EQ(editor->summarizingText(), "Summarizing with Qwen 3 (4B) …");

  summarizer.answer({"- Frist: 4 Wochen zum Monatsende (§ 622 BGB)\n- Termin 3. Mai", {}});
  EXPECT_FALSE(editor->summarizing());
  EXPECT_TRUE(editor->showsSummaryCard());
  EXPECT_TRUE(editor->summaryExpanded());
  EXPECT_EQ(editor->summarizeTitle(), "Summarize again");
  EXPECT_TRUE(editor->shareIsMenu());
  EXPECT_FALSE(editor->summaryIsStale());

  // An edit 2 s later makes the summary stale once it is saved.
  queue.advance(Seconds(2));
  type(*editor, " Mandant informiert.");
  EXPECT_FALSE(editor->summaryIsStale());
  queue.advance(Seconds(0.8));
  EXPECT_TRUE(editor->summaryIsStale());

  // "Summarize again" with the same answer: the new date is kept, the hint goes.
  editor->toggleSummaryExpanded();
  editor->summarize();
  summarizer.answer({"- Frist: 4 Wochen zum Monatsende (§ 622 BGB)\n- Termin 3. Mai", {}});
  EXPECT_FALSE(editor->summaryIsStale());
  EXPECT_TRUE(editor->summaryExpanded()) << "a new summary opens the card";

  // A failure shows its sentence and stores nothing.
  const Note before = *notes.note(note.id);
  editor->summarize();
  summarizer.answer({std::nullopt, "The summary did not work. Try again."});
  EXPECT_EQ(editor->summaryError(), "The summary did not work. Try again.");
  EXPECT_FALSE(editor->summaryErrorIsInfo());
  EXPECT_EQ(*notes.note(note.id), before);
  EXPECT_TRUE(editor->showsSummaryCard()) << "the earlier summary stays";
}

TEST_F(NoteEditorTest, NoRequestWhileTheMedicalPackageIsOnOrNoModelCanSummarize) {
  Note note = notes.add("Metformin 500 mg zweimal täglich");
  auto editor = open(note.id);
  medical = true;
  editor->summarize();
  EXPECT_EQ(editor->summaryError(), "With the Medical package on, Talvenor does not summarize notes.");
  EXPECT_TRUE(editor->summaryErrorIsInfo());
  EXPECT_TRUE(summarizer.requests.empty());

  medical = false;
  summarizer.unavailable = "Summaries are written by an AI cleanup model. Choose one in AI to summarize notes.";
  auto rulesOnly = open(note.id);
  rulesOnly->summarize();
  EXPECT_EQ(rulesOnly->summaryError(), summarizer.unavailable);
  EXPECT_FALSE(rulesOnly->summaryErrorIsInfo());
  EXPECT_TRUE(summarizer.requests.empty());
}

TEST_F(NoteEditorTest, ASummaryThatArrivesAfterTheNoteWasDeletedStoresNothing) {
  Note note = notes.add("Notiz");
  auto editor = open(note.id);
  editor->summarize();
  notes.deleteNotes({note.id});
  summarizer.answer({"Kurz", {}});
  EXPECT_TRUE(notes.notes().empty());
  EXPECT_FALSE(editor->summarizing());
}

TEST_F(NoteEditorTest, BlankTextAndAnEmptySummaryDecideButtonsAndShare) {
  Note note = notes.add(" \n\t\n ");
  auto editor = open(note.id);
  EXPECT_TRUE(editor->isTextBlank());
  EXPECT_FALSE(editor->summarizeEnabled());
  EXPECT_FALSE(editor->singleShareEnabled());
  EXPECT_FALSE(editor->shareIsMenu());

  Note withEmpty = notes.add("Text");
  notes.setSummary(withEmpty.id, "");
  auto other = open(withEmpty.id);
  EXPECT_FALSE(other->showsSummaryCard());
  EXPECT_EQ(other->summarizeTitle(), "Summarize again");
  EXPECT_FALSE(other->shareIsMenu());
  type(*other, "  ");
  EXPECT_EQ(other->shareText(std::nullopt), "Text  ") << "the single item shares the text as it stands";
}

TEST_F(NoteEditorTest, GermanTexts) {
  testing::InterfaceLanguage german(AppLanguage::de);
  Note note = notes.add("Notiz");
  auto editor = open(note.id);
  EXPECT_EQ(editor->summarizeTitle(), "Zusammenfassen");
  medical = true;
  editor->summarize();
  EXPECT_NE(*editor->summaryError(), "With the Medical package on, Talvenor does not summarize notes.");
}

}  // namespace
}  // namespace talvenor
