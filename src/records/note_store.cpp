/*
 * Keeps the user's notes in memory as one list and mirrors it to a JSON file through a writer
 * thread. The constructor loads the file and gives the notes revision numbers. An edit changes
 * notes_, draws a new revision, tells the observers, then saves and calls the hook, in that order.
 * Saving only leaves a copy of the list in pending_ under a mutex, where the writer thread picks
 * it up. Search relies on the revisions to know when a note's folded text is out of date. The
 * title, preview and share texts are computed from the note on demand.
 */
#include "records/note_store.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/base/localization.h"
#include "core/base/log.h"
#include "records/blanks.h"
#include "records/json_fields.h"
#include "text/text.h"

namespace talvenor {
namespace {

// In characters as a reader sees them, not bytes: a line of 60 stays whole, one of 61 becomes its
// first 57 and "…".
constexpr size_t kTitleLength = 60;
constexpr size_t kTitleCut = 57;

// The key that search compares: lower-cased and composed, so that "é" and
// "e" with a combining accent find each other.
std::string searchKey(std::string_view s) { return text::nfc(text::lowercased(s)); }

OrderedJson dateJson(TimePoint t, DateForm form) {
  if (form == DateForm::iso8601) return iso8601UTC(t);
  return secondsSinceReferenceDate(t);
}

// Only the id is required. The reader keeps the first failure, so the fields can be read in a row
// and checked once at the end.
template <class J>
std::optional<Note> decode(const J& json, DateForm dates, TimePoint readAt, std::string* why) {
  FieldReader<J> r(json, why);
  if (!r.isObject()) return std::nullopt;
  auto id = r.uuid("id");
  // Checked before the id is dereferenced, as it is empty after a failure.
  if (!r.ok()) return std::nullopt;
  Note note;
  note.id = *id;
  // A text of the wrong type also gives "" here, but it marks the reader as failed, so the last
  // check still rejects the note.
  note.text = r.optionalString("text").value_or("");
  note.summary = r.optionalString("summary");
  note.summaryAt = r.optionalDate("summaryAt", dates);
  note.createdAt = r.optionalDate("createdAt", dates).value_or(readAt);
  // A note without dates gets readAt for both; one with only a creation date counts as last
  // modified then.
  note.modifiedAt = r.optionalDate("modifiedAt", dates).value_or(note.createdAt);
  note.deviceID = r.optionalString("deviceID");
  if (!r.ok()) return std::nullopt;
  return note;
}

}  // namespace

// The views point into the caller's text and must not outlive it. There is at least one line, and
// a break at the end leaves an empty last one: "a\r\nb\n" gives "a", "b" and "".
std::vector<std::string_view> noteLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0, pos = 0;
  while (pos < text.size()) {
    size_t at = pos;
    char32_t cp = text::nextCodePoint(text, pos);
    bool lineBreak = cp == 0x0A || cp == 0x0B || cp == 0x0C || cp == 0x0D || cp == 0x85 || cp == 0x2028 ||
                     cp == 0x2029;
    if (!lineBreak) continue;
    lines.push_back(text.substr(start, at - start));
    // CR LF counts as one break; otherwise each such pair would add an empty line.
    if (cp == 0x0D && pos < text.size() && text[pos] == '\n') ++pos;
    start = pos;
  }
  lines.push_back(text.substr(start));
  return lines;
}

std::string Note::title() const {
  std::string_view rest = text;
  while (!rest.empty()) {
    // The next line only: a long note is not split whole for its first line.
    std::size_t pos = 0, end = rest.size(), next = rest.size();
    while (pos < rest.size()) {
      const std::size_t at = pos;
      const char32_t cp = text::nextCodePoint(rest, pos);
      if (cp == 0x0A || cp == 0x0B || cp == 0x0C || cp == 0x0D || cp == 0x85 || cp == 0x2028 || cp == 0x2029) {
        end = at;
        next = pos;
        break;
      }
    }
    const std::string_view line = rest.substr(0, end);
    rest = rest.substr(next);
    // Also skips the empty line that the LF of a CR LF pair leaves, since the search above stops
    // after the CR.
    if (line.empty()) continue;
    std::string_view first = trimBlanks(line);
    // Enough of the line to count 61 characters however they are written.
    const std::string_view head = first.substr(0, std::min(first.size(), std::size_t{(kTitleLength + 1) * 64}));
    auto characters = text::graphemes(head);
    // Characters of very many bytes can fill the head with fewer than 61 of them; only then is the
    // whole line split.
    if (characters.size() <= kTitleLength && head.size() < first.size()) characters = text::graphemes(first);
    if (characters.size() <= kTitleLength) return std::string(first);
    // The character views point into the line itself, so the start of the 58th, less the start of
    // the line, is the byte length of the first 57.
    std::string_view cut = first.substr(0, static_cast<size_t>(characters[kTitleCut].data() - first.data()));
    return std::string(trimBlanks(cut)) + "…";
  }
  return {};
}

