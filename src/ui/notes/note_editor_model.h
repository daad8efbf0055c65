#pragma once
// The note editor without its widgets: the text with its delayed save, the
// changes that come from outside, dictation into the note and its summary.
// Main thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/clock.h"
#include "core/base/main_queue.h"
#include "core/types/uuid.h"
#include "records/note_store.h"

namespace talvenor {

// What the editor needs of the dictation core (the program's AppState).
class NoteDictation {
 public:
  virtual ~NoteDictation() = default;
  virtual bool isRecording() const = 0;  // any recording mode, paused included
  virtual bool isProcessing() const = 0;
  virtual bool speechModelReady() const = 0;
  virtual bool dictatingIntoNote() const = 0;
  // Where the text of the next note dictation goes; the handler answers
  // false when the note is gone and the text was not taken.
  virtual void setNoteTextHandler(std::function<bool(const std::string&)> handler) = 0;
  virtual void toggleNoteDictation() = 0;
  // `changed` runs after any of the values above changed.
  virtual int observe(std::function<void()> changed) = 0;
  virtual void unobserve(int id) = 0;
};

// Writes summaries of notes with the clean-up model the user chose.
class NoteSummarizer {
 public:
  virtual ~NoteSummarizer() = default;
  // Why no summary can be made now; none when one can.
  virtual std::optional<std::string> unavailableReason() const = 0;
  // What the panel names while it waits ("Summarizing with %@ …").
  virtual std::string modelName() const = 0;
  struct Outcome {
    std::optional<std::string> summary;
    std::string error;  // the user's sentence when there is no summary
  };
  // `done` runs on the main thread, also when the request failed.
  virtual void summarize(const std::string& text, std::function<void(Outcome)> done) = 0;
};

class NoteEditorModel {
 public:
  static constexpr Seconds kSaveDelay{0.8};
  static constexpr double kStaleAfterSeconds = 1.0;

  struct Services {
    NoteStore& notes;
    MainQueue& queue;
    const WallClock& wallClock;
    NoteDictation* dictation = nullptr;
    NoteSummarizer* summarizer = nullptr;
    // True while the medical package is on.
    std::function<bool()> medicalOn;
  };

  NoteEditorModel(Services services, Uuid noteID);
  // Hands over as the editor disappears.
  ~NoteEditorModel();
  NoteEditorModel(const NoteEditorModel&) = delete;
  NoteEditorModel& operator=(const NoteEditorModel&) = delete;

  // After any change the view shows.
  std::function<void()> onChange;
  // After the text changed other than by typing (dictation, outside change).
  std::function<void()> onTextReplaced;

  const Uuid& noteID() const { return noteID_; }
  void load();
  bool loaded() const { return loaded_; }
  const std::string& text() const;
  const std::string& savedText() const { return savedText_; }
  // Typing.
  void setText(std::string text);
  // Where typed text is read from when it is needed (the editor widget):
  // `read` gives the whole text, `blank` whether it holds only white space.
  // Each keystroke then only calls textEdited, and the text is copied once
  // for a save rather than once per keystroke.
  void setTextSource(std::function<std::string()> read, std::function<bool()> blank);
  void textEdited();
  void saveNow();
  void handOver();
  bool isTextBlank() const;

  // Said once the note changed elsewhere while the user typed and the other
  // version was set beside as a note of its own.
  const std::optional<std::string>& keptBesideNotice() const { return keptBeside_; }

  // The stored note (its summary, dates); none once it is gone.
  std::optional<Note> storedNote() const;
  // The same, not copied; valid until the store's next change.
  const Note* stored() const { return s_.notes.find(noteID_); }

  // ---- Summary ----
  std::optional<std::string> summaryBlockedReason() const;
  void summarize();
  bool summarizing() const { return summarizing_; }
  const std::optional<std::string>& summaryError() const { return summaryError_; }
  bool summaryErrorIsInfo() const { return summaryError_ && summaryBlockedReason().has_value(); }
  bool summaryExpanded() const { return summaryExpanded_; }
  void toggleSummaryExpanded();
  bool showsSummaryPanel() const;
  bool showsSummaryCard() const;
  bool summaryIsStale() const;
  std::string summarizeTitle() const;  // "Summarize" or "Summarize again"
  bool summarizeEnabled() const;
  std::string summarizingText() const;

  // ---- Dictation ----
  void toggleDictation();
  // False when the note is gone.
  bool appendDictated(const std::string& dictated);
  enum class DictationStatus { none, listening, writing };
  DictationStatus dictationStatus() const;
  bool dictateShowsStop() const;
  bool dictateEnabled() const;
  const std::optional<TimePoint>& dictationStarted() const { return dictationStarted_; }

  // ---- Share ----
  // A menu of three when the stored summary is not empty, else one item.
  bool shareIsMenu() const;
  std::string shareText(std::optional<NoteSharePart> part) const;
  bool singleShareEnabled() const { return !isTextBlank(); }

  // The text with the dictated text at its end: one blank between them
  // unless the text is empty or ends in white space.
  static std::string appending(std::string_view text, std::string_view dictated);
  // The receiver that stays for a note whose editor has gone.
  static std::function<bool(const std::string&)> appendToStoredNote(NoteStore& notes, Uuid id);

 private:
  void scheduleSave();
  // Takes the typed text from the source when it has changed since.
  void pull() const;
  void storeChanged();
  void storedTextChanged(const std::string& stored);
  void changed();

  Services s_;
  Uuid noteID_;
  mutable std::string text_;
  mutable bool edited_ = false;  // text_ is behind the source
  std::function<std::string()> readSource_;
  std::function<bool()> blankSource_;
  std::string savedText_;
  bool loaded_ = false;
  bool handedOver_ = false;
  TaskHandle saveTask_;
  bool summarizing_ = false;
  std::optional<std::string> summaryError_;
  std::optional<std::string> unavailable_;
  bool summaryExpanded_ = true;
  std::optional<TimePoint> dictationStarted_;
  std::optional<std::string> keptBeside_;
  std::uint64_t lastStoredRevision_ = 0;
  int storeObserver_ = 0;
  int dictationObserver_ = 0;
  std::shared_ptr<char> life_ = std::make_shared<char>(0);
};

}  // namespace talvenor
