#include "ui/tray/quick_panels.h"

#include <QApplication>
#include <QCursor>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "core/base/localization.h"
#include "core/settings/key_names.h"
#include "text/text.h"
#include "ui/kit/buttons.h"
#include "ui/kit/colors.h"
#include "ui/kit/symbols.h"

namespace talvenor {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

QColor secondary(const QPalette& palette) { return secondaryTextColor(palette); }

// Captions read at 4.5:1; the palette's placeholder grey is meant for empty fields.
void secondaryTone(QLabel* label) {
  QPalette tone = label->palette();
  tone.setColor(QPalette::WindowText, secondary(tone));
  label->setPalette(tone);
}

// A symbol in one colour at a text's size; named after the symbol for tests.
QLabel* symbolLabel(std::string_view symbol, const QColor& color, int size) {
  auto* label = new QLabel;
  label->setObjectName(q("symbol:" + std::string(symbol)));
  label->setPixmap(symbolIcon(symbol, color).pixmap(size, size));
  label->setFixedSize(size, size);
  return label;
}

// One row: the application's icon, the text on at most two lines, the application and the date below.
class QuickHistoryDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  std::function<QIcon(const std::optional<std::string>&)> appIcon;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QFontMetrics body(option.font);
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const int rowWidth = view ? view->viewport()->width() : option.rect.width();
    const int width = std::max(100, rowWidth - 10 - 22 - 10 - 10 - 12);
    const QRect text = body.boundingRect(QRect(0, 0, width, body.lineSpacing() * 2), Qt::TextWordWrap,
                                         index.data(Qt::DisplayRole).toString());
    const int lines = std::clamp(text.height() / std::max(1, body.lineSpacing()), 1, 2);
    QFont caption = option.font;
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    return {rowWidth, 7 + lines * body.lineSpacing() + 2 + QFontMetrics(caption).height() + 7 + 2};
  }

  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    const QRectF row = QRectF(option.rect).adjusted(6, 1, -6, -1);
    if (selected) {
      QPainterPath path;
      path.addRoundedRect(row, 7, 7);
      p->fillPath(path, option.palette.color(QPalette::Highlight));
    }
    const int left = static_cast<int>(row.left()) + 10;
    const QIcon icon = appIcon ? appIcon(index.data(QuickHistoryListModel::AppIdRole).isNull()
                                             ? std::nullopt
                                             : std::optional<std::string>(
                                                   index.data(QuickHistoryListModel::AppIdRole).toString().toStdString()))
                               : QIcon();
    if (!icon.isNull())
      icon.paint(p, QRect(left, static_cast<int>(row.top()) + 7, 22, 22), Qt::AlignCenter,
                 selected ? QIcon::Selected : QIcon::Normal);
    const int textLeft = left + 22 + 10;
    const QRect textArea(textLeft, static_cast<int>(row.top()) + 7, static_cast<int>(row.right()) - 10 - textLeft,
                         static_cast<int>(row.height()) - 14);
    const QFontMetrics body(option.font);
    p->setFont(option.font);
    p->setPen(selected ? QColor(Qt::white) : option.palette.color(QPalette::Text));
    const QString textValue = index.data(Qt::DisplayRole).toString();
    const QRect firstLines(textArea.left(), textArea.top(), textArea.width(), body.lineSpacing() * 2);
    // Two lines at most: the rest is cut with an ellipsis on the second.
    QString shown = textValue;
    QRect needed = body.boundingRect(firstLines.adjusted(0, 0, 0, 1000), Qt::TextWordWrap, shown);
    if (needed.height() > body.lineSpacing() * 2) {
      int lo = 0, hi = static_cast<int>(textValue.size());
      while (lo < hi) {
        const int mid = (lo + hi + 1) / 2;
        const QRect r = body.boundingRect(firstLines.adjusted(0, 0, 0, 1000), Qt::TextWordWrap, textValue.left(mid) + "…");
        if (r.height() <= body.lineSpacing() * 2) lo = mid;
        else hi = mid - 1;
      }
      shown = textValue.left(lo) + "…";
    }
    const QRect drawn = body.boundingRect(firstLines, Qt::TextWordWrap, shown);
    p->drawText(firstLines, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, shown);
    QFont caption = option.font;
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    p->setFont(caption);
    QColor second = selected ? option.palette.color(QPalette::HighlightedText) : secondary(option.palette);
    p->setPen(second);
    const QRect secondLine(textArea.left(), drawn.bottom() + 3, textArea.width(), QFontMetrics(caption).height());
    p->drawText(secondLine, Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(caption).elidedText(index.data(QuickHistoryListModel::SecondLineRole).toString(),
                                                 Qt::ElideRight, secondLine.width()));
    p->restore();
  }
};