std::string Note::preview() const { return preview(std::string::npos); }

// Joins the lines after the first one that is not blank, trimmed and with single spaces between
// them. The limit counts bytes, and npos means none.
std::string Note::preview(std::size_t limit) const {
  // Cut at the end of a character, not inside one.
  auto cut = [limit](std::string& s) {
    if (s.size() <= limit) return;
    // Steps back over UTF-8 continuation bytes: "abcdé" has 6 bytes, so a limit of 5 lands inside
    // the "é" and the result is "abcd".
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    s.resize(end);
  };
  std::string out;
  bool first = true;
  std::size_t start = 0, pos = 0;
  // The lines are walked one by one, so that a long note stops at the limit.
  auto take = [&](std::string_view line) {
    auto t = trimBlanks(line);
    if (t.empty()) return true;
    if (first) {
      first = false;
      return true;
    }
    if (!out.empty()) out += ' ';
    // A few bytes past the limit, so that the cut below ends a whole character.
    out.append(t.substr(0, limit == std::string::npos ? t.size() : limit + 4 - std::min(limit, out.size())));
    // False ends the walk over the lines once the limit is reached.
    return out.size() < limit;
  };
  bool more = true;
  while (more && pos < text.size()) {
    const size_t at = pos;
    const char32_t cp = text::nextCodePoint(text, pos);
    const bool lineBreak = cp == 0x0A || cp == 0x0B || cp == 0x0C || cp == 0x0D || cp == 0x85 || cp == 0x2028 ||
                           cp == 0x2029;
    if (!lineBreak) continue;
    more = take(std::string_view(text).substr(start, at - start));
    if (cp == 0x0D && pos < text.size() && text[pos] == '\n') ++pos;
    start = pos;
  }
  // The last line has no break after it, so the loop has not handed it over.
  if (more) take(std::string_view(text).substr(start));
  // A note of one line has nothing left to preview, unless its title ends with "…", as a shortened
  // one does; then the whole text is shown.
  if (out.empty()) {
    std::string t = title();
    if (t.size() >= 3 && t.ends_with("…")) {
      std::string_view whole = text::trimmed(text);
      // Without the test for npos, adding 4 would wrap round to 3 and cut the text there.
      out = std::string(whole.substr(0, limit == std::string::npos ? whole.size() : limit + 4));
    }
  }
  cut(out);
  return out;
}

std::string Note::shareText(NoteSharePart part) const {
  std::string notePart(text::trimmed(text));
  std::string summaryPart(text::trimmed(summary.value_or("")));
  switch (part) {
    case NoteSharePart::note: return notePart;
    case NoteSharePart::summary: return summaryPart;
    case NoteSharePart::both:
      // With no summary the headings are left out too, so the result equals that of sharing the
      // note alone.
      if (summaryPart.empty()) return notePart;
      return localized("Summary") + "\n" + summaryPart + "\n\n" + localized("Note") + "\n" + notePart;
  }
  return notePart;
}

// Absent optional fields get no key, which decode reads back as none.
OrderedJson noteToJson(const Note& note, DateForm dates) {
  OrderedJson j = OrderedJson::object();
  j["id"] = note.id.string();
  j["text"] = note.text;
  if (note.summary) j["summary"] = *note.summary;
  if (note.summaryAt) j["summaryAt"] = dateJson(*note.summaryAt, dates);
  j["createdAt"] = dateJson(note.createdAt, dates);
  j["modifiedAt"] = dateJson(note.modifiedAt, dates);
  if (note.deviceID) j["deviceID"] = *note.deviceID;
  return j;
}

std::optional<Note> noteFromJson(const Json& json, DateForm dates, TimePoint readAt, std::string* why) {
  return decode(json, dates, readAt, why);
}

std::optional<Note> noteFromJson(const OrderedJson& json, DateForm dates, TimePoint readAt, std::string* why) {
  return decode(json, dates, readAt, why);
}

