#include "ui/data/history_page.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QActionGroup>
#include <QApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QHelpEvent>
#include <QVBoxLayout>

#include "cleanup/style_catalog.h"
#include "core/base/localization.h"
#include "state/app_state.h"
#include "ui/data/history_export_dialog.h"
#include "records/history_store.h"
#include "ui/data/data_views.h"
#include "ui/kit/app_icons.h"
#include "ui/kit/buttons.h"
#include "ui/kit/colors.h"
#include "ui/kit/file_panels.h"
#include "ui/kit/symbols.h"

namespace talvenor {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QFont scaledFont(const QFont& base, double factor, QFont::Weight weight = QFont::Normal) {
  QFont font = base;
  font.setPointSizeF(base.pointSizeF() * factor);
  font.setWeight(weight);
  return font;
}

QFrame* divider(QWidget* parent, bool vertical) {
  auto* line = new QFrame(parent);
  line->setFrameShape(vertical ? QFrame::VLine : QFrame::HLine);
  line->setFrameShadow(QFrame::Plain);
  QPalette p = line->palette();
  p.setColor(QPalette::WindowText, separatorColor(p));
  line->setPalette(p);
  return line;
}

void greyText(QWidget* widget) {
  QPalette p = widget->palette();
  p.setColor(QPalette::WindowText, secondaryTextColor(p));
  widget->setPalette(p);
}

// Rows of the list: day headers and dictations, painted from the model's
// roles; the copy button shows under the pointer.
class HistoryRowDelegate final : public QStyledItemDelegate {
 public:
  explicit HistoryRowDelegate(std::function<void(int row)> copy, QObject* parent)
      : QStyledItemDelegate(parent), copy_(std::move(copy)) {}

  static bool isHeader(const QModelIndex& index) {
    return index.data(HistoryListModel::kindRole).toInt() == static_cast<int>(HistoryListModel::RowKind::header);
  }

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    // Asked for every row at each layout: a keystroke in the search lays out
    // the whole history, so the fonts' figures are worked out once.
    const Fonts& fonts = fontsFor(option.font);
    if (isHeader(index)) return {option.rect.width(), fonts.captionHeight + 14};
    const int lines = previewFitsOneLine(option, index, fonts.bodyMetrics, fonts.bodyNarrowest) ? 1 : 2;
    return {option.rect.width(), 6 + fonts.captionHeight + 3 + lines * fonts.bodyLineSpacing + 6 + 6};
  }

  // The preview's width in a row: the row less the icon and the copy button.
  static int previewWidth(int rowWidth) { return (rowWidth - 1 - 36) - (12 + 26 + 10); }

  // A short preview takes one line, and its row no empty second one. Most
  // previews are decided by their length alone, without measuring.
  static bool previewFitsOneLine(const QStyleOptionViewItem& option, const QModelIndex& index,
                                 const QFontMetrics& body, int narrowest) {
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const int width = previewWidth(view ? view->viewport()->width() : option.rect.width());
    if (width <= 0) return false;
    const QString preview = index.data(HistoryListModel::previewRole).toString();
    if (static_cast<qint64>(preview.size()) * narrowest > width) return false;
    if (static_cast<qint64>(preview.size()) * body.maxWidth() <= width) return true;
    return body.horizontalAdvance(preview) <= width;
  }

  static QRect copyRect(const QRect& row) { return QRect(row.right() - 30, row.top() + 8, 22, 22); }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QPalette& palette = option.palette;
    const QRect r = option.rect;
    const Fonts& fonts = fontsFor(option.font);
    if (isHeader(index)) {
      painter->setFont(fonts.captionBold);
      painter->setPen(secondaryTextColor(palette));
      painter->drawText(r.adjusted(12, 6, -8, 0), Qt::AlignLeft | Qt::AlignVCenter,
                        index.data(Qt::DisplayRole).toString());
      painter->restore();
      return;
    }
    const bool selected = option.state & QStyle::State_Selected;
    if (selected) {
      QPainterPath path;
      path.addRoundedRect(QRectF(r.adjusted(4, 1, -4, -1)), 6, 6);
      painter->fillPath(path, palette.color(QPalette::Highlight));
    }
    const QColor text = selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
    const QColor secondary = selected ? palette.color(QPalette::HighlightedText) : secondaryTextColor(palette);

    const int left = r.left() + 12;
    const int top = r.top() + 6;
    applicationIcon(index.data(HistoryListModel::bundleRole).toString().isEmpty()
                        ? std::nullopt
                        : std::optional<std::string>(index.data(HistoryListModel::bundleRole).toString().toStdString()))
        .paint(painter, QRect(left, top, 26, 26), Qt::AlignCenter, selected ? QIcon::Selected : QIcon::Normal);
    const CaptionLine line = captionLine(fonts, r, index);
    const int textLeft = line.textLeft;
    const int textRight = line.textRight;
    const QFontMetrics& captionMetrics = fonts.captionBoldMetrics;
    painter->setFont(fonts.captionBold);
    painter->setPen(text);
    painter->drawText(QPoint(textLeft, top + captionMetrics.ascent()), line.app);
    painter->setFont(fonts.caption);
    painter->setPen(secondary);
    painter->drawText(QPoint(line.timeLeft, top + captionMetrics.ascent()), line.time);
    if (line.badge) paintSymbol(*painter, QRectF(*line.badge), "wand.and.stars", secondary);

