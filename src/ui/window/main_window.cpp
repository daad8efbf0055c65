#include "ui/window/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFrame>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolBar>
#include <QLabel>
#include <QVBoxLayout>

#include "core/base/localization.h"
#include "core/base/settings_file.h"
#include "state/app_state.h"
#include "ui/kit/qt_file_dialogs.h"
#include "packs/pack_manager.h"
#include "ui/kit/colors.h"
#include "ui/kit/settings_icon.h"
#include "ui/kit/settings_page.h"
#include "ui/kit/sidebar_rows.h"
#include "ui/kit/symbols.h"
#include "ui/window/page_table.h"

namespace talvenor {
namespace {

constexpr const char* kGeometryKey = "TalvenorMain";
constexpr int kGapHeight = 8;
constexpr int kRowHeight = 26;
constexpr int kTileSize = 20;

QString qs(const std::string& s) { return QString::fromStdString(s); }

MainSection sectionAt(int index) { return allMainSections()[static_cast<size_t>(index)]; }

// A sidebar row: the section's tile and title, a rounded highlight when selected.
class SidebarDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const bool gap = index.data(SidebarModel::kSectionRole).toInt() < 0;
    return QSize(option.rect.width(), gap ? kGapHeight : kRowHeight);
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const int sectionIndex = index.data(SidebarModel::kSectionRole).toInt();
    if (sectionIndex < 0) return;
    const MainSection section = sectionAt(sectionIndex);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF row = QRectF(option.rect).adjusted(6, 1, -6, -1);
    const bool selected = option.state & QStyle::State_Selected;
    const bool active = option.state & QStyle::State_Active;
    paintSidebarRowBackground(*painter, option, row);
    const QRectF tile(row.left() + 6, row.center().y() - kTileSize / 2.0, kTileSize, kTileSize);
    paintSettingsIcon(*painter, tile, sectionSymbol(section), tintColor(sectionTint(section), isDarkPalette(option.palette)));
    const QRectF textRect(tile.right() + 8, row.top(), row.right() - tile.right() - 14, row.height());
    painter->setPen(selected && active ? option.palette.color(QPalette::HighlightedText)
                             : option.palette.color(QPalette::WindowText));
    painter->setFont(option.font);
    painter->drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
                      option.fontMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight,
                                                    static_cast<int>(textRect.width())));
    paintSidebarFocusRing(*painter, option, row);
    painter->restore();
  }
};

// A hairline between the columns instead of the style's grip. Painted here,
// not by a style sheet: a sheet on the splitter is applied anew to every
// widget of each page put under it, the larger part of opening a page.
class HairlineSplitter final : public QSplitter {
 public:
  using QSplitter::QSplitter;

 protected:
  QSplitterHandle* createHandle() override { return new Handle(orientation(), this); }

 private:
  class Handle final : public QSplitterHandle {
   public:
    using QSplitterHandle::QSplitterHandle;

   protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), separatorColor(palette())); }
  };
};

}  // namespace

void SidebarModel::setGroups(const std::vector<SidebarGroup>& groups) {
  std::vector<int> rows;
  for (const auto& group : groups) {
    if (!rows.empty()) rows.push_back(-1);
    for (MainSection s : group.sections) rows.push_back(static_cast<int>(s));
  }
  if (rows == rows_) return;
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int SidebarModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SidebarModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const int entry = rows_[static_cast<size_t>(index.row())];
  if (role == kSectionRole) return entry;
  if (entry < 0) return {};
  const MainSection section = sectionAt(entry);
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return qs(sectionTitle(section));
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole: return qs(sectionSubtitle(section));
    default: return {};
  }
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  if (rows_[static_cast<size_t>(index.row())] < 0) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

int SidebarModel::rowOf(MainSection section) const {
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i] == static_cast<int>(section)) return static_cast<int>(i);
  return -1;
}

std::vector<MainSection> SidebarModel::sections() const {
  std::vector<MainSection> out;
  for (int r : rows_)
    if (r >= 0) out.push_back(sectionAt(r));
  return out;
}

