#pragma once
// The main window: the sidebar of sections with its search field and the
// feedback button, back and forward in the tool bar, the page of the
// selected section on the right.
#include <QAbstractListModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <functional>
#include <string>
#include <vector>

#include "ui/kit/ui_context.h"
#include "ui/window/main_navigation.h"

class QMenu;
class QSplitter;
class QTimer;

namespace talvenor {

// The rows of the sidebar: the listed sections, a gap between groups.
class SidebarModel final : public QAbstractListModel {
 public:
  static constexpr int kSectionRole = Qt::UserRole + 1;  // the section's index, or -1 for a gap
  explicit SidebarModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}
  void setGroups(const std::vector<SidebarGroup>& groups);
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // The row of a section; -1 when it is not listed.
  int rowOf(MainSection section) const;
  // The sections listed, in order.
  std::vector<MainSection> sections() const;

 private:
  std::vector<int> rows_;  // section index, or -1 for a gap
};

class MainWindow final : public QMainWindow {
 public:
  MainWindow(MainNavigation& navigation, UiContext& context, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Called when "Send Feedback …" is clicked; the button is disabled while none is set.
  void setFeedbackAction(std::function<void()> action);
  // Where the tray menu opens when the desktop shows no tray: a button at
  // the right end of the tool bar. None hides the button.
  void setProgramMenu(QMenu* menu);
  // Rebuilds the page and the sidebar after a language or appearance change.
  void refresh();
  // The context gained a part: the page shown now takes it up.
  void contextChanged();

  QLineEdit* searchField() const { return search_; }
  QListView* sidebar() const { return list_; }
  SidebarModel* sidebarModel() const { return model_; }
  QToolButton* backButton() const { return back_; }
  QToolButton* forwardButton() const { return forward_; }
  QPushButton* feedbackButton() const { return feedback_; }
  // Shown only while a program menu is set.
  QToolButton* programMenuButton() const { return menuButton_; }
  // The page shown now.
  QWidget* page() const { return page_; }
  const std::string& pageIdentity() const { return pageIdentity_; }

  // Whether the section is offered now.
  bool isVisibleNow(MainSection section) const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void navigationChanged();
  void packagesChanged();
  void refilter();
  void syncSelection();
  void rebuildPageIfNeeded(bool force = false);
  // Hides the page and deletes it once none of its dialogs is in a loop.
  void retirePage(QWidget* page);
  void saveGeometryNow();
  void restoreOrCenter();

  MainNavigation& navigation_;
  UiContext& context_;
  MainNavigation::Visible visible_;
  bool selectionWasVisible_ = true;
  int packsObserver_ = 0;
  int stateObserver_ = -1;
  int storageObserver_ = -1;
  QLabel* settingsNotice_ = nullptr;
  QLabel* storageNotice_ = nullptr;
  bool syncing_ = false;

  QLineEdit* search_;
  QListView* list_;
  SidebarModel* model_;
  QPushButton* feedback_;
  QToolButton* back_;
  QToolButton* forward_;
  QToolButton* menuButton_;
  QAction* menuButtonAction_;
  QPointer<QMenu> programMenu_;
  QSplitter* splitter_;
  QWidget* detail_;
  QPointer<QWidget> page_;
  std::vector<QPointer<QWidget>> retired_;
  QTimer* retiredCheck_ = nullptr;
  std::string pageIdentity_;
  std::function<void()> feedbackAction_;
};

}  // namespace talvenor