    // Two lines of the preview, the second cut off at the end.
    const QFontMetrics& body = fonts.bodyMetrics;
    painter->setFont(option.font);
    painter->setPen(text);
    const int width = textRight - textLeft;
    QString preview = index.data(HistoryListModel::previewRole).toString();
    int y = top + captionMetrics.height() + 3;
    for (int line = 0; line < 2 && !preview.isEmpty(); ++line) {
      QString shown;
      if (line == 1 || body.horizontalAdvance(preview) <= width) {
        shown = body.elidedText(preview, Qt::ElideRight, width);
        preview.clear();
      } else {
        int cut = preview.size();
        // The longest start that fits, ending at a blank where there is one.
        int lo = 1, hi = preview.size();
        while (lo < hi) {
          const int mid = (lo + hi + 1) / 2;
          if (body.horizontalAdvance(preview.left(mid)) <= width)
            lo = mid;
          else
            hi = mid - 1;
        }
        cut = lo;
        const int blank = preview.left(cut + 1).lastIndexOf(' ');
        if (blank > 0) cut = blank + 1;
        shown = preview.left(cut);
        preview = preview.mid(cut);
      }
      painter->drawText(QPoint(textLeft, y + body.ascent()), shown);
      y += body.lineSpacing();
    }

    if (option.state & QStyle::State_MouseOver) paintSymbol(*painter, QRectF(copyRect(r).adjusted(3, 3, -3, -3)), "doc.on.doc", secondary);
    painter->restore();
  }

  // The copy button and the command badge are painted, so their help texts
  // come from here.
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    if (event->type() == QEvent::ToolTip && index.isValid() && !isHeader(index)) {
      if (copyRect(option.rect).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), qs(localized("Copy")), view->viewport(), copyRect(option.rect));
        return true;
      }
      const CaptionLine line = captionLine(fontsFor(option.font), option.rect, index);
      if (line.badge && line.badge->contains(event->pos())) {
        QToolTip::showText(event->globalPos(), qs(localized("Command")), view->viewport(), *line.badge);
        return true;
      }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }

  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    if (event->type() == QEvent::MouseButtonRelease && !isHeader(index)) {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton && copyRect(option.rect).contains(mouse->position().toPoint())) {
        copy_(index.row());
        return true;
      }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
  }

 private:
  struct Fonts {
    explicit Fonts(const QFont& base)
        : body(base),
          caption(scaledFont(base, 0.9)),
          captionBold(scaledFont(base, 0.9, QFont::DemiBold)),
          bodyMetrics(body),
          captionMetrics(caption),
          captionBoldMetrics(captionBold),
          captionHeight(captionMetrics.height()),
          bodyLineSpacing(bodyMetrics.lineSpacing()) {
      bodyNarrowest = bodyMetrics.horizontalAdvance(QLatin1Char(' '));
      for (QChar c : QStringLiteral(".,:;'!|ilj"))
        bodyNarrowest = std::max(1, std::min(bodyNarrowest, bodyMetrics.horizontalAdvance(c)));
    }
    QFont body;
    QFont caption;
    QFont captionBold;
    QFontMetrics bodyMetrics;
    QFontMetrics captionMetrics;
    QFontMetrics captionBoldMetrics;
    int captionHeight;
    int bodyLineSpacing;
    int bodyNarrowest = 1;
  };
  // Where the parts of a row's first line go: the application's name, the
  // time and, for commands, the badge.
  struct CaptionLine {
    int textLeft = 0;
    int textRight = 0;
    QString app;
    QString time;
    int timeLeft = 0;
    std::optional<QRect> badge;
  };
  static CaptionLine captionLine(const Fonts& fonts, const QRect& r, const QModelIndex& index) {
    CaptionLine line;
    line.textLeft = r.left() + 12 + 26 + 10;
    line.textRight = r.right() - 36;
    const int top = r.top() + 6;
    const QFontMetrics& captionMetrics = fonts.captionBoldMetrics;
    line.app = captionMetrics.elidedText(index.data(HistoryListModel::appNameRole).toString(), Qt::ElideRight,
                                         std::max(40, (line.textRight - line.textLeft) / 2));
    line.timeLeft = line.textLeft + captionMetrics.horizontalAdvance(line.app) + 6;
    line.time = index.data(HistoryListModel::timeRole).toString();
    const int badgeLeft = line.timeLeft + fonts.captionMetrics.horizontalAdvance(line.time) + 6;
    if (index.data(HistoryListModel::commandRole).toBool())
      line.badge = QRect(badgeLeft, top + 1, captionMetrics.height() - 2, captionMetrics.height() - 2);
    return line;
  }

  const Fonts& fontsFor(const QFont& font) const {
    if (!fonts_ || fonts_->body != font || fonts_->body.resolveMask() != font.resolveMask()) fonts_.emplace(font);
    return *fonts_;
  }

  std::function<void(int)> copy_;
  mutable std::optional<Fonts> fonts_;
};