// A key cap and its label for the footer.
QWidget* keyHint(const QString& key, const QString& label) {
  auto* box = new QWidget;
  auto* row = new QHBoxLayout(box);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  auto* cap = new QLabel(key);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(QApplication::font().pointSizeF() * 0.85);
  cap->setFont(mono);
  cap->setContentsMargins(4, 0, 4, 0);
  cap->setStyleSheet("QLabel { background: palette(midlight); border-radius: 3px; }");
  auto* text = new QLabel(label);
  QFont caption = QApplication::font();
  caption.setPointSizeF(caption.pointSizeF() * 0.85);
  text->setFont(caption);
  // The placeholder grey reads below 4.5:1 on the panel; the caption tone does not.
  secondaryTone(text);
  row->addWidget(cap);
  row->addWidget(text);
  return box;
}

QFrame* divider() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  line->setForegroundRole(QPalette::Mid);
  return line;
}

}  // namespace

// ---- The panel window ----

QuickPanelWindow::QuickPanelWindow(QSize size)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
  setAttribute(Qt::WA_DeleteOnClose, false);
  setFixedSize(size);
  setWindowTitle("Talvenor");
}

void QuickPanelWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    if (onCancel) onCancel();
    return;
  }
  QWidget::keyPressEvent(event);
}

void QuickPanelWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  p.setPen(palette().color(QPalette::Mid));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

QPoint quickPanelPosition(const QRect& area, QSize size) {
  // Qt's y grows downwards: 62 % above the bottom edge is 38 % below the top.
  const double centreY = area.y() + area.height() * (1.0 - 0.62);
  return {static_cast<int>(std::lround(area.x() + area.width() / 2.0 - size.width() * 0.5)),
          static_cast<int>(std::lround(centreY - size.height() * 0.5))};
}

// ---- Quick history ----

int QuickHistoryListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(model_.rows().size());
}

QVariant QuickHistoryListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const HistoryItem& item = *model_.rows()[index.row()];
  switch (role) {
    case Qt::DisplayRole: return q(singleLine(item.finalText));
    case Qt::AccessibleTextRole: return q(item.finalText);
    case SecondLineRole:
      return q(item.appName + " · " + (relativeDate_ ? relativeDate_(item.date) : std::string()));
    case AppIdRole: return item.bundleID ? QVariant(q(*item.bundleID)) : QVariant();
    default: return {};
  }
}

QuickHistoryView::QuickHistoryView(const std::vector<HistoryItem>& visible, Actions actions, QWidget* parent)
    : QWidget(parent), model_(visible), actions_(std::move(actions)), listModel_(model_, actions_.relativeDate) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  auto* searchRow = new QHBoxLayout;
  searchRow->setContentsMargins(14, 14, 14, 14);
  searchRow->setSpacing(10);
  search_ = new QLineEdit;
  search_->setFrame(false);
  search_->setPlaceholderText(q(localized("Search dictations")));
  search_->setAccessibleName(q(localized("Search dictations")));
  QFont title = search_->font();
  title.setPointSizeF(title.pointSizeF() * 1.35);
  search_->setFont(title);
  searchRow->addWidget(symbolLabel("clock.arrow.circlepath", secondary(palette()), QFontMetrics(title).height()));
  searchRow->addWidget(search_);
  column->addLayout(searchRow);
  column->addWidget(divider());

  middle_ = new QStackedWidget;
  list_ = new QListView;
  list_->setModel(&listModel_);
  auto* delegate = new QuickHistoryDelegate(list_);
  delegate->appIcon = actions_.appIcon;
  list_->setItemDelegate(delegate);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setFocusPolicy(Qt::NoFocus);
  list_->setUniformItemSizes(false);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Rows wrap to the list's width; nothing scrolls sideways.
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setResizeMode(QListView::Adjust);
  list_->setWordWrap(true);
  list_->setSpacing(1);
  list_->setAccessibleName(q(localized("Recent dictations")));
  list_->viewport()->setAutoFillBackground(false);
  // The empty state: a magnifier over the title, in the middle.
  emptyState_ = new QWidget;
  auto* emptyColumn = new QVBoxLayout(emptyState_);
  emptyColumn->setSpacing(8);
  emptyColumn->addStretch(1);
  emptyColumn->addWidget(symbolLabel("text.magnifyingglass", secondary(palette()), 40), 0, Qt::AlignHCenter);
  empty_ = new QLabel;
  empty_->setAlignment(Qt::AlignCenter);
  secondaryTone(empty_);
  QFont emptyFont = empty_->font();
  emptyFont.setBold(true);
  emptyFont.setPointSizeF(emptyFont.pointSizeF() * 1.2);
  empty_->setFont(emptyFont);
  emptyColumn->addWidget(empty_);
  emptyColumn->addStretch(1);
  middle_->addWidget(list_);
  middle_->addWidget(emptyState_);
  column->addWidget(middle_, 1);
  column->addWidget(divider());

  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(14, 8, 14, 8);
  footer->setSpacing(14);
  footer->addWidget(keyHint(q(keyName("↩")), q(localized("Insert"))));
  footer->addWidget(keyHint(q(keyCombination({ModifierKey::ctrl}, "C")), q(localized("Copy"))));
  footer->addWidget(keyHint(q(keyCombination({ModifierKey::ctrl}, "↩")), q(localized("Insert original"))));
  footer->addWidget(keyHint(q(keyName("Esc")), q(localized("Close"))));
  footer->addStretch(1);
  column->addLayout(footer);

  search_->installEventFilter(this);
  connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) {
    model_.setQuery(text.toStdString());
    refresh();
  });
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) {
    model_.select(index.row());
    showSelection();
  });
  connect(list_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
    model_.select(index.row());
    if (const HistoryItem* item = model_.selectedItem()) actions_.insert(item->finalText);
  });
  refresh();
}