NoteStore::NoteStore(const std::filesystem::path& directory, const WallClock& clock,
                     std::function<std::string()> deviceID)
    : clock_(clock), deviceID_(std::move(deviceID)), file_(directory / kFileName) {
  load();
  // With no earlier list to compare, every loaded note gets a fresh revision.
  renumber({});
}

NoteStore::~NoteStore() {
  // The queued writes must end first; only then does the saving state tell how the last one went.
  writer_.waitUntilIdle();
  // The program ends with notes not on disk: one more try.
  if (!saving_.failing()) return;
  writer_.submit([this] {
    {
      std::lock_guard lock(pendingMutex_);
      // A state still pending is newer than the one that failed, so it is not replaced.
      if (!pending_ && unwritten_) pending_ = std::move(unwritten_);
    }
    writePending();
  });
  writer_.waitUntilIdle();
  if (saving_.failing()) appLog().error("notes not saved at the end: %{public}s", *saving_.failure());
}

void NoteStore::reportSavesOn(MainQueue& queue) {
  saving_.reportOn(queue, [this] { notify(); });
}

void NoteStore::saveAgain() {
  if (saving_.failing()) save();
}

// Must run before notify, so that observers asking for the revision see the new number.
void NoteStore::touch(const Uuid& id) {
  revisions_[id] = nextRevision_++;
  folded_.erase(id);
}

// Gives revisions after the whole list was replaced. A note equal to its earlier self keeps its
// number and its folded text; a changed or new one gets the next number. The earlier list is
// needed because a revision alone does not tell what the note contained.
void NoteStore::renumber(const std::vector<Note>& before) {
  std::unordered_map<Uuid, const Note*> old;
  for (const auto& n : before) old.emplace(n.id, &n);
  std::unordered_map<Uuid, std::uint64_t> revisions;
  for (const auto& n : notes_) {
    auto was = old.find(n.id);
    auto kept = revisions_.find(n.id);
    if (was != old.end() && kept != revisions_.end() && *was->second == n) {
      revisions.emplace(n.id, kept->second);
    } else if (!revisions.count(n.id)) {
      revisions.emplace(n.id, nextRevision_++);
      folded_.erase(n.id);
    }
  }
  // Drops the folded texts of notes that are no longer in the list.
  std::erase_if(folded_, [&](const auto& entry) { return !revisions.count(entry.first); });
  revisions_ = std::move(revisions);
}

// 0 stands for an id that has no revision.
std::uint64_t NoteStore::revision(const Uuid& id) const {
  auto it = revisions_.find(id);
  return it == revisions_.end() ? 0 : it->second;
}

// The pointer leads into notes_ and is good only until the list changes.
const Note* NoteStore::find(const Uuid& id) const {
  for (const auto& n : notes_)
    if (n.id == id) return &n;
  return nullptr;
}

void NoteStore::load() {
  std::string error;
  bool missing = false;
  auto bytes = readWholeFile(file_.path(), &error, &missing);
  if (!bytes) {
    // A missing file is no failure: the store just starts empty.
    if (!missing) {
      file_.markUnreadable(error);
      unreadableUntilSaved_ = true;
    }
    return;
  }
  auto fail = [&](const std::string& why) {
    appLog().error("notes could not be read: %{public}s", why);
    file_.markUnreadable(why);
    unreadableUntilSaved_ = true;
  };
  Json json;
  try {
    json = Json::parse(*bytes);
  } catch (const std::exception& e) {
    fail(jsonParseErrorDescription(e));
    return;
  }
  if (!json.is_array()) {
    fail("not a list of notes");
    return;
  }
  // One time for the whole file, so notes without dates tie and the stable sort keeps them in file
  // order.
  const TimePoint readAt = clock_.now();
  std::vector<Note> notes;
  for (size_t i = 0; i < json.size(); ++i) {
    std::string why;
    auto note = noteFromJson(json[i], DateForm::referenceSeconds, readAt, &why);
    if (!note) {
      fail("note " + std::to_string(i) + ": " + why);
      // One bad note rejects the file. notes_ is set only after all of them decoded, so a failure
      // leaves it empty, not partly filled.
      return;
    }
    notes.push_back(std::move(*note));
  }
  std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.modifiedAt > b.modifiedAt; });
  notes_ = std::move(notes);
}

int NoteStore::addObserver(Observer observer) {
  observers_.emplace_back(nextObserverId_, std::move(observer));
  return nextObserverId_++;
}

void NoteStore::removeObserver(int id) {
  std::erase_if(observers_, [id](const auto& o) { return o.first == id; });
}