// Remembers whether the user's last selection gesture replaced the selection
// (a plain click or arrow key) or added to it (Ctrl, Shift), so that selected
// dictations the filters hide stay selected only in the second case.
class HistoryListView final : public QListView {
 public:
  using QListView::QListView;
  bool lastGestureReplaced() const { return replaced_; }
  // The copy and delete commands while the list has the focus (the view's
  // own copy would put only the current row's preview on the clipboard).
  std::function<void()> onCopy;
  std::function<void()> onDelete;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->matches(QKeySequence::Copy) && onCopy) {
      onCopy();
      return;
    }
    if ((event->matches(QKeySequence::Delete) || event->key() == Qt::Key_Backspace) && onDelete) {
      onDelete();
      return;
    }
    QListView::keyPressEvent(event);
  }

  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override {
    const auto flags = QListView::selectionCommand(index, event);
    if (flags != QItemSelectionModel::NoUpdate) replaced_ = flags.testFlag(QItemSelectionModel::Clear);
    return flags;
  }

 private:
  mutable bool replaced_ = true;
};

// The list's column: 300 wide unless the window is too narrow for that.
class ListColumn final : public QWidget {
 public:
  using QWidget::QWidget;
  QSize sizeHint() const override { return {300, QWidget::sizeHint().height()}; }
};

// A small spinning indicator for "Clean up again".
QWidget* busyIndicator(QWidget* parent) {
  auto* bar = new QProgressBar(parent);
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedSize(60, 8);
  bar->setAccessibleName(qs(localized("Cleaning up …")));
  return bar;
}

}  // namespace

// ---- Detail ----

HistoryDetailView::HistoryDetailView(const HistoryItem& item, const Calendar& calendar, Actions actions,
                                     QWidget* parent)
    : QScrollArea(parent), item_(item), calendar_(calendar), actions_(std::move(actions)) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  build();
}

void HistoryDetailView::setItem(const HistoryItem& item) {
  if (item == item_) return;
  item_ = item;
  build();
}

void HistoryDetailView::setCleanUpAvailable(bool available) {
  cleanUpAvailable_ = available;
  if (cleanUpMenu_) cleanUpMenu_->setEnabled(cleanUpAvailable_ && !isWorking_);
}

void HistoryDetailView::setWorking(bool working) {
  isWorking_ = working;
  if (progress_) progress_->setVisible(working);
  if (cleanUpMenu_) cleanUpMenu_->setEnabled(cleanUpAvailable_ && !isWorking_);
}

void HistoryDetailView::copyFinalText() {
  if (actions_.copy) actions_.copy(item_.finalText);
}

