#include "ui/vocabulary/list_page.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <algorithm>

#include "core/base/localization.h"
#include "ui/kit/colors.h"
#include "ui/kit/symbols.h"
#include "ui/kit/toast.h"

namespace talvenor {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The first `lines` lines of a text, with "…" when more follow.
QString firstLines(const std::string& text, int lines) {
  QStringList all = qs(text).split('\n');
  if (all.size() <= lines) return all.join('\n');
  all = all.mid(0, lines);
  all.back() += QStringLiteral(" …");
  return all.join('\n');
}

// The table: Delete removes the selection, a right click opens the page's menu.
class ListTable final : public QTableView {
 public:
  using QTableView::QTableView;
  std::function<void()> onDelete;
  std::function<void(int row, QPoint global)> onMenu;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if ((event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) && onDelete) {
      onDelete();
      return;
    }
    QTableView::keyPressEvent(event);
  }
  void contextMenuEvent(QContextMenuEvent* event) override {
    const QModelIndex index = indexAt(viewport()->mapFromGlobal(event->globalPos()));
    if (onMenu) onMenu(index.isValid() ? index.row() : -1, event->globalPos());
  }
};

}  // namespace

void PaddedDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem full(option);
  initStyleOption(&full, index);
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &full, painter, widget);
  QStyleOptionViewItem inner(option);
  inner.rect.adjust(12, 0, -4, 0);
  QStyledItemDelegate::paint(painter, inner, index);
}

// ---- ListTableModel ------------------------------------------------------------

ListTableModel::ListTableModel(ListSection& section, QString keyTitle, QString detailTitle, int detailLines,
                               QObject* parent)
    : QAbstractTableModel(parent), section_(section), titles_{keyTitle, detailTitle}, detailLines_(detailLines) {}

int ListTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(section_.visibleRows().size());
}

int ListTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant ListTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const std::size_t stored = section_.visibleRows()[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
      return index.column() == 0 ? qs(section_.keyText(stored)) : firstLines(section_.detailText(stored), detailLines_);
    case Qt::ToolTipRole:
      return index.column() == 1 ? qs(section_.detailText(stored)) : QVariant();
    case Qt::FontRole:
      if (index.column() == 0) {
        QFont font = QApplication::font();
        font.setWeight(QFont::DemiBold);
        return font;
      }
      return {};
    case Qt::ForegroundRole:
      if (index.column() == 1) return secondaryTextColor(QApplication::palette());
      return {};
    case Qt::TextAlignmentRole: return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
    default: return {};
  }
}

QVariant ListTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < 2) return titles_[section];
  return {};
}

void ListTableModel::sort(int column, Qt::SortOrder order) {
  if (column == 0) section_.setAscending(order == Qt::AscendingOrder);
}

void ListTableModel::reload() {
  beginResetModel();
  endResetModel();
}

Uuid ListTableModel::idOfRow(int row) const {
  return section_.idAt(section_.visibleRows()[static_cast<std::size_t>(row)]);
}

// ---- ListPage -----------------------------------------------------------------------

ListPage::ListPage(MainSection section, const std::string& help, MainQueue* queue, QWidget* parent)
    : QWidget(parent) {
  if (queue) toast_ = std::make_unique<ToastModel>(*queue);
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(0);
  header_ = new CompactHeader(section, help, this);
  search_ = new QLineEdit(this);
  search_->setClearButtonEnabled(true);
  search_->addAction(symbolIcon("magnifyingglass", secondaryTextColor(palette())), QLineEdit::LeadingPosition);
  transfer_ = new TransferMenuButton(this);
  header_->addTrailing(search_);
  header_->addTrailing(transfer_);
  column_->addWidget(header_);
  stack_ = new QStackedWidget(this);
  auto* table = new ListTable(stack_);
  table_ = table;
  empty_ = new EmptyListView(stack_);
  stack_->addWidget(table_);
  stack_->addWidget(empty_);
  stack_->setMinimumHeight(120);
  footer_ = new ListFooter(this);
  if (toast_) overlay_ = new ToastOverlay(this, *toast_);
}

ListPage::~ListPage() {
  // The overlay lets go of its model when it goes, so it goes first.
  delete overlay_;
}

void ListPage::detach() {
  if (!section_) return;
  section_->onRowsChanged = nullptr;
  section_->onSelectionChanged = nullptr;
  section_->onToast = nullptr;
  table_->selectionModel()->disconnect(this);
  search_->disconnect(this);
  // The table asks its model while it is torn down; the model reads the section.
  table_->setModel(nullptr);
  delete model_;
  model_ = nullptr;
  section_ = nullptr;
}

ShowAlert ListPage::alert() {
  return [this](const std::string& title, const std::string& message) {
    if (alert_) return alert_(title, message);
    messageBoxAlert(this)(title, message);
  };
}