void NoteStore::notify() {
  // Works on a copy, so an observer may add or remove observers while it runs; one removed during
  // the round is still called in it.
  auto observers = observers_;
  for (auto& [id, o] : observers) o();
}

// The new state is already queued for writing when the hook runs.
void NoteStore::changed() {
  save();
  if (onChange) onChange();
}

// An equal list in the same order does nothing. Neither saves nor calls the hook; merge does that
// itself through changed.
void NoteStore::setNotes(std::vector<Note> notes) {
  if (notes == notes_) return;
  std::vector<Note> before = std::exchange(notes_, std::move(notes));
  renumber(before);
  notify();
}

std::optional<Note> NoteStore::note(const Uuid& id) const {
  if (const Note* n = find(id)) return *n;
  return std::nullopt;
}

Note NoteStore::add(std::string text) {
  Note note;
  note.id = Uuid::random();
  note.text = std::move(text);
  note.createdAt = clock_.now();
  note.modifiedAt = note.createdAt;
  if (deviceID_) note.deviceID = deviceID_();
  notes_.insert(notes_.begin(), note);
  touch(note.id);
  notify();
  changed();
  return note;
}

// Ignores an unknown id and a note whose text and summary are both unchanged. Only a new text
// stamps modifiedAt; with a new summary alone, the date passed in is kept.
void NoteStore::update(Note note) {
  auto it = std::find_if(notes_.begin(), notes_.end(), [&](const Note& n) { return n.id == note.id; });
  if (it == notes_.end()) return;
  if (it->text == note.text && it->summary == note.summary) return;
  if (it->text != note.text) note.modifiedAt = clock_.now();
  // Copied first, because the note is moved from before touch needs its id.
  const Uuid id = note.id;
  // Moved to the front without copying the notes before it twice.
  *it = std::move(note);
  // With A, B, C, D and a change to C, the order becomes C, A, B, D.
  std::rotate(notes_.begin(), it, it + 1);
  touch(id);
  notify();
  changed();
}

// Stamps summaryAt but leaves modifiedAt, which stands for the text. Unlike update, it does not
// compare, so the same summary again still counts as a change.
void NoteStore::setSummary(const Uuid& id, std::string summary) {
  auto it = std::find_if(notes_.begin(), notes_.end(), [&](const Note& n) { return n.id == id; });
  if (it == notes_.end()) return;
  Note note = std::move(*it);
  note.summary = std::move(summary);
  note.summaryAt = clock_.now();
  *it = std::move(note);
  std::rotate(notes_.begin(), it, it + 1);
  touch(id);
  notify();
  changed();
}

void NoteStore::deleteNotes(const std::set<Uuid>& ids) {
  auto removed = std::erase_if(notes_, [&](const Note& n) { return ids.count(n.id) > 0; });
  // Ids that match no note cause no write, no notification and no hook call.
  if (removed == 0) return;
  for (const auto& id : ids) {
    revisions_.erase(id);
    folded_.erase(id);
  }
  notify();
  changed();
}

std::vector<Note> NoteStore::search(std::string_view query) const {
  std::vector<Note> found;
  for (const Note* n : matching(query)) found.push_back(*n);
  return found;
}

// Every word must occur somewhere in the text or summary, in any order and also inside longer
// words: "tax ber" finds "Berlin tax office". A query without words gives all notes. The pointers
// lead into notes_, so they must be used before it changes.
std::vector<const Note*> NoteStore::matching(std::string_view query) const {
  std::vector<std::string> words;
  const std::string lowered = searchKey(query);
  size_t start = 0;
  while (start <= lowered.size()) {
    size_t end = lowered.find(' ', start);
    if (end == std::string::npos) end = lowered.size();
    // Leaves out the empty pieces that repeated, leading or trailing spaces give.
    if (end > start) words.push_back(lowered.substr(start, end - start));
    start = end + 1;
  }
  std::vector<const Note*> found;
  found.reserve(notes_.size());
  if (words.empty()) {
    for (const auto& n : notes_) found.push_back(&n);
    return found;
  }
  for (const auto& n : notes_) {
    // Folded once per change of the note, not once per keystroke.
    const std::uint64_t rev = revision(n.id);
    auto& [foldedRevision, haystack] = folded_[n.id];
    // A note without a revision is folded each time, as 0 cannot tell an old text from a new one.
    if (foldedRevision != rev || rev == 0) {
      // The space keeps a search word from matching across the end of the text and the start of
      // the summary.
      haystack = searchKey(n.text + " " + n.summary.value_or(""));
      foldedRevision = rev;
    }
    bool all = std::all_of(words.begin(), words.end(),
                           [&](const std::string& w) { return haystack.find(w) != std::string::npos; });
    if (all) found.push_back(&n);
  }
  return found;
}