void HistoryDetailView::build() {
  const int scrollValue = verticalScrollBar() ? verticalScrollBar()->value() : 0;
  content_ = new QWidget;
  auto* column = new QVBoxLayout(content_);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(16);

  // Header: icon, application, date.
  auto* header = new QHBoxLayout;
  header->setSpacing(10);
  auto* icon = new QLabel(content_);
  icon->setPixmap(applicationIcon(item_.bundleID).pixmap(34, 34));
  icon->setFixedSize(34, 34);
  header->addWidget(icon);
  auto* names = new QVBoxLayout;
  names->setSpacing(2);
  auto* app = new QLabel(qs(item_.appName), content_);
  app->setFont(scaledFont(font(), 1.0, QFont::DemiBold));
  names->addWidget(app);
  auto* date = new QLabel(qs(historyDateTimeText(item_.date, calendar_)), content_);
  date->setFont(scaledFont(font(), 0.9));
  greyText(date);
  names->addWidget(date);
  header->addLayout(names, 1);
  column->addLayout(header);

  // The inserted text in a box.
  // A long word (an address, a number) breaks anywhere rather than running
  // past the window's edge.
  finalText_ = new WrappingText(qs(item_.finalText), content_);
  finalText_->document()->setDocumentMargin(14);
  finalText_->setAccessibleName(qs(localized("Text")));
  const bool dark = isDarkPalette(palette());
  finalText_->setStyleSheet(QString("QTextEdit { border-radius: 10px; background: %1; border: 1px solid %2; }")
                                .arg(dark ? "rgba(255,255,255,0.06)" : "rgba(0,0,0,0.035)",
                                     separatorColor(palette()).name(QColor::HexArgb)));
  column->addWidget(finalText_);

  // Actions.
  auto* actionsRow = new QHBoxLayout;
  copy_ = new QPushButton(symbolIcon("doc.on.doc", palette().color(QPalette::HighlightedText)), qs(localized("Copy")),
                          content_);
  makePrimaryButton(copy_);
  connect(copy_, &QPushButton::clicked, this, [this] { copyFinalText(); });
  actionsRow->addWidget(copy_);
  copyOriginal_ = nullptr;
  if (item_.rawText != item_.finalText) {
    copyOriginal_ = new QPushButton(qs(localized("Copy original")), content_);
    connect(copyOriginal_, &QPushButton::clicked, this, [this] {
      if (actions_.copy) actions_.copy(item_.rawText);
    });
    actionsRow->addWidget(copyOriginal_);
  }
  progress_ = busyIndicator(content_);
  progress_->setVisible(isWorking_);
  actionsRow->addWidget(progress_);
  actionsRow->addStretch(1);
  more_ = new QToolButton(content_);
  more_->setIcon(symbolIcon("ellipsis.circle", secondaryTextColor(palette())));
  more_->setIconSize(QSize(20, 20));
  more_->setAutoRaise(true);
  more_->setPopupMode(QToolButton::InstantPopup);
  more_->setStyleSheet("QToolButton::menu-indicator { image: none; width: 0; }");
  more_->setToolTip(qs(localized("More actions")));
  more_->setAccessibleName(qs(localized("More actions")));
  auto* menu = new QMenu(more_);
  cleanUpMenu_ = nullptr;
  if (item_.kind != DictationKind::command) {
    cleanUpMenu_ = menu->addMenu(qs(localized("Clean up again")));
    cleanUpMenu_->addAction(qs(localized("Same style")), this, [this] {
      if (actions_.cleanUp) actions_.cleanUp(std::nullopt);
    });
    cleanUpMenu_->addSeparator();
    for (StyleLevel level : {StyleLevel::formal, StyleLevel::casual, StyleLevel::veryCasual})
      cleanUpMenu_->addAction(qs(title(level)), this, [this, level] {
        if (actions_.cleanUp) actions_.cleanUp(level);
      });
    cleanUpMenu_->setEnabled(cleanUpAvailable_ && !isWorking_);
    menu->addSeparator();
  }
  menu->addAction(qs(localized("Delete")), this, [this] {
    if (actions_.remove) actions_.remove();
  });
  more_->setMenu(menu);
  actionsRow->addWidget(more_);
  column->addLayout(actionsRow);

  // The recognised text, folded away.
  if (item_.rawText != item_.finalText) {
    auto* toggle = new QToolButton(content_);
    toggle->setText(qs(historyOriginalLabel(item_)));
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setAutoRaise(true);
    toggle->setCheckable(true);
    toggle->setChecked(showsOriginal_);
    toggle->setArrowType(showsOriginal_ ? Qt::DownArrow : Qt::RightArrow);
    toggle->setFont(scaledFont(font(), 0.95, QFont::Medium));
    auto* raw = new WrappingText(qs(item_.rawText), content_);
    raw->document()->setDocumentMargin(0);
    raw->setFont(scaledFont(font(), 0.95));
    raw->setContentsMargins(0, 4, 0, 0);
    raw->setStyleSheet("QTextEdit { background: transparent; }");
    QPalette rawPalette = raw->palette();
    rawPalette.setColor(QPalette::Text, secondaryTextColor(palette()));
    raw->setPalette(rawPalette);
    raw->setVisible(showsOriginal_);
    connect(toggle, &QToolButton::toggled, this, [this, toggle, raw](bool open) {
      showsOriginal_ = open;
      toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
      raw->setVisible(open);
    });
    auto* group = new QVBoxLayout;
    group->setSpacing(0);
    group->addWidget(toggle, 0, Qt::AlignLeft);
    group->addWidget(raw);
    column->addLayout(group);
  }

  column->addWidget(divider(content_, false));

  // The figures.
  statistics_ = new QWidget(content_);
  auto* grid = new QGridLayout(statistics_);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(6);
  int row = 0;
  QFont digits = scaledFont(font(), 0.95);
  for (const HistoryStatRow& stat : historyStatisticsRows(item_)) {
    auto* label = new QLabel(qs(stat.label), statistics_);
    label->setFont(scaledFont(font(), 0.95));
    greyText(label);
    auto* value = new QLabel(qs(stat.value), statistics_);
    value->setFont(digits);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(label, row, 0);
    grid->addWidget(value, row, 1);
    ++row;
  }
  grid->setColumnStretch(2, 1);
  column->addWidget(statistics_);
  column->addStretch(1);

  setWidget(content_);  // deletes the previous content
  verticalScrollBar()->setValue(scrollValue);
  // Nothing scrolls sideways: the page is told how wide the buttons and
  // figures need the detail to be, and makes room for it.
  setMinimumWidth(content_->minimumSizeHint().width() + verticalScrollBar()->sizeHint().width());
}

// ---- Page ----

