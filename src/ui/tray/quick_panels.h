#pragma once
// The two quick panels, opened from anywhere by a global shortcut or the tray
// menu: the quick history, which puts a past dictation into the application
// the user works in, and quick add, which adds a term to the dictionary.
// One controller owns the one panel that may be open.
#include <QAbstractListModel>
#include <QIcon>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "core/base/clock.h"
#include "core/base/main_queue.h"
#include "state/app_state.h"
#include "platform/frontmost/window_focus.h"
#include "records/history_store.h"
#include "ui/tray/quick_panel_models.h"

class QLabel;
class QStackedWidget;

namespace talvenor {

// The panel window: frameless, above other windows, Escape closes it.
class QuickPanelWindow final : public QWidget {
 public:
  explicit QuickPanelWindow(QSize size);
  std::function<void()> onCancel;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

class QuickHistoryListModel final : public QAbstractListModel {
 public:
  enum Role { SecondLineRole = Qt::UserRole + 1, AppIdRole };
  QuickHistoryListModel(QuickHistoryModel& model, std::function<std::string(TimePoint)> relativeDate)
      : model_(model), relativeDate_(std::move(relativeDate)) {}
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  void refresh() { beginResetModel(), endResetModel(); }

 private:
  QuickHistoryModel& model_;
  std::function<std::string(TimePoint)> relativeDate_;
};

class QuickHistoryView final : public QWidget {
 public:
  struct Actions {
    std::function<void(std::optional<std::string>)> insert;  // none closes only
    std::function<void(const std::string&)> copy;
    std::function<QIcon(const std::optional<std::string>& appId)> appIcon;
    std::function<std::string(TimePoint)> relativeDate;
  };
  QuickHistoryView(const std::vector<HistoryItem>& visible, Actions actions, QWidget* parent = nullptr);

  void historyChanged(const std::vector<HistoryItem>& visible);
  QuickHistoryModel& model() { return model_; }
  QLineEdit& search() { return *search_; }
  QListView& list() { return *list_; }
  QLabel& emptyLabel() { return *empty_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void refresh();
  void showSelection();

  QuickHistoryModel model_;
  Actions actions_;
  QuickHistoryListModel listModel_;
  QLineEdit* search_ = nullptr;
  QListView* list_ = nullptr;
  QWidget* emptyState_ = nullptr;
  QLabel* empty_ = nullptr;
  QStackedWidget* middle_ = nullptr;
};

class QuickAddView final : public QWidget {
 public:
  QuickAddView(const std::string& selection, std::function<void(std::optional<DictionaryEntry>)> done,
               QWidget* parent = nullptr);

  QLineEdit& termField() { return *term_; }
  QLineEdit& misheardField() { return *misheard_; }
  QPushButton& addButton() { return *add_; }
  QPushButton& cancelButton() { return *cancel_; }
  void add();

 private:
  QuickAddModel model_;
  std::function<void(std::optional<DictionaryEntry>)> done_;
  QLineEdit* term_ = nullptr;
  QLineEdit* misheard_ = nullptr;
  QPushButton* add_ = nullptr;
  QPushButton* cancel_ = nullptr;
};

// Where a panel of this size goes on a screen's available area: centred
// horizontally, its centre at 62 % of the height above the bottom edge.
QPoint quickPanelPosition(const QRect& availableArea, QSize size);

class QuickPanels final : public QObject {
 public:
  struct Hooks {
    // Puts a text on the clipboard as plain text only.
    std::function<void(const std::string&)> copyText;
    std::function<QIcon(const std::optional<std::string>& appId)> appIcon;
    std::function<std::string(TimePoint)> relativeDate;
  };
  static constexpr double kInsertDelay = 0.08;

  QuickPanels(AppState& state, HistoryStore* history, MainQueue& queue, WindowFocus& focus, Hooks hooks);
  ~QuickPanels() override;

  // Closes the open panel of either kind, else opens the quick history.
  void toggleHistory();
  void showHistory(int width = 580, int height = 440);
  void showQuickAdd(const std::string& selection, int width = 420, int height = 230);
  // Closes the panel and gives the focus back to the window that had it.
  void close();

  QuickPanelWindow* panel() const { return panel_; }
  QuickHistoryView* historyView() const { return historyView_; }
  QuickAddView* quickAddView() const { return addView_; }

 private:
  void open(QuickPanelWindow* window, QWidget* view);
  void dismiss(bool giveFocusBack);
  void insert(std::optional<std::string> text);
  void copy(const std::string& text);
  void added(std::optional<DictionaryEntry> entry);

  AppState& state_;
  HistoryStore* history_;
  MainQueue& queue_;
  WindowFocus& focus_;
  Hooks hooks_;
  QPointer<QuickPanelWindow> panel_;
  QuickHistoryView* historyView_ = nullptr;
  QuickAddView* addView_ = nullptr;
  // The window that had the focus before the first of our panels opened.
  std::optional<std::uint64_t> previousFocus_;
  int historyObserver_ = 0;
  TaskHandle pendingInsert_;
  std::shared_ptr<char> life_ = std::make_shared<char>();
};

}  // namespace talvenor