// Adds the incoming notes without removing a text that is here. An unknown id is appended; a known
// one is settled by comparing the texts. Returns how many notes were kept beside their namesake
// under a new id.
std::size_t NoteStore::merge(const std::vector<Note>& incoming) {
  std::vector<Note> collected;
  std::unordered_map<Uuid, size_t> index;
  for (const auto& n : notes_) {
    if (index.count(n.id)) continue;
    index.emplace(n.id, collected.size());
    collected.push_back(n);
  }
  // Positions below this came from the store, those from here on from the incoming list.
  const size_t stored = collected.size();
  // Texts already here, so that restoring the same file twice keeps no
  // second copy of a note set beside.
  std::unordered_set<std::string> texts;
  std::vector<Note> beside;
  for (const auto& n : incoming) {
    auto it = index.find(n.id);
    if (it == index.end()) {
      index.emplace(n.id, collected.size());
      collected.push_back(n);
      continue;
    }
    Note& here = collected[it->second];
    if (it->second >= stored) {
      // An id that occurs twice among the incoming notes keeps its later version; on equal dates
      // the first stays.
      if (n.modifiedAt > here.modifiedAt) here = n;
      continue;
    }
    if (here.text == n.text) {
      // Nothing of the text to take. A summary made here stays (a backup's
      // later date says nothing about its summary); one only the backup has
      // is taken.
      if (!here.summary && n.summary) {
        here.summary = n.summary;
        here.summaryAt = n.summaryAt;
        // The later of the two dates, so taking over a summary cannot set the note back in time.
        here.modifiedAt = std::max(here.modifiedAt, n.modifiedAt);
      }
      continue;
    }
    // The same note changed in two places: neither text may be lost, so the
    // incoming one stays beside the one here as a note of its own.
    if (texts.empty())
      for (size_t i = 0; i < stored; ++i) texts.insert(collected[i].text);
    if (texts.count(n.text)) continue;
    if (std::any_of(beside.begin(), beside.end(), [&](const Note& b) { return b.text == n.text; })) continue;
    Note copy = n;
    // Its old id belongs to the note here. As the new one is random, only the text comparisons
    // above can recognise this note in a later merge.
    copy.id = Uuid::random();
    beside.push_back(std::move(copy));
  }
  const std::size_t keptBeside = beside.size();
  for (auto& b : beside) collected.push_back(std::move(b));
  std::stable_sort(collected.begin(), collected.end(),
                   [](const Note& a, const Note& b) { return a.modifiedAt > b.modifiedAt; });
  setNotes(std::move(collected));
  // Runs even when setNotes found nothing new, so a merge always saves and calls the hook.
  changed();
  return keptBeside;
}

void NoteStore::save() {
  unreadableUntilSaved_ = false;
  bool schedule = false;
  {
    std::lock_guard lock(pendingMutex_);
    // Read before pending_ is set. If a state is still waiting, its task is already queued and
    // will take the newer one: three quick saves can end as one write of the third.
    schedule = !pending_.has_value();
    pending_ = notes_;
  }
  if (schedule) writer_.submit([this] { writePending(); });
}

// Runs on the writer thread. The lock covers only the swap, so save does not wait while the list
// is encoded and written.
void NoteStore::writePending() {
  std::optional<std::vector<Note>> notes;
  {
    std::lock_guard lock(pendingMutex_);
    notes.swap(pending_);
  }
  if (!notes) return;
  OrderedJson list = OrderedJson::array();
  for (const auto& n : *notes) list.push_back(noteToJson(n, DateForm::referenceSeconds));
  std::string error;
  int errorNumber = 0;
  const bool ok = file_.save(encodeJson(list), &error, &errorNumber);
  // A successful write makes an earlier failed state obsolete; a failed one is kept for the try in
  // the destructor.
  if (ok) unwritten_.reset();
  else unwritten_ = std::move(notes);
  // Tried again until it works: one line per failure, not per try.
  if (saving_.recordWrite(ok, error, errorNumber))
    appLog().error("notes could not be saved: %{public}s", error);
}

// Also returns when a write failed, since writePending records the failure and does not queue
// another try.
void NoteStore::waitForWrites() { writer_.waitUntilIdle(); }

}  // namespace talvenor