HistoryPage::HistoryPage(UiContext& context, QWidget* parent) : QWidget(parent), context_(context), toast_(*context.queue) {
  setObjectName("HistoryPage");
  model_ = std::make_unique<HistoryPageModel>(*context.history, *context.wallClock, context.clipboard);
  model_->onToast = [this](const std::string& text) { toast_.show(text); };

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  // Toolbar: title, search, filter, export.
  auto* bar = new QWidget(this);
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(16, 10, 12, 10);
  barRow->setSpacing(8);
  auto* title = new QLabel(qs(sectionTitle(MainSection::history)), bar);
  title->setFont(scaledFont(font(), 1.3, QFont::Bold));
  barRow->addWidget(title);
  barRow->addStretch(1);
  search_ = new QLineEdit(bar);
  search_->setPlaceholderText(qs(localized("Search dictations")));
  search_->setAccessibleName(qs(localized("Search dictations")));
  search_->setClearButtonEnabled(true);
  search_->addAction(symbolIcon("magnifyingglass", secondaryTextColor(palette())), QLineEdit::LeadingPosition);
  search_->setMinimumWidth(220);
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { model_->setSearch(text.toStdString()); });
  barRow->addWidget(search_);

  filter_ = new QToolButton(bar);
  filter_->setText(qs(localized("Filter")));
  filter_->setAccessibleName(qs(localized("Filter")));
  filter_->setToolTip(qs(localized("Filter by period and app")));
  filter_->setToolButtonStyle(Qt::ToolButtonIconOnly);
  filter_->setIconSize(QSize(20, 20));
  filter_->setAutoRaise(true);
  filter_->setPopupMode(QToolButton::InstantPopup);
  auto* filterMenu = new QMenu(filter_);
  connect(filterMenu, &QMenu::aboutToShow, this, [this, filterMenu] {
    filterMenu->clear();
    filterMenu->addSection(qs(localized("Period")));
    auto* periods = new QActionGroup(filterMenu);
    for (HistoryPeriod period : kAllHistoryPeriods) {
      QAction* action = filterMenu->addAction(qs(historyPeriodTitle(period)));
      action->setCheckable(true);
      action->setChecked(model_->period() == period);
      periods->addAction(action);
      connect(action, &QAction::triggered, this, [this, period] { model_->setPeriod(period); });
    }
    filterMenu->addSection(qs(localized("App")));
    auto* apps = new QActionGroup(filterMenu);
    QAction* all = filterMenu->addAction(qs(localized("All apps")));
    all->setCheckable(true);
    all->setChecked(!model_->app());
    apps->addAction(all);
    connect(all, &QAction::triggered, this, [this] { model_->setApp(std::nullopt); });
    for (const HistoryAppChoice& choice : model_->appChoices()) {
      QAction* action = filterMenu->addAction(qs(choice.name));
      action->setCheckable(true);
      action->setChecked(model_->app() == choice.key);
      apps->addAction(action);
      connect(action, &QAction::triggered, this, [this, key = choice.key] { model_->setApp(key); });
    }
  });
  filter_->setMenu(filterMenu);
  barRow->addWidget(filter_);

  export_ = new QToolButton(bar);
  export_->setText(qs(localized("Export")));
  export_->setAccessibleName(qs(localized("Export")));
  export_->setToolTip(qs(localized("Export the selected dictations, or all shown ones")));
  export_->setIcon(symbolIcon("square.and.arrow.up", palette().color(QPalette::ButtonText)));
  export_->setIconSize(QSize(20, 20));
  export_->setAutoRaise(true);
  export_->setPopupMode(QToolButton::InstantPopup);
  export_->setMenu(makeExportMenu(export_, [this](HistoryExport::Format format) { exportAs(format); }));
  barRow->addWidget(export_);
  outer->addWidget(bar);
  outer->addWidget(divider(this, false));

  stack_ = new QStackedWidget(this);
  outer->addWidget(stack_, 1);
  auto openPackages = [this] {
    if (context_.showMainWindow) context_.showMainWindow(MainSection::packs);
  };

  // History off.
  disabledView_ = new EmptyStateView(
      "clock.badge.xmark", qs(localized("History is off")),
      qs(localized("Talvenor does not keep your dictations. Turn the history on to copy or insert them again later.")),
      stack_);
  disabledView_->addButton(qs(localized("Turn on history")), [this] { context_.history->setEnabled(true); });
  stack_->addWidget(disabledView_);

  // Nothing kept yet.
  emptyPage_ = new QWidget(stack_);
  auto* emptyColumn = new QVBoxLayout(emptyPage_);
  emptyColumn->setContentsMargins(0, 0, 0, 0);
  emptyColumn->setSpacing(0);
  emptySecrecy_ = new SecrecyNotice(openPackages, emptyPage_);
  auto* emptySecrecyHolder = new QWidget(emptyPage_);
  (new QVBoxLayout(emptySecrecyHolder))->setContentsMargins(8, 8, 8, 8);
  emptySecrecyHolder->layout()->addWidget(emptySecrecy_);
  emptyColumn->addWidget(emptySecrecyHolder);
  emptyView_ = new EmptyStateView(
      "clock", qs(localized("No dictations yet")),
      qs(localized("Your dictations appear here, so you can copy or insert them again later.")), emptyPage_);
  emptyColumn->addWidget(emptyView_, 1);
  stack_->addWidget(emptyPage_);

  // The list and the detail.
  listPage_ = new QWidget(stack_);
  auto* split = new QHBoxLayout(listPage_);
  split->setContentsMargins(0, 0, 0, 0);
  split->setSpacing(0);
  // 300 wide where there is room; narrower in the smallest window, so that
  // the detail keeps what its buttons need in every language.
  auto* listColumn = new ListColumn(listPage_);
  listColumn->setMinimumWidth(220);
  listColumn->setMaximumWidth(300);
  auto* listLayout = new QVBoxLayout(listColumn);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(0);
  listSecrecy_ = new SecrecyNotice(openPackages, listColumn);
  auto* listSecrecyHolder = new QWidget(listColumn);
  (new QVBoxLayout(listSecrecyHolder))->setContentsMargins(8, 8, 8, 8);
  listSecrecyHolder->layout()->addWidget(listSecrecy_);
  listLayout->addWidget(listSecrecyHolder);
  listStack_ = new QStackedWidget(listColumn);
  list_ = new HistoryListView(listStack_);
  list_->setAccessibleName(qs(localized("Dictations")));
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setMouseTracking(true);
  list_->viewport()->setAttribute(Qt::WA_Hover);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // A row's height follows whether its preview fits one line at the list's width.
  list_->setResizeMode(QListView::Adjust);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  listModel_ = new HistoryListModel(*model_, list_);
  list_->setModel(listModel_);
  list_->setItemDelegate(new HistoryRowDelegate(
      [this](int row) {
        if (const HistoryItem* item = listModel_->itemAt(row)) model_->copyItems({*item});
      },
      list_));
  listStack_->addWidget(list_);
  noResults_ = new EmptyStateView("magnifyingglass", qs(localized("No Results")), {}, listStack_);
  listStack_->addWidget(noResults_);
  listLayout->addWidget(listStack_, 1);
  split->addWidget(listColumn);
  split->addWidget(divider(listPage_, true));
  auto* detailHolder = new QWidget(listPage_);
  detailColumn_ = new QVBoxLayout(detailHolder);
  detailColumn_->setContentsMargins(0, 0, 0, 0);
  // At least 280 wide, more where the detail's buttons need it (a minimum set
  // on the holder itself would hide the detail's own from the layout).
  detailColumn_->addItem(new QSpacerItem(280, 0, QSizePolicy::Fixed, QSizePolicy::Fixed));
  noSelection_ = new EmptyStateView("text.cursor", qs(localized("Select a dictation")),
                                    qs(localized("Double-click copies it right away.")), detailHolder);
  detailColumn_->addWidget(noSelection_);
  split->addWidget(detailHolder, 1);
  stack_->addWidget(listPage_);

  connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected, const QItemSelection& deselected) {
            if (syncingSelection_) return;
            std::set<Uuid> next = model_->selection();
            if (!static_cast<HistoryListView*>(list_)->lastGestureReplaced()) {
              for (const QModelIndex& index : deselected.indexes())
                if (const HistoryItem* item = listModel_->itemAt(index.row())) next.erase(item->id);
              for (const QModelIndex& index : selected.indexes())
                if (const HistoryItem* item = listModel_->itemAt(index.row())) next.insert(item->id);
            } else {
              next.clear();
              for (const QModelIndex& index : list_->selectionModel()->selectedIndexes())
                if (const HistoryItem* item = listModel_->itemAt(index.row())) next.insert(item->id);
            }
            model_->setSelection(std::move(next));
            updateDetail();
          });
  connect(list_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
    if (!listModel_->itemAt(index.row())) return;
    model_->copyItems(model_->itemsWithIds(clickedSet(index.row())));
  });
  connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& pos) {
    const QModelIndex index = list_->indexAt(pos);
    if (!index.isValid() || !listModel_->itemAt(index.row())) return;
    QMenu* menu = makeContextMenu(clickedSet(index.row()), this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(list_->viewport()->mapToGlobal(pos));
  });
  static_cast<HistoryListView*>(list_)->onCopy = [this] { model_->copySelection(); };
  static_cast<HistoryListView*>(list_)->onDelete = [this] { model_->deleteSelection(); };
  for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
    auto* returnKey = new QShortcut(QKeySequence(key), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
    connect(returnKey, &QShortcut::activated, this, [this] {
      if (detail_ && !search_->hasFocus()) detail_->copyFinalText();
    });
  }

  toastOverlay_ = new ToastOverlay(this, toast_);
  model_->onChange = [this] { refresh(); };
  if (context_.state) {
    stateObserver_ = context_.state->addObserver([this](StateField field) {
      if (field == StateField::cleanupModel && detail_) detail_->setCleanUpAvailable(cleanUpAvailable());
    });
  }
  // The texts are folded for searching a slice at a time while the page is
  // idle, so that the first keystroke finds them ready.
  foldTimer_ = new QTimer(this);
  foldTimer_->setInterval(0);
  connect(foldTimer_, &QTimer::timeout, this, [this] {
    QElapsedTimer slice;
    slice.start();
    bool done = false;
    while (!(done = model_->prepareSearch(64)) && slice.elapsed() < 4) {
    }
    if (done) foldTimer_->stop();
  });
  model_->selectFirstIfNothingSelected();
  refresh();
}