MainWindow::MainWindow(MainNavigation& navigation, UiContext& context, QWidget* parent)
    : QMainWindow(parent), navigation_(navigation), context_(context) {
  setObjectName("TalvenorMain");
  visible_ = [this](MainSection s) { return isVisibleNow(s); };
  setMinimumSize(820, 560);

  auto* toolbar = addToolBar(qs(localized("Navigation")));
  toolbar->setObjectName("navigation");
  toolbar->setMovable(false);
  toolbar->setFloatable(false);
  toolbar->toggleViewAction()->setVisible(false);
  const QColor iconColor = palette().color(QPalette::WindowText);
  back_ = new QToolButton(toolbar);
  back_->setIcon(symbolIcon("chevron.left", iconColor));
  back_->setToolTip(qs(localized("Back")));
  back_->setAccessibleName(qs(localized("Back")));
  back_->setAutoRaise(true);
  back_->setShortcut(QKeySequence::Back);
  toolbar->addWidget(back_);
  forward_ = new QToolButton(toolbar);
  forward_->setIcon(symbolIcon("chevron.right", iconColor));
  forward_->setToolTip(qs(localized("Forward")));
  forward_->setAccessibleName(qs(localized("Forward")));
  forward_->setAutoRaise(true);
  forward_->setShortcut(QKeySequence::Forward);
  toolbar->addWidget(forward_);
  auto* gap = new QWidget(toolbar);
  gap->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  toolbar->addWidget(gap);
  menuButton_ = new QToolButton(toolbar);
  menuButton_->setIcon(symbolIcon("ellipsis.circle", iconColor));
  menuButton_->setToolTip(qs(localized("Talvenor menu")));
  menuButton_->setAccessibleName(qs(localized("Talvenor menu")));
  menuButton_->setAutoRaise(true);
  menuButtonAction_ = toolbar->addWidget(menuButton_);
  menuButtonAction_->setVisible(false);
  // Opened by hand, not as the button's own menu: the menu's keys (such as
  // Ctrl+, of "Open Talvenor …") stay the menu's while it is open.
  connect(menuButton_, &QToolButton::clicked, this, [this] {
    if (programMenu_) programMenu_->popup(menuButton_->mapToGlobal(QPoint(0, menuButton_->height())));
  });
  connect(back_, &QToolButton::clicked, this, [this] { navigation_.goBack(visible_); });
  connect(forward_, &QToolButton::clicked, this, [this] { navigation_.goForward(visible_); });

  splitter_ = new HairlineSplitter(Qt::Horizontal, this);
  splitter_->setChildrenCollapsible(false);
  splitter_->setHandleWidth(1);

  auto* sidebar = new QWidget(splitter_);
  sidebar->setObjectName("sidebar");
  sidebar->setMinimumWidth(200);
  sidebar->setMaximumWidth(280);
  auto* sideLayout = new QVBoxLayout(sidebar);
  sideLayout->setContentsMargins(0, 8, 0, 0);
  sideLayout->setSpacing(6);
  search_ = new QLineEdit(sidebar);
  search_->setPlaceholderText(qs(localized("Search")));
  search_->setAccessibleName(qs(localized("Search")));
  search_->setClearButtonEnabled(true);
  search_->addAction(symbolIcon("magnifyingglass", secondaryTextColor(palette())), QLineEdit::LeadingPosition);
  auto* searchRow = new QHBoxLayout;
  searchRow->setContentsMargins(8, 0, 8, 0);
  searchRow->addWidget(search_);
  sideLayout->addLayout(searchRow);

  model_ = new SidebarModel(this);
  list_ = new QListView(sidebar);
  list_->setModel(model_);
  list_->setItemDelegate(new SidebarDelegate(list_));
  list_->setFrameShape(QFrame::NoFrame);
  list_->setUniformItemSizes(false);
  list_->setMouseTracking(true);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setAccessibleName(qs(localized("Sections")));
  list_->viewport()->setAutoFillBackground(false);
  list_->setAutoFillBackground(false);
  sideLayout->addWidget(list_, 1);

  auto* line = new QFrame(sidebar);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setFixedHeight(1);
  line->setStyleSheet(QString("color: %1").arg(separatorColor(palette()).name(QColor::HexArgb)));
  sideLayout->addWidget(line);
  feedback_ = new QPushButton(qs(localized("Send Feedback …")), sidebar);
  feedback_->setFlat(true);
  feedback_->setIcon(symbolIcon("bubble.left.and.text.bubble.right", secondaryTextColor(palette())));
  feedback_->setToolTip(qs(localized("Report a problem or a wish")));
  feedback_->setAccessibleName(qs(localized("Send Feedback …")));
  feedback_->setStyleSheet(
      QString("QPushButton { text-align: left; padding: 8px 12px; border: none; color: %1; }")
          .arg(secondaryTextColor(palette()).name(QColor::HexArgb)));
  feedback_->setEnabled(false);
  connect(feedback_, &QPushButton::clicked, this, [this] {
    if (feedbackAction_) feedbackAction_();
  });
  sideLayout->addWidget(feedback_);

  detail_ = new QWidget(splitter_);
  detail_->setObjectName("detail");
  detail_->setAutoFillBackground(true);
  QPalette detailPalette = detail_->palette();
  detail_->setPalette(detailPalette);
  auto* detailLayout = new QVBoxLayout(detail_);
  detailLayout->setContentsMargins(0, 0, 0, 0);
  // Above every page: settings that cannot be saved.
  settingsNotice_ = makeCaption(QString(), CaptionTone::warning, detail_);
  settingsNotice_->setObjectName("settingsNotice");
  settingsNotice_->setWordWrap(true);
  settingsNotice_->setContentsMargins(16, 8, 16, 8);
  settingsNotice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  detailLayout->addWidget(settingsNotice_);
  auto showSettingsNotice = [this] {
    const auto notice = context_.state ? context_.state->settingsNotice() : std::nullopt;
    settingsNotice_->setText(notice ? qs(*notice) : QString());
    settingsNotice_->setVisible(notice.has_value());
  };
  showSettingsNotice();
  if (context_.state) {
    stateObserver_ = context_.state->addObserver([showSettingsNotice](StateField field) {
      if (field == StateField::settingsNotice) showSettingsNotice();
    });
  }

  // Above every page as well: stores that could not write their files.
  storageNotice_ = makeCaption(QString(), CaptionTone::warning, detail_);
  storageNotice_->setObjectName("storageNotice");
  storageNotice_->setWordWrap(true);
  storageNotice_->setContentsMargins(16, 8, 16, 8);
  storageNotice_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  detailLayout->addWidget(storageNotice_);
  auto showStorageNotice = [this] {
    const auto notice = context_.state ? context_.state->storageNotice() : std::nullopt;
    storageNotice_->setText(notice ? qs(*notice) : QString());
    storageNotice_->setVisible(notice.has_value());
  };
  showStorageNotice();
  if (context_.state) {
    storageObserver_ = context_.state->addObserver([showStorageNotice](StateField field) {
      if (field == StateField::storageNotice) showStorageNotice();
    });
  }

  splitter_->addWidget(sidebar);
  splitter_->addWidget(detail_);
  splitter_->setStretchFactor(0, 0);
  splitter_->setStretchFactor(1, 1);
  splitter_->setSizes({220, 780});
  setCentralWidget(splitter_);

  connect(search_, &QLineEdit::textChanged, this, [this] { refilter(); });
  connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            if (syncing_ || !current.isValid()) return;  // a cleared selection is ignored
            const int entry = current.data(SidebarModel::kSectionRole).toInt();
            if (entry >= 0) navigation_.select(sectionAt(entry));
          });

  navigation_.onChange = [this] { navigationChanged(); };
  if (context_.packs)
    packsObserver_ = context_.packs->addObserver([this](PackField field) {
      if (field == PackField::packagesOn) packagesChanged();
    });

  // The section seen when the window is first built counts as no change: a
  // window opened at a hidden page shows it.
  selectionWasVisible_ = isVisibleNow(navigation_.selection());
  refilter();
  rebuildPageIfNeeded(true);
  restoreOrCenter();
}