void ListPage::build(ListSection& section, const ListPageTexts& texts, QWidget* above) {
  section_ = &section;
  texts_ = texts;
  search_->setPlaceholderText(qs(texts.searchPrompt));
  // Wide enough for the prompt beside the magnifier and the clear button.
  search_->setMinimumWidth(search_->fontMetrics().horizontalAdvance(search_->placeholderText()) + 64);
  search_->setMaximumWidth(std::max(search_->minimumWidth(), 240));
  search_->setAccessibleName(qs(texts.searchPrompt));
  if (above) {
    auto* holder = new QWidget(this);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(20, 0, 20, 10);
    layout->addWidget(above);
    column_->addWidget(holder);
  }
  column_->addWidget(stack_, 1);
  column_->addWidget(footer_);

  model_ = new ListTableModel(section, qs(texts.keyTitle), qs(texts.detailTitle), texts.detailLines, this);
  table_->setModel(model_);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setShowGrid(false);
  table_->setAlternatingRowColors(true);
  table_->setWordWrap(texts.detailLines > 1);
  table_->setFrameShape(QFrame::NoFrame);
  // Cells and titles keep some room from the page's edge.
  table_->setItemDelegate(new PaddedDelegate(table_));
  table_->horizontalHeader()->setStyleSheet("QHeaderView::section { padding-left: 12px; }");
  table_->verticalHeader()->hide();
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  table_->verticalHeader()->setDefaultSectionSize(fontMetrics().lineSpacing() * texts.detailLines + 10);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  table_->setColumnWidth(0, texts.detailLines > 1 ? 170 : 200);
  table_->setSortingEnabled(true);
  table_->sortByColumn(0, Qt::AscendingOrder);
  table_->setAccessibleName(qs(texts.keyTitle));
  // Only the first column sorts: a click on the second puts the arrow back.
  connect(table_->horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, [this](int column, Qt::SortOrder) {
    if (column != 0)
      table_->horizontalHeader()->setSortIndicator(0, section_->ascending() ? Qt::AscendingOrder : Qt::DescendingOrder);
  });
  auto* table = static_cast<ListTable*>(table_);
  table->onDelete = [this] { section_->remove(section_->selection()); };
  table->onMenu = [this](int row, QPoint global) {
    // Owned by the page from here on, so that it goes with a page replaced while it is open.
    QMenu* menu = contextMenuFor(menuRows(row)).release();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(global);
  };
  connect(table_, &QTableView::doubleClicked, this,
          [this](const QModelIndex& index) { editFirst({model_->idOfRow(index.row())}); });
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { pushSelection(); });

  empty_->onButton = [this] { addItem(); };
  footer_->onAdd = [this] { addItem(); };
  transfer_->onImport = [this] { startImport(); };
  transfer_->onExport = [this](TransferFormats::FileFormat format) { exportAs(format); };
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { section_->setSearch(text.toStdString()); });

  section.onRowsChanged = [this] { rowsChanged(); };
  section.onSelectionChanged = [this] { selectionChanged(); };
  section.onToast = [this](const std::string& message) {
    if (toast_) toast_->show(message);
  };
  rowsChanged();
}

std::set<Uuid> ListPage::menuRows(int row) const {
  if (row < 0 || row >= model_->rowCount()) return {};
  const Uuid id = model_->idOfRow(row);
  if (section_->selection().count(id)) return section_->selection();
  return {id};
}

std::unique_ptr<QMenu> ListPage::contextMenuFor(const std::set<Uuid>& rows) {
  auto menu = std::make_unique<QMenu>(this);
  fillContextMenu(*menu, rows);
  QAction* remove = menu->addAction(qs(localized("Delete")));
  connect(remove, &QAction::triggered, this, [this, rows] { section_->remove(rows); });
  return menu;
}

void ListPage::rowsChanged() {
  model_->reload();
  selectionChanged();
  switch (section_->emptyState()) {
    case ListSection::Empty::none: stack_->setCurrentWidget(table_); break;
    case ListSection::Empty::noItems:
      empty_->show(texts_.emptySymbol, texts_.emptyTitle, texts_.emptyDescription, texts_.emptyButton);
      stack_->setCurrentWidget(empty_);
      break;
    case ListSection::Empty::noResults:
      empty_->show("magnifyingglass", localizedFormat("No Results for “%@”", {section_->search()}),
                   localized("Check the spelling or try a new search."));
      stack_->setCurrentWidget(empty_);
      break;
  }
  footer_->setCount(static_cast<long long>(section_->storedCount()), section_->countLabel());
  transfer_->setExportEnabled(section_->canExport());
}

void ListPage::selectionChanged() {
  if (syncing_) return;
  syncing_ = true;
  QItemSelection wanted;
  for (int row = 0; row < model_->rowCount(); ++row)
    if (section_->selection().count(model_->idOfRow(row)))
      wanted.select(model_->index(row, 0), model_->index(row, 1));
  table_->selectionModel()->select(wanted, QItemSelectionModel::ClearAndSelect);
  syncing_ = false;
  if (section_->selection().empty()) {
    footer_->setOnRemove(nullptr);
  } else {
    footer_->setOnRemove([this] { section_->remove(section_->selection()); });
  }
}

void ListPage::pushSelection() {
  if (syncing_ || !section_) return;
  std::set<Uuid> ids;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) ids.insert(model_->idOfRow(index.row()));
  syncing_ = true;
  section_->setSelection(std::move(ids));
  syncing_ = false;
  footer_->setOnRemove(section_->selection().empty() ? std::function<void()>()
                                                     : [this] { section_->remove(section_->selection()); });
}

}  // namespace talvenor
