#pragma once
// The sheet that edits one coding project's own dictionary and snippets.
// It works on copies; "Save" writes both lists to the project store.
#include <QDialog>

#include "ui/coding/coding_model.h"

class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTableView;

namespace talvenor {

class ProjectSheet final : public QDialog {
 public:
  ProjectSheet(ProjectStore& store, const CodingProject& project, QWidget* parent = nullptr);

  ProjectSheetModel& model() { return model_; }
  QLineEdit* termField() const { return term_; }
  QLineEdit* aliasesField() const { return aliases_; }
  QLineEdit* triggerField() const { return trigger_; }
  QLineEdit* textField() const { return text_; }
  QPushButton* addTermButton() const { return addTerm_; }
  QPushButton* addSnippetButton() const { return addSnippet_; }
  QPushButton* saveButton() const { return save_; }
  QTableView* dictionaryView() const { return dictionaryView_; }
  QTableView* snippetView() const { return snippetView_; }

 private:
  void refill();

  ProjectSheetModel model_;
  QStandardItemModel* dictionaryItems_;
  QStandardItemModel* snippetItems_;
  QTableView* dictionaryView_;
  QTableView* snippetView_;
  QLineEdit* term_;
  QLineEdit* aliases_;
  QLineEdit* trigger_;
  QLineEdit* text_;
  QPushButton* addTerm_;
  QPushButton* addSnippet_;
  QPushButton* save_;
};

}  // namespace talvenor