HistoryPage::~HistoryPage() {
  // The overlay follows the page's toast model: it goes first.
  delete toastOverlay_;
  if (context_.state && stateObserver_) context_.state->removeObserver(stateObserver_);
  model_->onChange = nullptr;
  model_->onToast = nullptr;
}

QWidget* HistoryPage::currentContent() const { return stack_->currentWidget(); }

bool HistoryPage::cleanUpAvailable() const {
  return context_.state && context_.cleanUpHistoryItem && context_.state->cleanupModel().isReady() &&
         context_.state->cleanupEngine() != nullptr;
}

QMenu* HistoryPage::makeExportMenu(QWidget* parent, std::function<void(HistoryExport::Format)> run) {
  auto* menu = new QMenu(parent);
  for (HistoryExport::Format format : HistoryExport::kAllFormats)
    menu->addAction(qs(HistoryExport::title(format)), this, [run, format] { run(format); });
  return menu;
}

void HistoryPage::refresh() {
  const auto content = model_->content();
  const bool wasList = stack_->currentWidget() == listPage_;
  emptySecrecy_->parentWidget()->setVisible(model_->showsSecrecyNotice());
  listSecrecy_->parentWidget()->setVisible(model_->showsSecrecyNotice());
  switch (content) {
    case HistoryPageModel::Content::disabled: stack_->setCurrentWidget(disabledView_); break;
    case HistoryPageModel::Content::empty: stack_->setCurrentWidget(emptyPage_); break;
    case HistoryPageModel::Content::list: stack_->setCurrentWidget(listPage_); break;
  }
  // The first dictation to arrive is selected, as on opening the page.
  if (content == HistoryPageModel::Content::list && !wasList) model_->selectFirstIfNothingSelected();
  reloadList();
  updateToolbar();
  updateDetail();
  if (!model_->searchPrepared()) foldTimer_->start();
}