void QuickHistoryView::historyChanged(const std::vector<HistoryItem>& visible) {
  model_.reload(visible);
  refresh();
}

void QuickHistoryView::refresh() {
  listModel_.refresh();
  empty_->setText(q(model_.emptyTitle()));
  middle_->setCurrentWidget(model_.rows().empty() ? emptyState_ : static_cast<QWidget*>(list_));
  showSelection();
}

void QuickHistoryView::showSelection() {
  if (!model_.selectionValid()) return;
  const QModelIndex index = listModel_.index(model_.selected());
  list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
  list_->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

bool QuickHistoryView::eventFilter(QObject* watched, QEvent* event) {
  if (watched != search_ || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* key = static_cast<QKeyEvent*>(event);
  const bool ctrl = key->modifiers().testFlag(Qt::ControlModifier);
  switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (key->isAutoRepeat()) return true;
      if (const HistoryItem* item = model_.selectedItem()) actions_.insert(ctrl ? item->rawText : item->finalText);
      return true;
    case Qt::Key_Down:
      model_.moveDown();
      showSelection();
      return true;
    case Qt::Key_Up:
      model_.moveUp();
      showSelection();
      return true;
    case Qt::Key_Escape: actions_.insert(std::nullopt); return true;
    case Qt::Key_C:
      if (ctrl && !key->isAutoRepeat()) {
        if (const HistoryItem* item = model_.selectedItem()) {
          actions_.copy(item->finalText);
          return true;
        }
      }
      return false;
    default: return false;
  }
}

// ---- Quick add ----

QuickAddView::QuickAddView(const std::string& selection, std::function<void(std::optional<DictionaryEntry>)> done,
                           QWidget* parent)
    : QWidget(parent), done_(std::move(done)) {
  model_.misheard = QuickAddModel::initialMisheard(selection);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(18, 18, 18, 18);
  column->setSpacing(12);
  auto* heading = new QLabel(q(localized("Add to dictionary")));
  QFont headline = heading->font();
  headline.setBold(true);
  heading->setFont(headline);
  auto* headingRow = new QHBoxLayout;
  headingRow->setSpacing(6);
  headingRow->addWidget(symbolLabel("character.book.closed", palette().color(QPalette::WindowText),
                                    QFontMetrics(headline).height()));
  headingRow->addWidget(heading, 1);
  column->addLayout(headingRow);
  // Each field with its name beside it: a placeholder alone is gone once typed over.
  auto* fields = new QFormLayout;
  fields->setHorizontalSpacing(10);
  fields->setVerticalSpacing(8);
  fields->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  fields->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  term_ = new QLineEdit;
  term_->setAccessibleName(q(localized("Correct spelling")));
  misheard_ = new QLineEdit(q(model_.misheard));
  misheard_->setAccessibleName(q(localized("Misheard as (optional)")));
  for (QLineEdit* field : {term_, misheard_}) {
    auto* name = new QLabel(field->accessibleName());
    name->setBuddy(field);
    fields->addRow(name, field);
  }
  column->addLayout(fields);
  auto* hint = new QLabel(q(localized("Separate several misrecognitions with commas.")));
  QFont caption = hint->font();
  caption.setPointSizeF(caption.pointSizeF() * 0.85);
  hint->setFont(caption);
  secondaryTone(hint);
  hint->setWordWrap(true);
  column->addWidget(hint);
  column->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  cancel_ = new QPushButton(q(localized("Cancel")));
  add_ = new QPushButton(q(localized("Add")));
  makePrimaryButton(add_);
  buttons->addWidget(cancel_);
  buttons->addWidget(add_);
  column->addLayout(buttons);

  auto sync = [this] {
    model_.term = term_->text().toStdString();
    model_.misheard = misheard_->text().toStdString();
    add_->setEnabled(model_.canAdd());
  };
  connect(term_, &QLineEdit::textChanged, this, sync);
  connect(misheard_, &QLineEdit::textChanged, this, sync);
  connect(term_, &QLineEdit::returnPressed, this, [this] { add(); });
  connect(misheard_, &QLineEdit::returnPressed, this, [this] { add(); });
  connect(add_, &QPushButton::clicked, this, [this] { add(); });
  connect(cancel_, &QPushButton::clicked, this, [this] { done_(std::nullopt); });
  sync();
  setFocusProxy(term_);
}

void QuickAddView::add() {
  if (auto entry = model_.entry()) done_(std::move(entry));
}

// ---- The controller ----

QuickPanels::QuickPanels(AppState& state, HistoryStore* history, MainQueue& queue, WindowFocus& focus, Hooks hooks)
    : state_(state), history_(history), queue_(queue), focus_(focus), hooks_(std::move(hooks)) {
  if (history_)
    historyObserver_ = history_->addObserver([this](HistoryStore::Field field) {
      if (field == HistoryStore::Field::items && historyView_) historyView_->historyChanged(history_->visibleItems());
    });
}

QuickPanels::~QuickPanels() {
  if (history_) history_->removeObserver(historyObserver_);
  pendingInsert_.cancel();
  delete panel_.data();
}

void QuickPanels::toggleHistory() {
  if (panel_ && panel_->isVisible()) {
    close();
    return;
  }
  showHistory();
}

void QuickPanels::showHistory(int width, int height) {
  auto* window = new QuickPanelWindow(QSize(width, height));
  std::weak_ptr<char> life = life_;
  QuickHistoryView::Actions actions;
  actions.insert = [this, life](std::optional<std::string> text) {
    if (life.lock()) insert(std::move(text));
  };
  actions.copy = [this, life](const std::string& text) {
    if (life.lock()) copy(text);
  };
  actions.appIcon = hooks_.appIcon;
  actions.relativeDate = hooks_.relativeDate;
  static const std::vector<HistoryItem> none;
  auto* view = new QuickHistoryView(history_ ? history_->visibleItems() : none, std::move(actions), window);
  open(window, view);
  historyView_ = view;
  view->search().setFocus();
}

void QuickPanels::showQuickAdd(const std::string& selection, int width, int height) {
  auto* window = new QuickPanelWindow(QSize(width, height));
  std::weak_ptr<char> life = life_;
  auto* view = new QuickAddView(
      selection,
      [this, life](std::optional<DictionaryEntry> entry) {
        if (life.lock()) added(std::move(entry));
      },
      window);
  open(window, view);
  addView_ = view;
  view->termField().setFocus();
}

void QuickPanels::open(QuickPanelWindow* window, QWidget* view) {
  // A panel that replaces ours keeps the focus target of the first: the
  // window to go back to is the user's, never the panel being replaced.
  const bool replacing = panel_ != nullptr;
  if (replacing) dismiss(false);
  else previousFocus_ = focus_.focusedWindow();
  std::weak_ptr<char> life = life_;
  window->onCancel = [this, life] {
    if (life.lock()) close();
  };
  auto* layout = new QVBoxLayout(window);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view);
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) window->move(quickPanelPosition(screen->availableGeometry(), window->size()));
  panel_ = window;
  window->show();
  window->raise();
  window->activateWindow();
}

