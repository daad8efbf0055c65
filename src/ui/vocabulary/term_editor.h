#pragma once
// The sheet that adds or edits one dictionary entry: its term and the ways
// the recognition mishears it. TermEditorModel holds the rules, TermEditor
// draws them. The sheet edits a copy and hands it to `onSave`; the caller
// decides how it is stored.
#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/types/vocabulary.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace talvenor {

class TermEditorModel {
 public:
  // `existing` is the stored list, for the note about a term that exists already.
  TermEditorModel(DictionaryEntry entry, std::vector<DictionaryEntry> existing);

  // "Add term" for an entry without a term, else "Edit term" (typing does not change it).
  std::string title() const;
  const DictionaryEntry& entry() const { return entry_; }

  const std::string& term() const { return term_; }
  const std::string& aliases() const { return aliases_; }
  void setTerm(std::string term) { term_ = std::move(term); }
  void setAliases(std::string aliases) { aliases_ = std::move(aliases); }

  // The first other entry whose term matches the typed one (ends trimmed,
  // case ignored); saving merges into it.
  std::optional<DictionaryEntry> duplicate() const;
  // The note shown while there is a duplicate; empty otherwise.
  std::string duplicateNote() const;
  // Shown instead while the term or a misrecognition is longer than a term
  // may be; Save is off then. Empty otherwise.
  std::string tooLongNote() const;
  bool canSave() const;
  // The entry Save hands over: same id, the trimmed term, the parsed aliases.
  DictionaryEntry edited() const;

 private:
  DictionaryEntry entry_;
  std::vector<DictionaryEntry> existing_;
  std::string term_;
  std::string aliases_;
};

class TermEditor final : public QDialog {
 public:
  TermEditor(DictionaryEntry entry, std::vector<DictionaryEntry> existing,
             std::function<void(DictionaryEntry)> onSave, QWidget* parent = nullptr);

  const TermEditorModel& model() const { return model_; }
  QLabel* titleLabel() const { return title_; }
  QLineEdit* termField() const { return term_; }
  QLineEdit* aliasesField() const { return aliases_; }
  QLabel* note() const { return note_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  void refresh();

  TermEditorModel model_;
  std::function<void(DictionaryEntry)> onSave_;
  QLabel* title_;
  QLineEdit* term_;
  QLineEdit* aliases_;
  QLabel* note_;
  QPushButton* save_;
  QPushButton* cancel_;
};

}  // namespace talvenor