void HistoryPage::reloadList() {
  listModel_->reload();
  const bool none = model_->filteredItems().empty();
  if (none) {
    const std::string& typed = model_->search();
    noResults_->setTitle(typed.empty() ? qs(localized("No Results"))
                                       : qs(localizedFormat("No Results for “%@”", {typed})));
    noResults_->setDescription(typed.empty() ? QString() : qs(localized("Check the spelling or try a new search.")));
  }
  listStack_->setCurrentWidget(none ? static_cast<QWidget*>(noResults_) : list_);
  selectionToView();
}

void HistoryPage::selectionToView() {
  syncingSelection_ = true;
  QItemSelection selection;
  const auto& ids = model_->selection();
  int first = -1;
  if (!ids.empty()) {
    for (int row = 0; row < listModel_->rowCount(); ++row) {
      const HistoryItem* item = listModel_->itemAt(row);
      if (item && ids.count(item->id)) {
        selection.select(listModel_->index(row), listModel_->index(row));
        if (first < 0) first = row;
      }
    }
  }
  list_->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  if (first >= 0) list_->selectionModel()->setCurrentIndex(listModel_->index(first), QItemSelectionModel::NoUpdate);
  syncingSelection_ = false;
}

void HistoryPage::updateToolbar() {
  const QColor tone = palette().color(QPalette::ButtonText);
  filter_->setIcon(symbolIcon(model_->filterIsSet() ? "line.3.horizontal.decrease.circle.fill"
                                                    : "line.3.horizontal.decrease.circle",
                              model_->filterIsSet() ? palette().color(QPalette::Highlight) : tone));
  export_->setEnabled(model_->canExport());
}