MainWindow::~MainWindow() {
  navigation_.onChange = nullptr;
  if (context_.packs && packsObserver_) context_.packs->removeObserver(packsObserver_);
  if (context_.state && stateObserver_ >= 0) context_.state->removeObserver(stateObserver_);
  if (context_.state && storageObserver_ >= 0) context_.state->removeObserver(storageObserver_);
}

void MainWindow::setFeedbackAction(std::function<void()> action) {
  feedbackAction_ = std::move(action);
  feedback_->setEnabled(static_cast<bool>(feedbackAction_));
}

void MainWindow::setProgramMenu(QMenu* menu) {
  programMenu_ = menu;
  menuButtonAction_->setVisible(menu != nullptr);
}

bool MainWindow::isVisibleNow(MainSection section) const { return isSectionVisible(section, context_.packs); }

void MainWindow::navigationChanged() {
  const bool visible = isVisibleNow(navigation_.selection());
  const bool wasVisible = selectionWasVisible_;
  selectionWasVisible_ = visible;
  if (wasVisible && !visible) {
    // A page that is not offered any more gives way to the packages page.
    navigation_.select(MainSection::packs);
    return;  // that change calls back here
  }
  syncSelection();
  rebuildPageIfNeeded();
}

void MainWindow::packagesChanged() {
  refilter();
  navigationChanged();
}

