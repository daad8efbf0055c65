#pragma once
// The notes page without its widgets: the search, the selected note, the
// notes the search leaves grouped by day, and the page's actions. Main thread.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/clock.h"
#include "core/base/localization.h"
#include "core/types/uuid.h"
#include "records/calendar.h"
#include "records/note_store.h"

namespace talvenor {

class HistoryStore;

struct NoteDayGroup {
  TimePoint day;  // the start of the day
  std::vector<Note> notes;
};

// The same, with the store's notes themselves (valid until its next change).
struct NoteDayRefs {
  TimePoint day;
  std::vector<const Note*> notes;
};

class NotesModel {
 public:
  NotesModel(NoteStore& notes, HistoryStore* history, const WallClock& clock, Calendar calendar = Calendar::current());
  ~NotesModel();
  NotesModel(const NotesModel&) = delete;
  NotesModel& operator=(const NotesModel&) = delete;

  // After any change the view shows: the store's notes, the search, the selection.
  std::function<void()> onChange;

  // The page came on screen: the first note is selected when none is.
  void appear();

  const std::string& search() const { return search_; }
  void setSearch(std::string search);
  const std::optional<Uuid>& selection() const { return selection_; }
  void select(std::optional<Uuid> id);
  // The selected note when the store holds it.
  std::optional<Note> selectedNote() const;
  const Note* selectedNoteRef() const;

  bool isEmpty() const { return notes_.notes().empty(); }
  bool secrecyOn() const;
  std::vector<Note> visibleNotes() const;
  std::vector<NoteDayGroup> dayGroups() const;
  std::vector<NoteDayRefs> dayGroupRefs() const;
  const NoteStore& store() const { return notes_; }

  void newNote();
  void deleteNote(const Uuid& id);

  const Calendar& calendar() const { return calendar_; }
  TimePoint now() const { return clock_.now(); }
  const WallClock& clock() const { return clock_; }

  // "Today", "Yesterday" or the weekday and date without the year.
  // In the interface language.
  static std::string dayTitle(TimePoint day, TimePoint now, const Calendar& calendar);
  // Hour and minute in the interface language's form.
  static std::string timeOfDay(TimePoint time, const Calendar& calendar);
  // A summary on one line: its non-empty lines, trimmed and without a
  // leading "- ", joined by " · ".
  static std::string summaryPreview(std::string_view summary);

 private:
  void storeChanged();
  std::vector<Uuid> ids() const;

  NoteStore& notes_;
  HistoryStore* history_;
  const WallClock& clock_;
  Calendar calendar_;
  std::string search_;
  std::optional<Uuid> selection_;
  std::vector<Uuid> lastIds_;
  // The start of the day of each note's last change, by that change.
  mutable std::unordered_map<Uuid, std::pair<TimePoint, TimePoint>> days_;
  int observer_ = 0;
  int historyObserver_ = 0;
};

}  // namespace talvenor