void HistoryPage::updateDetail() {
  const std::vector<HistoryItem> selected = model_->selectedItems();
  if (selected.size() == 1 && detail_ && detail_->itemId() == selected[0].id) {
    detail_->setItem(selected[0]);
    detail_->setCleanUpAvailable(cleanUpAvailable());
    return;
  }
  // Hidden at once: the deletion waits for the event loop.
  if (detail_) {
    detail_->hide();
    detail_->deleteLater();
    detailColumn_->removeWidget(detail_);
    detail_ = nullptr;
  }
  if (summary_) {
    summary_->hide();
    summary_->deleteLater();
    detailColumn_->removeWidget(summary_);
    summary_ = nullptr;
  }
  noSelection_->setVisible(selected.empty());
  QWidget* holder = noSelection_->parentWidget();
  if (selected.size() == 1) {
    const Uuid id = selected[0].id;
    HistoryDetailView::Actions actions;
    actions.copy = [this](const std::string& text) { model_->copyText(text); };
    actions.remove = [this, id] { model_->deleteItems({id}); };
    actions.cleanUp = [this, id](std::optional<StyleLevel> level) {
      for (const HistoryItem& item : model_->itemsWithIds({id})) runCleanUp(item, level);
    };
    detail_ = new HistoryDetailView(selected[0], model_->calendar(), std::move(actions), holder);
    detail_->setCleanUpAvailable(cleanUpAvailable());
    detailColumn_->addWidget(detail_);
  } else if (selected.size() >= 2) {
    summary_ = new QWidget(holder);
    auto* column = new QVBoxLayout(summary_);
    column->setSpacing(14);
    column->addStretch(1);
    auto* icon = new QLabel(summary_);
    icon->setPixmap(symbolIcon("square.stack", secondaryTextColor(palette())).pixmap(40, 40));
    column->addWidget(icon, 0, Qt::AlignHCenter);
    auto* count = new QLabel(qs(localizedFormat("%@ dictations selected", {std::to_string(selected.size())})), summary_);
    count->setFont(scaledFont(font(), 1.25));
    column->addWidget(count, 0, Qt::AlignHCenter);
    auto* words =
        new QLabel(qs(localizedFormat("%@ words", {std::to_string(model_->selectedWordCount())})), summary_);
    greyText(words);
    column->addWidget(words, 0, Qt::AlignHCenter);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* copyAll = new QPushButton(qs(localized("Copy all")), summary_);
    makePrimaryButton(copyAll);
    connect(copyAll, &QPushButton::clicked, this, [this] { model_->copyItems(model_->selectedItems()); });
    buttons->addWidget(copyAll);
    auto* exportMenu = new QToolButton(summary_);
    exportMenu->setText(qs(localized("Export")));
    exportMenu->setPopupMode(QToolButton::InstantPopup);
    exportMenu->setToolButtonStyle(Qt::ToolButtonTextOnly);
    exportMenu->setMenu(makeExportMenu(exportMenu, [this](HistoryExport::Format format) {
      // The summary exports exactly the selected dictations.
      exportAs(format);
    }));
    buttons->addWidget(exportMenu);
    auto* remove = new QPushButton(qs(localized("Delete")), summary_);
    makeDestructiveButton(remove);
    connect(remove, &QPushButton::clicked, this, [this] { model_->deleteSelection(); });
    buttons->addWidget(remove);
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addStretch(1);
    summary_->setObjectName("HistorySelectionSummary");
    detailColumn_->addWidget(summary_);
  }
}

void HistoryPage::runCleanUp(const HistoryItem& item, std::optional<StyleLevel> level) {
  if (!context_.cleanUpHistoryItem || !detail_) return;
  detail_->setWorking(true);
  QPointer<HistoryDetailView> view = detail_;
  // The store tells the page of the new text; the view only stops waiting.
  context_.cleanUpHistoryItem(item, level, [view](std::optional<HistoryItem>) {
    if (view) view->setWorking(false);
  });
}

std::set<Uuid> HistoryPage::clickedSet(int row) const {
  const HistoryItem* item = listModel_->itemAt(row);
  if (!item) return {};
  if (model_->selection().count(item->id)) return model_->selection();
  return {item->id};
}

QMenu* HistoryPage::makeContextMenu(const std::set<Uuid>& ids, QWidget* parent) {
  const HistoryContextMenu spec = model_->contextMenu(ids);
  auto* menu = new QMenu(parent);
  menu->addAction(qs(spec.copyTitle), this, [this, items = spec.items] { model_->copyItems(items); });
  if (spec.copyOriginal)
    menu->addAction(qs(localized("Copy original")), this, [this, raw = spec.items[0].rawText] { model_->copyText(raw); });
  menu->addSeparator();
  menu->addAction(qs(localized("Delete")), this, [this, ids] { model_->deleteItems(ids); });
  return menu;
}

void HistoryPage::exportAs(HistoryExport::Format format) {
  const std::vector<HistoryItem> items = model_->itemsToExport();
  HistoryExport::SaveDialog dialog = HistoryExport::qtSaveDialog(this);
  if (context_.filePanels) {
    FilePanels* panels = context_.filePanels;
    dialog.choosePath = [panels, this](const std::string& proposedName, HistoryExport::Format f,
                                       ChosenPath chosen) {
      const std::string extension(HistoryExport::fileExtension(f));
      FilePanelType type{f == HistoryExport::Format::text  ? localized("Plain text")
                         : f == HistoryExport::Format::csv ? localized("Comma-separated text")
                                                           : std::string("JSON"),
                         {extension}};
      panels->chooseSaveFile(this, localized("Export"), proposedName, type, std::move(chosen));
    };
  }
  window()->raise();
  window()->activateWindow();
  HistoryExport::exportItems(items, format, dialog, model_->now(), model_->calendar());
}

}  // namespace talvenor
