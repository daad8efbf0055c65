#pragma once
// The notes page: the day-grouped list with its search beside the editor of
// the selected note. A thin view over NotesModel and NoteEditorModel.
#include <QAbstractListModel>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "ui/kit/toast.h"
#include "ui/kit/ui_context.h"
#include "ui/notes/note_editor_model.h"
#include "ui/notes/notes_model.h"

class QLabel;
class QLineEdit;
class QListView;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QTimer;
class QScrollArea;

namespace talvenor {

// The rows of the list: a header per day, then that day's notes.
class NotesListModel final : public QAbstractListModel {
 public:
  enum Role { kindRole = Qt::UserRole + 1, idRole, previewRole, timeRole, summaryRole, placeholderRole };
  enum class Kind { day, note };

  explicit NotesListModel(NotesModel& model, QObject* parent = nullptr);
  // Brings the rows up to date, changing only the rows that differ: a saved
  // note redraws its own row rather than the whole list.
  void reload();
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  int rowOf(const Uuid& id) const;

 private:
  struct Row {
    Kind kind;
    QString title;
    QString preview;
    QString time;
    bool summary = false;
    bool placeholder = false;
    Uuid id;
  };
  // What a note's row shows, kept while the note stays as it was, so that a
  // keystroke in the search only filters.
  struct Cached {
    std::uint64_t revision = 0;
    Row row;
  };
  const Row& rowFor(const Note& note);
  static bool sameRow(const Row& a, const Row& b);

  NotesModel& model_;
  std::vector<Row> rows_;
  std::unordered_map<Uuid, Cached> cache_;
};

class NoteEditorView final : public QWidget {
 public:
  NoteEditorView(NoteEditorModel::Services services, Uuid id, QWidget* parent = nullptr);
  ~NoteEditorView() override;
  NoteEditorModel& model() { return *model_; }
  QPlainTextEdit* editor() const { return editor_; }
  QPushButton* summarizeButton() const { return summarize_; }
  QPushButton* dictateButton() const { return dictate_; }
  QLabel* summaryText() const { return summaryText_; }
  QLabel* staleNotice() const { return stale_; }
  QLabel* messageLabel() const { return message_; }
  QLabel* statusLabel() const { return statusText_; }
  QPushButton* summaryHeader() const { return cardHeader_; }
  // After each redraw (the page follows the share control).
  std::function<void()> afterChange;

 private:
  void refresh();
  void setEditorText();

  std::unique_ptr<NoteEditorModel> model_;
  QScrollArea* panel_;
  QWidget* card_;
  QPushButton* cardHeader_;
  QLabel* chevron_;
  QLabel* summaryText_;
  QWidget* staleRow_;
  QLabel* stale_;
  QWidget* summarizingRow_;
  QLabel* summarizingText_;
  QWidget* messageRow_;
  QWidget* keptBesideRow_;
  QLabel* keptBeside_;
  QLabel* messageIcon_;
  QLabel* message_;
  QPlainTextEdit* editor_;
  QPushButton* summarize_;
  QWidget* status_;
  QLabel* dot_;
  QLabel* elapsed_;
  QLabel* statusText_;
  QPushButton* dictate_;
  QTimer* ticker_;
  bool updatingEditor_ = false;
};

class NotesPage final : public QWidget {
 public:
  // `dictation` and `summarizer` replace the program's (tests); otherwise
  // they are made from the context's state.
  explicit NotesPage(UiContext& context, NoteDictation* dictation = nullptr, NoteSummarizer* summarizer = nullptr,
                     QWidget* parent = nullptr);
  ~NotesPage() override;

  NotesModel& model() { return *model_; }
  QLineEdit* searchField() const { return search_; }
  QListView* list() const { return list_; }
  NotesListModel* listModel() const { return listModel_; }
  QPushButton* newNoteButton() const { return newNote_; }
  QToolButton* shareButton() const { return share_; }
  // The open editor; none while no note is selected.
  NoteEditorView* editorView() const { return editor_; }
  ToastModel& toast() { return toast_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void syncEditor();
  void syncShare();
  void share(std::optional<NoteSharePart> part);
  void deleteSelected();

  UiContext& context_;
  std::unique_ptr<NoteDictation> ownDictation_;
  std::unique_ptr<NoteSummarizer> ownSummarizer_;
  NoteDictation* dictation_;
  NoteSummarizer* summarizer_;
  ToastModel toast_;
  ToastOverlay* toastOverlay_ = nullptr;
  std::unique_ptr<NotesModel> model_;
  QLineEdit* search_;
  QPushButton* newNote_;
  QToolButton* share_;
  QStackedWidget* stack_;
  QLabel* secrecy_;
  QListView* list_;
  NotesListModel* listModel_;
  QStackedWidget* detail_;
  NoteEditorView* editor_ = nullptr;
  bool appeared_ = false;
  bool syncingSelection_ = false;
};

}  // namespace talvenor