void MainWindow::refresh() {
  refilter();
  rebuildPageIfNeeded(true);
}

void MainWindow::contextChanged() {
  if (auto* page = dynamic_cast<SettingsPage*>(page_.data())) page->contextChanged();
}

void MainWindow::refilter() {
  const bool codingOn = isVisibleNow(MainSection::coding);
  syncing_ = true;
  model_->setGroups(filteredSidebar(search_->text().toStdString(), codingOn));
  syncing_ = false;
  syncSelection();
}

void MainWindow::syncSelection() {
  syncing_ = true;
  const int row = model_->rowOf(navigation_.selection());
  if (row >= 0) {
    const QModelIndex index = model_->index(row);
    list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  } else {
    list_->selectionModel()->clearSelection();
    list_->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
  }
  syncing_ = false;
  back_->setEnabled(navigation_.canGoBack(visible_));
  forward_->setEnabled(navigation_.canGoForward(visible_));
}

void MainWindow::rebuildPageIfNeeded(bool force) {
  const std::string identity = navigation_.pageIdentity();
  if (!force && identity == pageIdentity_ && page_) return;
  pageIdentity_ = identity;
  const MainSection section = navigation_.selection();
  setWindowTitle(qs(sectionTitle(section)));
  QWidget* page = makeSectionPage(section, context_);
  page->setParent(detail_);
  detail_->layout()->addWidget(page);
  if (page_) retirePage(page_);
  page_ = page;
  page->show();
}

void MainWindow::retirePage(QWidget* page) {
  page->hide();
  detail_->layout()->removeWidget(page);
  if (!fileDialogAsksWithin(page)) {
    page->deleteLater();
    return;
  }
  // One of the page's file dialogs runs Qt's question ("… already exists",
  // "not found") in a loop inside its accept(), with the dialog and the
  // question on that stack: the page goes once the loop has returned.
  endFileDialogQuestionsWithin(page);
  retired_.push_back(page);
  if (!retiredCheck_) {
    retiredCheck_ = new QTimer(this);
    retiredCheck_->setInterval(20);
    connect(retiredCheck_, &QTimer::timeout, this, [this] {
      std::erase_if(retired_, [](const QPointer<QWidget>& waiting) {
        if (!waiting) return true;
        if (fileDialogAsksWithin(waiting)) return false;
        waiting->deleteLater();
        return true;
      });
      if (retired_.empty()) retiredCheck_->stop();
    });
  }
  retiredCheck_->start();
}

void MainWindow::saveGeometryNow() {
  if (!context_.settings) return;
  context_.settings->set(kGeometryKey, saveGeometry().toBase64().toStdString());
}

void MainWindow::restoreOrCenter() {
  if (context_.settings) {
    const auto saved = context_.settings->readString(kGeometryKey);
    if (saved.present() && restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(saved.value)))) return;
  }
  resize(1000, 680);
  if (QScreen* screen = QApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.center() - rect().center());
  }
}

void MainWindow::closeEvent(QCloseEvent* event) {
  saveGeometryNow();
  // Kept: the next show brings back the same window, search and history.
  hide();
  event->ignore();
}


}  // namespace talvenor
