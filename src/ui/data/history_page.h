#pragma once
// The history page: a search field with the filter and export menus, the
// dictations grouped by day on the left, and on the right the selected
// dictation, or a summary of several with their bulk actions.
#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "records/history_export.h"
#include "ui/data/history_model.h"
#include "core/types/settings_types.h"
#include "ui/kit/toast.h"
#include "ui/kit/ui_context.h"
#include "ui/kit/wrapping_text.h"

class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace talvenor {

class EmptyStateView;
class SecrecyNotice;

// One dictation in full: text, actions, the recognised text and its figures.
class HistoryDetailView final : public QScrollArea {
 public:
  struct Actions {
    std::function<void(const std::string&)> copy;
    std::function<void()> remove;
    std::function<void(std::optional<StyleLevel>)> cleanUp;
  };
  HistoryDetailView(const HistoryItem& item, const Calendar& calendar, Actions actions, QWidget* parent = nullptr);

  const Uuid& itemId() const { return item_.id; }
  // The same dictation, changed in the store: redrawn, the open states kept.
  void setItem(const HistoryItem& item);
  void setCleanUpAvailable(bool available);
  bool isWorking() const { return isWorking_; }
  void setWorking(bool working);
  bool showsOriginal() const { return showsOriginal_; }
  void copyFinalText();

  QPushButton* copyButton() const { return copy_; }
  QPushButton* copyOriginalButton() const { return copyOriginal_; }
  QToolButton* moreButton() const { return more_; }
  QMenu* cleanUpMenu() const { return cleanUpMenu_; }
  WrappingText* finalTextLabel() const { return finalText_; }
  QWidget* statistics() const { return statistics_; }

 private:
  void build();

  HistoryItem item_;
  Calendar calendar_;
  Actions actions_;
  bool isWorking_ = false;
  bool showsOriginal_ = false;
  bool cleanUpAvailable_ = false;
  QWidget* content_ = nullptr;
  QPushButton* copy_ = nullptr;
  QPushButton* copyOriginal_ = nullptr;
  QToolButton* more_ = nullptr;
  QMenu* cleanUpMenu_ = nullptr;
  QWidget* progress_ = nullptr;
  WrappingText* finalText_ = nullptr;
  QWidget* statistics_ = nullptr;
};

class HistoryPage final : public QWidget {
 public:
  explicit HistoryPage(UiContext& context, QWidget* parent = nullptr);
  ~HistoryPage() override;

  HistoryPageModel& model() { return *model_; }
  ToastModel& toast() { return toast_; }
  QLineEdit* searchField() const { return search_; }
  QToolButton* filterButton() const { return filter_; }
  QToolButton* exportButton() const { return export_; }
  QListView* list() const { return list_; }
  HistoryListModel* listModel() const { return listModel_; }
  // The detail of the one selected dictation; none otherwise.
  HistoryDetailView* detail() const { return detail_; }
  QWidget* summary() const { return summary_; }
  QWidget* currentContent() const;
  EmptyStateView* disabledView() const { return disabledView_; }
  EmptyStateView* emptyView() const { return emptyView_; }
  EmptyStateView* noResultsView() const { return noResults_; }
  EmptyStateView* noSelectionView() const { return noSelection_; }

  // The export of the selected (else the shown) dictations through the save dialog.
  void exportAs(HistoryExport::Format format);
  // The list's context menu for these rows (tests open it without a mouse).
  QMenu* makeContextMenu(const std::set<Uuid>& ids, QWidget* parent);
  // The rows a click at this row acts on: the selection when the row is in it.
  std::set<Uuid> clickedSet(int row) const;

 private:
  void refresh();
  void reloadList();
  void selectionFromView();
  void selectionToView();
  void updateDetail();
  void updateToolbar();
  QMenu* makeExportMenu(QWidget* parent, std::function<void(HistoryExport::Format)> run);
  void runCleanUp(const HistoryItem& item, std::optional<StyleLevel> level);
  bool cleanUpAvailable() const;

  UiContext& context_;
  ToastModel toast_;
  std::unique_ptr<HistoryPageModel> model_;
  HistoryListModel* listModel_ = nullptr;
  int stateObserver_ = 0;
  bool syncingSelection_ = false;

  QLineEdit* search_ = nullptr;
  QToolButton* filter_ = nullptr;
  QToolButton* export_ = nullptr;
  QStackedWidget* stack_ = nullptr;
  EmptyStateView* disabledView_ = nullptr;
  QWidget* emptyPage_ = nullptr;
  EmptyStateView* emptyView_ = nullptr;
  SecrecyNotice* emptySecrecy_ = nullptr;
  QWidget* listPage_ = nullptr;
  SecrecyNotice* listSecrecy_ = nullptr;
  QStackedWidget* listStack_ = nullptr;
  QListView* list_ = nullptr;
  EmptyStateView* noResults_ = nullptr;
  QVBoxLayout* detailColumn_ = nullptr;
  EmptyStateView* noSelection_ = nullptr;
  HistoryDetailView* detail_ = nullptr;
  QWidget* summary_ = nullptr;
  ToastOverlay* toastOverlay_ = nullptr;
  QTimer* foldTimer_ = nullptr;
};

}  // namespace talvenor
