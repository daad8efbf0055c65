#pragma once
// The sheet that edits one coding project's own dictionary and snippets, in
// the lists and editors of the main dictionary and snippets pages. It works
// on copies; "Save" writes both lists to the project store.
#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>

#include "ui/coding/coding_model.h"

class QPushButton;
class QTableView;

namespace talvenor {

class ListFooter;
class ListTableModel;
class ProjectListSection;
class SnippetEditor;
class TermEditor;

class ProjectSheet final : public QDialog {
 public:
  ProjectSheet(ProjectStore& store, const CodingProject& project, QWidget* parent = nullptr);
  ~ProjectSheet() override;

  ProjectSheetModel& model() { return model_; }
  QTableView* dictionaryView() const { return dictionary_.view; }
  QTableView* snippetView() const { return snippets_.view; }
  ListFooter* dictionaryFooter() const { return dictionary_.footer; }
  ListFooter* snippetFooter() const { return snippets_.footer; }
  QPushButton* saveButton() const { return save_; }
  // The editor open over the sheet, if any.
  TermEditor* termEditor() const;
  SnippetEditor* snippetEditor() const;

  // Opens the editor for a new item, or for the item in that row of the list.
  void addTerm();
  void editTerm(int row);
  void addSnippet();
  void editSnippet(int row);

 private:
  struct List {
    std::unique_ptr<ProjectListSection> section;
    ListTableModel* model = nullptr;
    QTableView* view = nullptr;
    ListFooter* footer = nullptr;
  };
  void buildList(List& list, const char* title, const char* keyTitle, const char* detailTitle, int detailLines,
                 std::function<void()> add, std::function<void(int)> edit);
  template <class Editor>
  void openEditor(QPointer<Editor>& slot, Editor* editor);

  ProjectSheetModel model_;
  List dictionary_;
  List snippets_;
  QPointer<TermEditor> termEditor_;
  QPointer<SnippetEditor> snippetEditor_;
  QPushButton* save_;
};

}  // namespace talvenor
