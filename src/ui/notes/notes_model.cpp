#include "ui/notes/notes_model.h"

#include <QDate>
#include <QLocale>
#include <QTime>
#include <algorithm>

#include "records/blanks.h"
#include "records/history_store.h"

namespace talvenor {
namespace {

QLocale localeFor(AppLanguage language) {
  return language == AppLanguage::de ? QLocale(QLocale::German, QLocale::Germany)
                                     : QLocale(QLocale::English, QLocale::UnitedStates);
}

}  // namespace

NotesModel::NotesModel(NoteStore& notes, HistoryStore* history, const WallClock& clock, Calendar calendar)
    : notes_(notes), history_(history), clock_(clock), calendar_(std::move(calendar)) {
  lastIds_ = ids();
  observer_ = notes_.addObserver([this] { storeChanged(); });
  if (history_)
    historyObserver_ = history_->addObserver([this](HistoryStore::Field field) {
      if (field == HistoryStore::Field::secrecy && onChange) onChange();
    });
}

NotesModel::~NotesModel() {
  notes_.removeObserver(observer_);
  if (history_) history_->removeObserver(historyObserver_);
}

std::vector<Uuid> NotesModel::ids() const {
  std::vector<Uuid> out;
  out.reserve(notes_.notes().size());
  for (const auto& n : notes_.notes()) out.push_back(n.id);
  return out;
}

void NotesModel::appear() {
  if (!selection_ && !notes_.notes().empty()) selection_ = notes_.notes().front().id;
  if (onChange) onChange();
}

void NotesModel::setSearch(std::string search) {
  if (search == search_) return;
  search_ = std::move(search);
  if (onChange) onChange();
}

void NotesModel::select(std::optional<Uuid> id) {
  if (id == selection_) return;
  selection_ = id;
  if (onChange) onChange();
}

std::optional<Note> NotesModel::selectedNote() const {
  if (!selection_) return std::nullopt;
  return notes_.note(*selection_);
}

const Note* NotesModel::selectedNoteRef() const { return selection_ ? notes_.find(*selection_) : nullptr; }

bool NotesModel::secrecyOn() const { return history_ && history_->secrecy().has_value(); }

std::vector<Note> NotesModel::visibleNotes() const { return notes_.search(search_); }

std::vector<NoteDayGroup> NotesModel::dayGroups() const {
  std::vector<NoteDayGroup> groups;
  for (const auto& refs : dayGroupRefs()) {
    NoteDayGroup group{refs.day, {}};
    for (const Note* note : refs.notes) group.notes.push_back(*note);
    groups.push_back(std::move(group));
  }
  return groups;
}

std::vector<NoteDayRefs> NotesModel::dayGroupRefs() const {
  std::vector<NoteDayRefs> groups;
  for (const Note* note : notes_.matching(search_)) {
    auto& known = days_[note->id];
    if (known.first != note->modifiedAt || known.second == TimePoint{})
      known = {note->modifiedAt, calendar_.startOfDay(note->modifiedAt)};
    const TimePoint day = known.second;
    auto it = std::find_if(groups.begin(), groups.end(), [&](const NoteDayRefs& g) { return g.day == day; });
    if (it == groups.end()) {
      groups.push_back({day, {}});
      it = groups.end() - 1;
    }
    it->notes.push_back(note);
  }
  std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.day > b.day; });
  return groups;
}

void NotesModel::newNote() {
  Note note = notes_.add("");
  selection_ = note.id;
  if (onChange) onChange();
}

void NotesModel::deleteNote(const Uuid& id) {
  const auto& before = notes_.notes();
  auto it = std::find_if(before.begin(), before.end(), [&](const Note& n) { return n.id == id; });
  const bool held = it != before.end();
  const auto position = static_cast<std::size_t>(it - before.begin());
  const bool wasSelected = selection_ == id;
  notes_.deleteNotes({id});
  if (!wasSelected) return;
  const auto& after = notes_.notes();
  if (!held || after.empty())
    selection_.reset();
  else if (position < after.size())
    selection_ = after[position].id;
  else
    selection_ = after.back().id;
  if (onChange) onChange();
}

void NotesModel::storeChanged() {
  auto now = ids();
  if (now != lastIds_) {
    lastIds_ = now;
    // A delete from the page has already moved the selection; every other
    // change keeps it while its note is there.
    if (selection_ && !notes_.find(*selection_)) {
      if (notes_.notes().empty())
        selection_.reset();
      else
        selection_ = notes_.notes().front().id;
    }
  }
  if (onChange) onChange();
}

std::string NotesModel::dayTitle(TimePoint day, TimePoint now, const Calendar& calendar) {
  const AppLanguage language = interfaceLanguage();
  const TimePoint start = calendar.startOfDay(day);
  const TimePoint today = calendar.startOfDay(now);
  if (start == today) return localized("Today");
  if (start == calendar.startOfDay(calendar.addingDays(now, -1))) return localized("Yesterday");
  const auto p = calendar.parts(day);
  const QDate date(p.year, p.month, p.day);
  const QString format = language == AppLanguage::de ? QStringLiteral("dddd, d. MMMM") : QStringLiteral("dddd, MMMM d");
  return localeFor(language).toString(date, format).toStdString();
}

std::string NotesModel::timeOfDay(TimePoint time, const Calendar& calendar) {
  const AppLanguage language = interfaceLanguage();
  const auto p = calendar.parts(time);
  return localeFor(language).toString(QTime(p.hour, p.minute), QLocale::ShortFormat).toStdString();
}

std::string NotesModel::summaryPreview(std::string_view summary) {
  std::string out;
  for (auto line : noteLines(summary)) {
    std::string_view t = trimBlanks(line);
    if (t.starts_with("- ")) t = t.substr(2);
    if (t.empty()) continue;
    if (!out.empty()) out += " \u00B7 ";
    out += t;
  }
  return out;
}

}  // namespace talvenor
