#pragma once
// The page of the section "coding": the coding projects, the terminal and
// English-prompt switches and the spoken casing examples.
#include <QAbstractListModel>
#include <QPointer>
#include <vector>

#include "packs/project_store.h"
#include "ui/kit/settings_page.h"
#include "ui/coding/project_sheet.h"
#include "ui/kit/ui_context.h"

class QLabel;
class QMenu;
class QListView;
class QPushButton;

namespace talvenor {

// The project list: name, the path with "~" for the home folder, and the
// number of terms or a note while the project is being read.
class ProjectListModel final : public QAbstractListModel {
 public:
  enum Role { pathRole = Qt::UserRole + 1, detailRole, idRole };
  ProjectListModel(ProjectStore& store, std::string home, QObject* parent = nullptr);
  ~ProjectListModel() override;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  const CodingProject& project(int row) const { return projects_[static_cast<std::size_t>(row)]; }

 private:
  void reload();
  ProjectStore& store_;
  std::string home_;
  std::vector<CodingProject> projects_;
  int observer_ = 0;
};

class CodingPage final : public SettingsPage {
 public:
  explicit CodingPage(UiContext& context, QWidget* parent = nullptr);

  QListView* projectList() const { return list_; }
  // Where that row's "Edit …" sits, in the list's viewport.
  QRect editButtonRect(int row) const;
  // Opens the sheet of the project in that row.
  ProjectSheet* editProject(int row);
  // The row that shows the project with this id now; -1 when it is gone.
  int rowOfProject(const std::string& id) const;
  ProjectSheet* sheet() const { return sheet_; }
  // The context menu of the project in that row, its entries wired.
  QMenu* projectMenu(int row);
  void addFolder();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Makes the list exactly as high as its rows (eight at most), once they are known and
  // again when its font is settled.
  void fitList();

  UiContext& context_;
  ProjectListModel* model_ = nullptr;
  QListView* list_ = nullptr;
  QLabel* empty_ = nullptr;
  QWidget* emptyRow_ = nullptr;
  QWidget* listRow_ = nullptr;
  QPointer<ProjectSheet> sheet_;
};

}  // namespace talvenor
