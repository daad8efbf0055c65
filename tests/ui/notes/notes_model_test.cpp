// The notes page's rules against the real stores: day groups, search,
// selection after deletes and outside changes, day titles and previews.
#include <gtest/gtest.h>

#include "core/base/settings_file.h"
#include "core/types/secrecy_policy.h"
#include "records/fixtures.h"
#include "records/history_store.h"
#include "records/note_store.h"
#include "support/interface_language.h"
#include "support/temp_home.h"
#include "ui/notes/notes_model.h"

namespace talvenor {
namespace {

using testing::utc;

class NotesModelTest : public ::testing::Test {
 protected:
  NotesModelTest() : clock(utc(2026, 3, 18, 15)), notes(dir.path(), clock, [] { return std::string("D"); }) {}

  Note addAt(TimePoint at, std::string text) {
    clock.set(at);
    Note n = notes.add(std::move(text));
    clock.set(utc(2026, 3, 18, 15));
    return n;
  }
  std::vector<std::string> texts(const std::vector<Note>& list) {
    std::vector<std::string> out;
    for (const auto& n : list) out.push_back(n.text);
    return out;
  }

  testing::TempDir dir;
  ManualWallClock clock;
  NoteStore notes;
  Calendar calendar{"Europe/Berlin"};
};

TEST_F(NotesModelTest, NotesAreGroupedByTheDayOfTheirLastChangeLatestFirst) {
  addAt(utc(2026, 3, 16, 9), "Montag früh");
  addAt(utc(2026, 3, 18, 8), "heute früh");
  addAt(utc(2026, 3, 17, 23, 30), "Dienstag spät in UTC: in Berlin schon Mittwoch");
  addAt(utc(2026, 3, 16, 20), "Montag abend");
  NotesModel model(notes, nullptr, clock, calendar);
  auto groups = model.dayGroups();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].day, calendar.startOfDay(utc(2026, 3, 18, 8)));
  EXPECT_EQ(texts(groups[0].notes),
            (std::vector<std::string>{"Dienstag spät in UTC: in Berlin schon Mittwoch", "heute früh"}))
      << "the local day; inside a day the store's order";
  EXPECT_EQ(texts(groups[1].notes), (std::vector<std::string>{"Montag abend", "Montag früh"}));
}

TEST_F(NotesModelTest, SearchNeedsEveryWordAndLeavesTheSelectionAlone) {
  Note a = addAt(utc(2026, 3, 18, 9), "Ramipril 5 mg morgens");
  Note b = addAt(utc(2026, 3, 18, 10), "Ramipril absetzen?");
  NotesModel model(notes, nullptr, clock, calendar);
  model.appear();
  EXPECT_EQ(model.selection(), b.id) << "the first note in the store's order";
  model.select(a.id);
  model.setSearch("ramipril ABSETZEN");
  EXPECT_EQ(texts(model.visibleNotes()), (std::vector<std::string>{"Ramipril absetzen?"}));
  EXPECT_EQ(model.selection(), a.id) << "a hidden note stays selected";
  model.setSearch("");
  EXPECT_EQ(model.visibleNotes().size(), 2u);
}

TEST_F(NotesModelTest, DeletingTheSelectedNoteSelectsTheNextInTheStoresOrder) {
  Note n3 = addAt(utc(2026, 3, 18, 9), "drei");
  Note n2 = addAt(utc(2026, 3, 18, 10), "zwei");
  Note n1 = addAt(utc(2026, 3, 18, 11), "eins");  // store order: eins, zwei, drei
  NotesModel model(notes, nullptr, clock, calendar);
  model.appear();

  model.select(n2.id);
  model.setSearch("eins");  // the search takes no part
  model.deleteNote(n2.id);
  EXPECT_EQ(model.selection(), n3.id) << "the one that followed";
  model.deleteNote(n3.id);
  EXPECT_EQ(model.selection(), n1.id) << "past the end: the last";
  model.deleteNote(Uuid::random());
  EXPECT_EQ(model.selection(), n1.id) << "another id leaves the selection";
  model.deleteNote(n1.id);
  EXPECT_FALSE(model.selection());
  EXPECT_TRUE(model.isEmpty());
}

