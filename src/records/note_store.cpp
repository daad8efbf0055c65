#include "records/note_store.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/base/localization.h"
#include "core/base/log.h"
#include "records/blanks.h"
#include "records/json_fields.h"
#include "text/text.h"

namespace talvenor {
namespace {

constexpr size_t kTitleLength = 60;
constexpr size_t kTitleCut = 57;

// The key that search compares: lower-cased and composed, so that "é" and
// "e" with a combining accent find each other.
std::string searchKey(std::string_view s) { return text::nfc(text::lowercased(s)); }

OrderedJson dateJson(TimePoint t, DateForm form) {
  if (form == DateForm::iso8601) return iso8601UTC(t);
  return secondsSinceReferenceDate(t);
}

template <class J>
std::optional<Note> decode(const J& json, DateForm dates, TimePoint readAt, std::string* why) {
  FieldReader<J> r(json, why);
  if (!r.isObject()) return std::nullopt;
  auto id = r.uuid("id");
  if (!r.ok()) return std::nullopt;
  Note note;
  note.id = *id;
  note.text = r.optionalString("text").value_or("");
  note.summary = r.optionalString("summary");
  note.summaryAt = r.optionalDate("summaryAt", dates);
  note.createdAt = r.optionalDate("createdAt", dates).value_or(readAt);
  note.modifiedAt = r.optionalDate("modifiedAt", dates).value_or(note.createdAt);
  note.deviceID = r.optionalString("deviceID");
  if (!r.ok()) return std::nullopt;
  return note;
}

}  // namespace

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
    if (cp == 0x0D && pos < text.size() && text[pos] == '\n') ++pos;
    start = pos;
  }
  lines.push_back(text.substr(start));
  return lines;
}

std::string Note::title() const {
  for (auto line : noteLines(text)) {
    if (line.empty()) continue;
    std::string_view first = trimBlanks(line);
    auto characters = text::graphemes(first);
    if (characters.size() <= kTitleLength) return std::string(first);
    std::string_view cut = first.substr(0, static_cast<size_t>(characters[kTitleCut].data() - first.data()));
    return std::string(trimBlanks(cut)) + "…";
  }
  return {};
}

std::string Note::preview() const {
  std::vector<std::string_view> lines;
  for (auto line : noteLines(text)) {
    auto t = trimBlanks(line);
    if (!t.empty()) lines.push_back(t);
  }
  std::string out;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (i > 1) out += ' ';
    out += lines[i];
  }
  if (out.empty()) {
    std::string t = title();
    if (t.size() >= 3 && t.ends_with("…")) return std::string(text::trimmed(text));
  }
  return out;
}

std::string Note::shareText(NoteSharePart part) const {
  std::string notePart(text::trimmed(text));
  std::string summaryPart(text::trimmed(summary.value_or("")));
  switch (part) {
    case NoteSharePart::note: return notePart;
    case NoteSharePart::summary: return summaryPart;
    case NoteSharePart::both:
      if (summaryPart.empty()) return notePart;
      return localized("Summary") + "\n" + summaryPart + "\n\n" + localized("Note") + "\n" + notePart;
  }
  return notePart;
}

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
}

