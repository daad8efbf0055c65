#pragma once
// The user's notes in "notes.json": add, update, delete, search, the merge of
// a restored backup, and the title, preview and share text of a note. Main
// thread only; every change is saved and then reported to the one change
// hook (device sync). The file is written by a writer thread of the store,
// so that a long note never holds the window up: writes keep their order, a
// burst of changes becomes one write of the last state, and the store's
// destruction waits for the last one.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/base/clock.h"
#include "core/base/json_io.h"
#include "core/base/serial_worker.h"
#include "core/types/uuid.h"
#include "records/history_item.h"
#include "core/base/save_outcome.h"

namespace talvenor {

// The lines of a note's text, cut at LF, VT, FF, CR, CR LF, NEL, LS and PS.
std::vector<std::string_view> noteLines(std::string_view text);

enum class NoteSharePart { note, summary, both };

struct Note {
  Uuid id;
  std::string text;  // as the user left it, never trimmed
  std::optional<std::string> summary;
  std::optional<TimePoint> summaryAt;
  TimePoint createdAt;
  TimePoint modifiedAt;  // last change of the text
  std::optional<std::string> deviceID;

  // The first non-empty line, trimmed; longer than 60 characters it is cut
  // to 57 and "…".
  std::string title() const;
  // The following lines, each trimmed, joined by one space.
  std::string preview() const;
  // The same, cut after about `limit` bytes (at a character's end): what a
  // list row can show of a long note.
  std::string preview(std::size_t limit) const;
  // What the share menu hands on.
  std::string shareText(NoteSharePart part) const;

  friend bool operator==(const Note&, const Note&) = default;
};

// Keys in field order; summary, summaryAt and deviceID only when present.
OrderedJson noteToJson(const Note& note, DateForm dates);
// Only "id" is required. A missing "createdAt" is `readAt` (so one record
// read twice gets two creation times); a missing "modifiedAt" is createdAt.
std::optional<Note> noteFromJson(const Json& json, DateForm dates, TimePoint readAt, std::string* why = nullptr);
std::optional<Note> noteFromJson(const OrderedJson& json, DateForm dates, TimePoint readAt,
                                 std::string* why = nullptr);

class NoteStore {
 public:
  static constexpr const char* kFileName = "notes.json";

  // Reads the file: missing or unopenable gives an empty store silently, an
  // undecodable one an empty store and an error line (kept aside before the
  // first save replaces it). `deviceID` is asked when a note is made.
  NoteStore(const std::filesystem::path& directory, const WallClock& clock, std::function<std::string()> deviceID);
  ~NoteStore();
  NoteStore(const NoteStore&) = delete;
  NoteStore& operator=(const NoteStore&) = delete;

  // After add, update, delete and merge; device sync sets it.
  std::function<void()> onChange;

  using Observer = std::function<void()>;
  int addObserver(Observer observer);
  void removeObserver(int id);

  const std::vector<Note>& notes() const { return notes_; }
  // Replaces the list without saving and without the hook (device sync
  // saves itself, so its list does not start another pass).
  void setNotes(std::vector<Note> notes);
  const std::filesystem::path& fileURL() const { return file_.path(); }

  std::optional<Note> note(const Uuid& id) const;
  // The stored note itself, valid until the next change; none when absent.
  const Note* find(const Uuid& id) const;
  // Changes whenever the note with this id changes (0 for none), so that
  // what is made from a note can be kept until then.
  std::uint64_t revision(const Uuid& id) const;
  Note add(std::string text);
  // Takes the note when its text or summary differs from the stored one;
  // a changed text stamps modifiedAt, a changed summary alone does not. The
  // note moves to the front.
  void update(Note note);
  // A summary just made: stamped now and moved to the front even when its
  // text equals the stored one, so that a summary made again after an edit
  // is no longer taken for a stale one.
  void setSummary(const Uuid& id, std::string summary);
  void deleteNotes(const std::set<Uuid>& ids);
  // The notes holding every space-separated word of the query (lower-cased,
  // canonically equal) in their text or summary, in store order.
  std::vector<Note> search(std::string_view query) const;
  // The same notes, not copied; valid until the next change.
  std::vector<const Note*> matching(std::string_view query) const;
  // A backup's notes by id. With the same text the later change wins; when
  // the texts differ both are kept, the incoming one beside as a note of its
  // own (once: a note with its text already here is not added again).
  // Nothing is removed. Always saves and reports; returns how many notes were
  // set beside.
  std::size_t merge(const std::vector<Note>& incoming);
  // Hands the list to the writer thread.
  void save();
  // Blocks until every save so far has reached the disk (or failed): what
  // reads or replaces the file itself calls it first.
  void waitForWrites();
  // The file could not be read at start and no save has replaced it yet: the
  // store is empty only because of that. Cleared when a save is handed to the
  // writer, so that it does not depend on how far the writer has got.
  bool fileUnreadable() const { return unreadableUntilSaved_; }

  // Why the newest notes could not be written ("the disk is full"); none
  // while the file holds them. They stay in memory meanwhile, and the store
  // tries again at its end.
  std::optional<std::string> saveFailure() const { return saving_.failure(); }
  // Observers hear through this queue when that changes.
  void reportSavesOn(MainQueue& queue);
  // Writes the newest notes again when the last write failed; nothing otherwise.
  void saveAgain();

 private:
  void load();
  void notify();
  void changed();
  void touch(const Uuid& id);
  // New revisions for the notes of a new list that differ from the old one.
  void renumber(const std::vector<Note>& before);
  void writePending();

  const WallClock& clock_;
  std::function<std::string()> deviceID_;
  JsonFile file_;
  bool unreadableUntilSaved_ = false;
  std::vector<Note> notes_;
  int nextObserverId_ = 1;
  std::vector<std::pair<int, Observer>> observers_;
  std::uint64_t nextRevision_ = 1;
  std::unordered_map<Uuid, std::uint64_t> revisions_;
  // Each note's text and summary as search compares them, by revision.
  mutable std::unordered_map<Uuid, std::pair<std::uint64_t, std::string>> folded_;

  std::mutex pendingMutex_;
  std::optional<std::vector<Note>> pending_;  // the newest list not yet handed to the disk
  SaveOutcome saving_;
  std::optional<std::vector<Note>> unwritten_;  // writer thread: the list whose write failed last
  // Last, so it stops (finishing its writes) before the members it uses go.
  SerialWorker writer_{"notes-writer"};
};

}  // namespace talvenor