TEST_F(NotesModelTest, OutsideChangesKeepTheSelectionWhileItsNoteIsThere) {
  Note a = addAt(utc(2026, 3, 18, 9), "a");
  Note b = addAt(utc(2026, 3, 18, 10), "b");
  NotesModel model(notes, nullptr, clock, calendar);
  model.appear();
  model.select(a.id);
  int changes = 0;
  model.onChange = [&] { ++changes; };
  // A restore merges a note in: the selection stays.
  Note incoming = a;
  incoming.id = Uuid::random();
  incoming.text = "aus der Sicherung";
  incoming.modifiedAt = utc(2026, 3, 18, 14);
  notes.merge({incoming});
  EXPECT_EQ(model.selection(), a.id);
  EXPECT_GT(changes, 0);
  // A sync pass removes the selected note: the first one is selected.
  notes.deleteNotes({a.id});
  EXPECT_EQ(model.selection(), notes.notes().front().id);
  (void)b;

  model.newNote();
  EXPECT_EQ(model.selection(), notes.notes().front().id);
  EXPECT_EQ(notes.notes().front().text, "");
}

TEST_F(NotesModelTest, TheSecrecyNoticeFollowsTheHistoryPolicy) {
  SettingsFile defaults(dir / "defaults.json");
  HistoryStore history(defaults, dir.path(), clock);
  NotesModel model(notes, &history, clock, calendar);
  EXPECT_FALSE(model.secrecyOn());
  int changes = 0;
  model.onChange = [&] { ++changes; };
  history.setSecrecy(SecrecyPolicy{});
  EXPECT_TRUE(model.secrecyOn());
  EXPECT_GT(changes, 0);
}

TEST_F(NotesModelTest, DayTitles) {
  const TimePoint now = utc(2026, 3, 18, 15);
  {
    testing::InterfaceLanguage english(AppLanguage::en);
    EXPECT_EQ(NotesModel::dayTitle(utc(2026, 3, 18, 0), now, calendar), "Today");
    EXPECT_EQ(NotesModel::dayTitle(utc(2026, 3, 17, 12), now, calendar), "Yesterday");
    EXPECT_EQ(NotesModel::dayTitle(utc(2026, 3, 2, 12), now, calendar), "Monday, March 2");
    EXPECT_EQ(NotesModel::dayTitle(utc(2025, 12, 24, 12), now, calendar), "Wednesday, December 24")
        << "no year, even for last year";
    const std::string time = NotesModel::timeOfDay(utc(2026, 3, 18, 13, 5), calendar);
    EXPECT_TRUE(time == "2:05 PM" || time == "2:05\u202fPM") << time;
  }
  testing::InterfaceLanguage german(AppLanguage::de);
  EXPECT_EQ(NotesModel::dayTitle(utc(2026, 3, 18, 0), now, calendar), "Heute");
  EXPECT_EQ(NotesModel::dayTitle(utc(2026, 3, 17, 12), now, calendar), "Gestern");
  EXPECT_EQ(NotesModel::dayTitle(utc(2026, 3, 2, 12), now, calendar), "Montag, 2. März");
  EXPECT_EQ(NotesModel::timeOfDay(utc(2026, 3, 18, 13, 5), calendar), "14:05");
}

TEST_F(NotesModelTest, SummaryPreviewIsOneLine) {
  struct Case {
    const char* label;
    std::string summary;
    std::string preview;
  } cases[] = {
      {"bullets", "- Frist 4 Wochen\n- Termin 3. Mai\n", "Frist 4 Wochen \u00B7 Termin 3. Mai"},
      {"blank lines and spaces", "\n  Dosis 2,5 mg  \r\n\n\tabends\u2028", "Dosis 2,5 mg \u00B7 abends"},
      {"a hyphen inside a line stays", "Dosis - 5 mg\n-  zwei Blanks", "Dosis - 5 mg \u00B7  zwei Blanks"},
      {"a hyphen without blank stays", "-5 °C nachts", "-5 °C nachts"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(NotesModel::summaryPreview(c.summary), c.preview);
  }
}

}  // namespace
}  // namespace talvenor
