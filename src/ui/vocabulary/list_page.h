#pragma once
// The frame the dictionary and snippets pages share: the compact header with
// the search field and the import-and-export menu, the table over the
// section's rows (or the empty view), the footer, and the toast.
#include <QAbstractTableModel>
#include <QDialog>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>
#include <memory>
#include <set>
#include <string>

#include "ui/vocabulary/list_blocks.h"
#include "ui/vocabulary/list_sections.h"

class QLineEdit;
class QMenu;
class QStackedWidget;
class QVBoxLayout;

namespace talvenor {

class MainQueue;
class ToastModel;

// Cells keep some room from the page's edge; the selection still spans the row.
class PaddedDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The section's visible rows as a two-column table; only the first column sorts.
class ListTableModel final : public QAbstractTableModel {
 public:
  ListTableModel(ListSection& section, QString keyTitle, QString detailTitle, int detailLines,
                 QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void sort(int column, Qt::SortOrder order) override;
  // Called when the section's rows changed.
  void reload();
  Uuid idOfRow(int row) const;

 private:
  ListSection& section_;
  QString titles_[2];
  int detailLines_;
};

struct ListPageTexts {
  std::string searchPrompt;
  std::string keyTitle;
  std::string detailTitle;
  int detailLines = 1;
  std::string emptySymbol;
  std::string emptyTitle;
  std::string emptyDescription;
  std::string emptyButton;
};

class ListPage : public QWidget {
 public:
  ListPage(MainSection section, const std::string& help, MainQueue* queue, QWidget* parent = nullptr);
  ~ListPage() override;

  CompactHeader* header() const { return header_; }
  QLineEdit* searchField() const { return search_; }
  TransferMenuButton* transferMenu() const { return transfer_; }
  QTableView* table() const { return table_; }
  ListTableModel* tableModel() const { return model_; }
  EmptyListView* emptyView() const { return empty_; }
  ListFooter* footer() const { return footer_; }
  ToastModel* toast() const { return toast_.get(); }
  // The menu the context menu shows for these rows (for tests).
  std::unique_ptr<QMenu> contextMenuFor(const std::set<Uuid>& rows);
  // The rows a context menu opened on `row` is for: the selection when the row is selected.
  std::set<Uuid> menuRows(int row) const;
  // Where alerts go; a modal message box until set.
  void setAlert(ShowAlert alert) { alert_ = std::move(alert); }

 protected:
  // Called by the page once its section exists; `above` (may be null) goes under the header.
  void build(ListSection& section, const ListPageTexts& texts, QWidget* above);
  // Called first by the page's destructor: the section goes before the widgets.
  void detach();
  virtual void addItem() = 0;
  virtual void editFirst(const std::set<Uuid>& ids) = 0;
  virtual void fillContextMenu(QMenu& menu, const std::set<Uuid>& rows) = 0;
  virtual void startImport() = 0;
  virtual void exportAs(TransferFormats::FileFormat format) = 0;
  // Opens the sheet `make` builds while `wanted`, closes it when not;
  // `closed` runs however the sheet goes.
  template <class Sheet, class Make, class Closed>
  void syncSheet(QPointer<Sheet>& sheet, bool wanted, Make make, Closed closed) {
    if (wanted && !sheet) {
      sheet = make();
      sheet->setAttribute(Qt::WA_DeleteOnClose);
      connect(sheet.data(), &QDialog::finished, this, closed);
      sheet->open();
    } else if (!wanted && sheet) {
      sheet->close();
    }
  }
  // Forwards to the current alert, so that the section can be made first.
  ShowAlert alert();

 private:
  void rowsChanged();
  void selectionChanged();
  void pushSelection();

  ListSection* section_ = nullptr;
  ListPageTexts texts_;
  QVBoxLayout* column_;
  CompactHeader* header_;
  QLineEdit* search_;
  TransferMenuButton* transfer_;
  QStackedWidget* stack_;
  QTableView* table_;
  ListTableModel* model_ = nullptr;
  EmptyListView* empty_;
  ListFooter* footer_;
  std::unique_ptr<ToastModel> toast_;
  QWidget* overlay_ = nullptr;
  ShowAlert alert_;
  bool syncing_ = false;
};

}  // namespace talvenor