void NoteStore::load() {
  std::string error;
  bool missing = false;
  auto bytes = readWholeFile(file_.path(), &error, &missing);
  if (!bytes) {
    if (!missing) file_.markUnreadable(error);
    return;
  }
  auto fail = [&](const std::string& why) {
    appLog().error("notes could not be read: %{public}s", why);
    file_.markUnreadable(why);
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
  const TimePoint readAt = clock_.now();
  std::vector<Note> notes;
  for (size_t i = 0; i < json.size(); ++i) {
    std::string why;
    auto note = noteFromJson(json[i], DateForm::referenceSeconds, readAt, &why);
    if (!note) {
      fail("note " + std::to_string(i) + ": " + why);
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
  auto observers = observers_;
  for (auto& [id, o] : observers) o();
}

void NoteStore::changed() {
  save();
  if (onChange) onChange();
}

void NoteStore::setNotes(std::vector<Note> notes) {
  if (notes == notes_) return;
  notes_ = std::move(notes);
  notify();
}

std::optional<Note> NoteStore::note(const Uuid& id) const {
  for (const auto& n : notes_)
    if (n.id == id) return n;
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
  notify();
  changed();
  return note;
}

void NoteStore::update(Note note) {
  auto it = std::find_if(notes_.begin(), notes_.end(), [&](const Note& n) { return n.id == note.id; });
  if (it == notes_.end()) return;
  if (it->text == note.text && it->summary == note.summary) return;
  if (it->text != note.text) note.modifiedAt = clock_.now();
  notes_.erase(it);
  notes_.insert(notes_.begin(), std::move(note));
  notify();
  changed();
}

void NoteStore::setSummary(const Uuid& id, std::string summary) {
  auto it = std::find_if(notes_.begin(), notes_.end(), [&](const Note& n) { return n.id == id; });
  if (it == notes_.end()) return;
  Note note = std::move(*it);
  note.summary = std::move(summary);
  note.summaryAt = clock_.now();
  notes_.erase(it);
  notes_.insert(notes_.begin(), std::move(note));
  notify();
  changed();
}

void NoteStore::deleteNotes(const std::set<Uuid>& ids) {
  auto removed = std::erase_if(notes_, [&](const Note& n) { return ids.count(n.id) > 0; });
  if (removed == 0) return;
  notify();
  changed();
}

std::vector<Note> NoteStore::search(std::string_view query) const {
  std::vector<std::string> words;
  const std::string lowered = searchKey(query);
  size_t start = 0;
  while (start <= lowered.size()) {
    size_t end = lowered.find(' ', start);
    if (end == std::string::npos) end = lowered.size();
    if (end > start) words.push_back(lowered.substr(start, end - start));
    start = end + 1;
  }
  if (words.empty()) return notes_;
  std::vector<Note> found;
  std::unordered_map<Uuid, Folded> kept;
  kept.reserve(notes_.size());
  for (const auto& n : notes_) {
    const std::size_t digest =
        std::hash<std::string_view>{}(n.text) ^ (std::hash<std::string_view>{}(n.summary.value_or("")) * 31 + 1);
    auto cached = folded_.find(n.id);
    Folded entry;
    if (cached != folded_.end() && cached->second.digest == digest) entry = std::move(cached->second);
    else entry = {digest, searchKey(n.text + " " + n.summary.value_or(""))};
    const std::string& haystack = kept.emplace(n.id, std::move(entry)).first->second.text;
    bool all = std::all_of(words.begin(), words.end(),
                           [&](const std::string& w) { return haystack.find(w) != std::string::npos; });
    if (all) found.push_back(n);
  }
  folded_ = std::move(kept);  // deleted notes' folds go
  return found;
}

std::size_t NoteStore::merge(const std::vector<Note>& incoming) {
  std::vector<Note> collected;
  std::unordered_map<Uuid, size_t> index;
  for (const auto& n : notes_) {
    if (index.count(n.id)) continue;
    index.emplace(n.id, collected.size());
    collected.push_back(n);
  }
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
    if (it->second >= stored || here.text == n.text) {
      if (n.modifiedAt > here.modifiedAt) here = n;
      continue;
    }
    // The same note changed in two places: neither text may be lost, so the
    // incoming one stays beside the one here as a note of its own.
    if (texts.empty())
      for (size_t i = 0; i < stored; ++i) texts.insert(collected[i].text);
    if (texts.count(n.text)) continue;
    if (std::any_of(beside.begin(), beside.end(), [&](const Note& b) { return b.text == n.text; })) continue;
    Note copy = n;
    copy.id = Uuid::random();
    beside.push_back(std::move(copy));
  }
  const std::size_t keptBeside = beside.size();
  for (auto& b : beside) collected.push_back(std::move(b));
  std::stable_sort(collected.begin(), collected.end(),
                   [](const Note& a, const Note& b) { return a.modifiedAt > b.modifiedAt; });
  setNotes(std::move(collected));
  changed();
  return keptBeside;
}

void NoteStore::save() {
  OrderedJson list = OrderedJson::array();
  for (const auto& n : notes_) list.push_back(noteToJson(n, DateForm::referenceSeconds));
  std::string error;
  if (!file_.save(encodeJson(list), &error)) appLog().error("notes could not be saved: %{public}s", error);
}

}  // namespace talvenor
