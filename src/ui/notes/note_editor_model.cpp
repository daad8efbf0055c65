#include "ui/notes/note_editor_model.h"

#include "core/base/localization.h"
#include "core/base/log.h"
#include "text/text.h"

namespace talvenor {

NoteEditorModel::NoteEditorModel(Services services, Uuid noteID) : s_(std::move(services)), noteID_(noteID) {
  // Observers run from a copy of the list: one removed during a report (an
  // editor closed by an earlier observer) may still be called once.
  std::weak_ptr<char> life = life_;
  storeObserver_ = s_.notes.addObserver([this, life] {
    if (life.lock()) storeChanged();
  });
  if (s_.dictation)
    dictationObserver_ = s_.dictation->observe([this, life] {
      if (life.lock()) changed();
    });
  lastStoredRevision_ = s_.notes.revision(noteID_);
}

NoteEditorModel::~NoteEditorModel() {
  handOver();
  s_.notes.removeObserver(storeObserver_);
  if (s_.dictation) s_.dictation->unobserve(dictationObserver_);
}

void NoteEditorModel::changed() {
  if (onChange) onChange();
}

void NoteEditorModel::load() {
  if (!loaded_) {
    if (const Note* note = s_.notes.find(noteID_)) {
      text_ = note->text;
      savedText_ = note->text;
      lastStoredRevision_ = s_.notes.revision(noteID_);
      edited_ = false;
      loaded_ = true;
    }
  }
  unavailable_ = s_.summarizer ? s_.summarizer->unavailableReason()
                               : std::optional<std::string>(localized("Summaries are not available."));
  changed();
}

std::optional<Note> NoteEditorModel::storedNote() const { return s_.notes.note(noteID_); }

const std::string& NoteEditorModel::text() const {
  pull();
  return text_;
}

void NoteEditorModel::setText(std::string text) {
  edited_ = false;
  if (text == text_) return;
  text_ = std::move(text);
  scheduleSave();
  changed();
}

void NoteEditorModel::setTextSource(std::function<std::string()> read, std::function<bool()> blank) {
  readSource_ = std::move(read);
  blankSource_ = std::move(blank);
}

void NoteEditorModel::textEdited() {
  if (!readSource_) return;
  edited_ = true;
  scheduleSave();
  changed();
}

void NoteEditorModel::pull() const {
  if (!edited_) return;
  edited_ = false;
  text_ = readSource_();
}

void NoteEditorModel::scheduleSave() {
  if (!loaded_) return;
  saveTask_.cancel();
  std::weak_ptr<char> life = life_;
  saveTask_ = s_.queue.postAfter(kSaveDelay, [this, life] {
    if (life.lock()) saveNow();
  });
}

void NoteEditorModel::saveNow() {
  pull();
  if (!loaded_ || text_ == savedText_) return;
  const Note* stored = s_.notes.find(noteID_);
  if (!stored) return;
  Note note = *stored;
  // Taken before the write, so that the store's report of it is known for
  // this editor's own save.
  savedText_ = text_;
  note.text = text_;
  s_.notes.update(std::move(note));
}

void NoteEditorModel::handOver() {
  if (handedOver_) return;
  handedOver_ = true;
  saveTask_.cancel();
  saveNow();
  if (s_.dictation && s_.dictation->dictatingIntoNote())
    s_.dictation->setNoteTextHandler(appendToStoredNote(s_.notes, noteID_));
}

bool NoteEditorModel::isTextBlank() const {
  if (edited_ && blankSource_) return blankSource_();
  return text::trimmed(text_).empty();
}

void NoteEditorModel::storeChanged() {
  const Note* note = s_.notes.find(noteID_);
  if (!note) {
    changed();
    return;
  }
  // Only a change of this note is looked at, and then only its text.
  const std::uint64_t revision = s_.notes.revision(noteID_);
  if (revision != lastStoredRevision_) {
    lastStoredRevision_ = revision;
    if (note->text != savedText_) {
      const std::string stored = note->text;
      storedTextChanged(stored);
    }
  }
  changed();
}

void NoteEditorModel::storedTextChanged(const std::string& stored) {
  if (!loaded_ || stored == savedText_) return;
  pull();
  if (text_ == savedText_ || text::trimmed(text_).empty()) {
    text_ = stored;
    savedText_ = stored;
  } else if (stored.starts_with(savedText_)) {
    // The user is typing and text was added at the end of the stored note
    // (a dictation that ended after its editor closed): it joins the typing.
    const std::string outside(text::trimmed(std::string_view(stored).substr(savedText_.size())));
    savedText_ = stored;
    if (!outside.empty()) {
      text_ = appending(text_, outside);
      scheduleSave();
    }
  } else {
    // The note was changed elsewhere (another computer, a restore) while the
    // user typed. Joining the two would double the note everywhere it syncs:
    // the typing stays in this note and the other version becomes a note of
    // its own.
    savedText_ = stored;
    s_.notes.add(stored);
    saveTask_.cancel();
    saveNow();
    appLog().notice("note changed elsewhere while typed in: the other version is kept as a note of its own");
    keptBeside_ = localized(
        "This note was changed elsewhere while you typed. Your text stays here; the other version is kept as a "
        "note of its own.");
  }
  if (onTextReplaced) onTextReplaced();
}

// ---- Summary ----

std::optional<std::string> NoteEditorModel::summaryBlockedReason() const {
  if (s_.medicalOn && s_.medicalOn())
    return localized("With the Medical package on, Talvenor does not summarize notes.");
  return std::nullopt;
}

void NoteEditorModel::summarize() {
  if (auto reason = summaryBlockedReason()) {
    summaryError_ = reason;
    changed();
    return;
  }
  if (!s_.summarizer) unavailable_ = localized("Summaries are not available.");
  if (unavailable_) {
    summaryError_ = unavailable_;
    changed();
    return;
  }
  saveNow();
  summarizing_ = true;
  summaryError_.reset();
  changed();
  std::weak_ptr<char> life = life_;
  s_.summarizer->summarize(text(), [this, life](NoteSummarizer::Outcome outcome) {
    if (!life.lock()) return;
    summarizing_ = false;
    if (outcome.summary) {
      if (s_.notes.note(noteID_)) {
        s_.notes.setSummary(noteID_, *outcome.summary);
        summaryExpanded_ = true;
      }
    } else {
      summaryError_ = outcome.error;
    }
    changed();
  });
}

void NoteEditorModel::toggleSummaryExpanded() {
  summaryExpanded_ = !summaryExpanded_;
  changed();
}

bool NoteEditorModel::showsSummaryCard() const {
  const Note* note = stored();
  return note && note->summary && !note->summary->empty();
}

bool NoteEditorModel::showsSummaryPanel() const { return showsSummaryCard() || summarizing_ || summaryError_; }

bool NoteEditorModel::summaryIsStale() const {
  const Note* note = stored();
  if (!note || !note->summaryAt) return false;
  return note->modifiedAt - *note->summaryAt > std::chrono::duration<double>(kStaleAfterSeconds);
}

std::string NoteEditorModel::summarizeTitle() const {
  const Note* note = stored();
  return localized(note && note->summary ? "Summarize again" : "Summarize");
}

bool NoteEditorModel::summarizeEnabled() const {
  return !summarizing_ && !isTextBlank() && !(s_.dictation && s_.dictation->dictatingIntoNote());
}

std::string NoteEditorModel::summarizingText() const {
  const std::string name = s_.summarizer ? s_.summarizer->modelName() : std::string();
  if (name.empty()) return localized("Summarizing …");
  return localizedFormat("Summarizing with %@ …", {name});
}

// ---- Dictation ----

std::string NoteEditorModel::appending(std::string_view text, std::string_view dictated) {
  std::string out(text);
  if (!out.empty()) {
    const char last = out.back();
    if (last != ' ' && last != '\t' && last != '\n' && last != '\r') out += ' ';
  }
  out += dictated;
  return out;
}

std::function<bool(const std::string&)> NoteEditorModel::appendToStoredNote(NoteStore& notes, Uuid id) {
  return [&notes, id](const std::string& dictated) {
    auto note = notes.note(id);
    if (!note) return false;
    note->text = appending(note->text, dictated);
    notes.update(*note);
    return true;
  };
}

void NoteEditorModel::toggleDictation() {
  if (!s_.dictation) return;
  if (!dictateShowsStop()) {
    dictationStarted_ = s_.wallClock.now();
    std::weak_ptr<char> life = life_;
    NoteStore& notes = s_.notes;
    const Uuid id = noteID_;
    s_.dictation->setNoteTextHandler([this, life, &notes, id](const std::string& dictated) {
      if (life.lock() && !handedOver_) return appendDictated(dictated);
      return appendToStoredNote(notes, id)(dictated);
    });
  }
  s_.dictation->toggleNoteDictation();
  changed();
}

bool NoteEditorModel::appendDictated(const std::string& dictated) {
  // The note was deleted meanwhile: the dictation core keeps the text elsewhere.
  if (!loaded_ || !s_.notes.find(noteID_)) return false;
  pull();
  text_ = appending(text_, dictated);
  saveTask_.cancel();
  saveNow();
  if (onTextReplaced) onTextReplaced();
  changed();
  return true;
}

NoteEditorModel::DictationStatus NoteEditorModel::dictationStatus() const {
  if (!s_.dictation || !s_.dictation->dictatingIntoNote()) return DictationStatus::none;
  return s_.dictation->isRecording() ? DictationStatus::listening : DictationStatus::writing;
}

bool NoteEditorModel::dictateShowsStop() const {
  return s_.dictation && s_.dictation->isRecording() && s_.dictation->dictatingIntoNote();
}

bool NoteEditorModel::dictateEnabled() const {
  if (!s_.dictation || !s_.dictation->speechModelReady()) return false;
  if (s_.dictation->isProcessing()) return false;
  if (s_.dictation->isRecording()) return s_.dictation->dictatingIntoNote();
  return true;
}

// ---- Share ----

bool NoteEditorModel::shareIsMenu() const { return showsSummaryCard(); }

std::string NoteEditorModel::shareText(std::optional<NoteSharePart> part) const {
  if (!part) return text();
  const Note* note = stored();
  if (!note) return {};
  return note->shareText(*part);
}

}  // namespace talvenor
