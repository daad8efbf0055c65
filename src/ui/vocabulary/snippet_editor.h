#pragma once
// The sheet that adds or edits one snippet: the spoken trigger and the text
// inserted for it. SnippetEditorModel holds the rules, SnippetEditor draws
// them. The sheet edits a copy and hands it to `onSave`.
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "core/types/vocabulary.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace talvenor {

class SnippetEditorModel {
 public:
  // `existing` is the stored list, for the note about a trigger that is taken.
  SnippetEditorModel(Snippet snippet, std::vector<Snippet> existing);

  // "Add snippet" for a snippet without a trigger, else "Edit snippet".
  std::string title() const;
  const Snippet& snippet() const { return snippet_; }

  const std::string& trigger() const { return trigger_; }
  const std::string& expansion() const { return expansion_; }
  void setTrigger(std::string trigger) { trigger_ = std::move(trigger); }
  void setExpansion(std::string expansion) { expansion_ = std::move(expansion); }

  // Another snippet has the typed trigger, compared as saving compares
  // (both ends trimmed, case ignored): saving replaces its text.
  bool isDuplicate() const;
  // The text is longer than a snippet may be (kMaximumTextCharacters).
  bool isTooLong() const;
  // Save needs a trigger that is not blank and any text (blanks count), not too long.
  bool canSave() const;
  // Same id, the trimmed trigger, the text as typed.
  Snippet edited() const;

 private:
  Snippet snippet_;
  std::vector<Snippet> existing_;
  std::string trigger_;
  std::string expansion_;
};

class SnippetEditor final : public QDialog {
 public:
  SnippetEditor(Snippet snippet, std::vector<Snippet> existing, std::function<void(Snippet)> onSave,
                QWidget* parent = nullptr);

  const SnippetEditorModel& model() const { return model_; }
  QLabel* titleLabel() const { return title_; }
  QLineEdit* triggerField() const { return trigger_; }
  QPlainTextEdit* textField() const { return text_; }
  QLabel* note() const { return note_; }
  QLabel* lengthNote() const { return lengthNote_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }

 private:
  void refresh();

  SnippetEditorModel model_;
  std::function<void(Snippet)> onSave_;
  QLabel* title_;
  QLineEdit* trigger_;
  QPlainTextEdit* text_;
  QLabel* note_;
  QLabel* lengthNote_;
  QPushButton* save_;
  QPushButton* cancel_;
};

}  // namespace talvenor