void QuickPanels::close() { dismiss(true); }

void QuickPanels::dismiss(bool giveFocusBack) {
  if (!panel_) return;
  QuickPanelWindow* window = panel_;
  panel_ = nullptr;
  historyView_ = nullptr;
  addView_ = nullptr;
  window->onCancel = nullptr;
  window->hide();
  // Not deleted at once: the call may come from inside one of its own handlers.
  window->deleteLater();
  if (giveFocusBack && previousFocus_) focus_.giveFocusTo(*previousFocus_);
  if (giveFocusBack) previousFocus_.reset();
}

void QuickPanels::insert(std::optional<std::string> text) {
  close();
  if (!text) return;
  pendingInsert_.cancel();
  std::weak_ptr<char> life = life_;
  // The application in front needs a moment to take the focus back before the paste.
  pendingInsert_ = queue_.postAfter(Seconds(kInsertDelay), [this, life, text = std::move(*text)] {
    if (life.lock()) state_.insertPlainText(text, InsertionMethod::paste);
  });
}

void QuickPanels::copy(const std::string& text) {
  if (hooks_.copyText) hooks_.copyText(text);
  close();
  state_.showMessage(localized("Copied"), false, 2.5);
}

void QuickPanels::added(std::optional<DictionaryEntry> entry) {
  close();
  if (!entry) return;
  state_.store().setDictionary(dictionaryWith(state_.store().dictionary(), *entry));
  state_.showMessage(localizedFormat("Added to the dictionary: %@", {entry->term}), false, 2.5);
}

}  // namespace talvenor
