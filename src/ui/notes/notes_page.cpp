#include "ui/notes/notes_page.h"

#include <algorithm>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/base/localization.h"
#include "state/app_state.h"
#include "packs/pack_manager.h"
#include "ui/kit/clipboard.h"
#include "ui/kit/colors.h"
#include "ui/kit/settings_icon.h"
#include "ui/kit/symbols.h"
#include "ui/notes/note_services.h"

namespace talvenor {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString loc(std::string_view english) { return qs(localized(english)); }

QFrame* line(Qt::Orientation orientation, QWidget* parent) {
  auto* f = new QFrame(parent);
  f->setFrameShape(orientation == Qt::Horizontal ? QFrame::HLine : QFrame::VLine);
  f->setFrameShadow(QFrame::Plain);
  QPalette p = f->palette();
  p.setColor(QPalette::WindowText, separatorColor(p));
  f->setPalette(p);
  return f;
}

QLabel* symbolLabel(std::string_view symbol, const QColor& colour, int size, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setPixmap(symbolIcon(symbol, colour).pixmap(size, size));
  l->setFixedSize(size, size);
  return l;
}

void setSecondary(QWidget* w) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, secondaryTextColor(p));
  w->setPalette(p);
}

// A centred title with its symbol, an optional line and an optional button.
QWidget* emptyState(std::string_view title, std::string_view description, QPushButton* button, QWidget* parent) {
  auto* w = new QWidget(parent);
  auto* v = new QVBoxLayout(w);
  v->addStretch(1);
  auto* icon = symbolLabel("note.text", secondaryTextColor(w->palette()), 44, w);
  v->addWidget(icon, 0, Qt::AlignHCenter);
  auto* t = new QLabel(loc(title), w);
  QFont f = t->font();
  f.setPointSizeF(f.pointSizeF() * 1.4);
  f.setBold(true);
  t->setFont(f);
  t->setAlignment(Qt::AlignCenter);
  v->addWidget(t);
  if (!description.empty()) {
    auto* d = new QLabel(loc(description), w);
    d->setWordWrap(true);
    d->setAlignment(Qt::AlignCenter);
    setSecondary(d);
    v->addWidget(d);
  }
  if (button) v->addWidget(button, 0, Qt::AlignHCenter);
  v->addStretch(1);
  return w;
}

class NoteRowDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QFontMetrics fm(option.font);
    if (index.data(NotesListModel::kindRole).toInt() == int(NotesListModel::Kind::day))
      return {option.rect.width(), fm.height() + 14};
    int h = 6 + fm.height() + 2;  // title
    const QString preview = index.data(NotesListModel::previewRole).toString();
    if (!preview.isEmpty()) {
      // One line or two: measuring the wrap of every row would make long
      // lists slow to open.
      const int w = std::max(80, option.rect.width() - 36);
      h += (fm.horizontalAdvance(preview) > w ? 2 * fm.lineSpacing() : fm.lineSpacing()) + 2;
    }
    h += fm.height() + 6;  // date line
    return {option.rect.width(), h};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    painter->save();
    const QPalette& pal = option.palette;
    const QRect r = option.rect.adjusted(10, 0, -10, 0);
    QFont font = option.font;
    const QColor secondary = secondaryTextColor(pal);
    if (index.data(NotesListModel::kindRole).toInt() == int(NotesListModel::Kind::day)) {
      font.setBold(true);
      font.setPointSizeF(font.pointSizeF() * 0.92);
      painter->setFont(font);
      painter->setPen(secondary);
      painter->drawText(r.adjusted(4, 8, 0, 0), Qt::AlignLeft | Qt::AlignTop, index.data().toString());
      painter->restore();
      return;
    }
    const bool selected = option.state & QStyle::State_Selected;
    if (selected) {
      painter->setRenderHint(QPainter::Antialiasing);
      painter->setPen(Qt::NoPen);
      painter->setBrush(pal.color(QPalette::Highlight));
      painter->drawRoundedRect(r.adjusted(0, 1, 0, -1), 6, 6);
    }
    const QColor primary = selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text);
    const QColor faded = selected ? primary : secondary;
    QRect text = r.adjusted(8, 6, -8, -3);
    const QFontMetrics fm(font);
    QFont title = font;
    title.setBold(true);
    painter->setFont(title);
    painter->setPen(index.data(NotesListModel::placeholderRole).toBool() ? faded : primary);
    painter->drawText(text.left(), text.top(), text.width(), fm.height(), Qt::AlignLeft,
                      QFontMetrics(title).elidedText(index.data().toString(), Qt::ElideRight, text.width()));
    int y = text.top() + fm.height() + 2;
    const QString preview = index.data(NotesListModel::previewRole).toString();
    painter->setFont(font);
    painter->setPen(faded);
    if (!preview.isEmpty()) {
      // The same rule as the row's height: one line when it fits, else two,
      // the second ending in an ellipsis.
      if (fm.horizontalAdvance(preview) <= text.width()) {
        painter->drawText(QRect(text.left(), y, text.width(), fm.lineSpacing()), Qt::AlignLeft, preview);
        y += fm.lineSpacing() + 2;
      } else {
        QTextLayout layout(preview, font);
        layout.beginLayout();
        QTextLine first = layout.createLine();
        first.setLineWidth(text.width());
        layout.endLayout();
        const QString rest = fm.elidedText(preview.mid(first.textLength()).trimmed(), Qt::ElideRight, text.width());
        painter->drawText(QRect(text.left(), y, text.width(), fm.lineSpacing()), Qt::AlignLeft,
                          preview.left(first.textLength()).trimmed());
        painter->drawText(QRect(text.left(), y + fm.lineSpacing(), text.width(), fm.lineSpacing()), Qt::AlignLeft,
                          rest);
        y += 2 * fm.lineSpacing() + 2;
      }
    }
    QFont small = font;
    small.setPointSizeF(font.pointSizeF() * 0.88);
    painter->setFont(small);
    const QFontMetrics sm(small);
    painter->setPen(selected ? primary : secondary.lighter(isDarkPalette(pal) ? 80 : 120));
    const QString time = index.data(NotesListModel::timeRole).toString();
    painter->drawText(text.left(), y, sm.horizontalAdvance(time) + 2, fm.height(), Qt::AlignLeft | Qt::AlignVCenter,
                      time);
    if (index.data(NotesListModel::summaryRole).toBool()) {
      const QColor purple = selected ? primary : tintTextColor(Tint::purple, isDarkPalette(pal));
      int x = text.left() + sm.horizontalAdvance(time) + 8;
      const int s = sm.height() - 2;
      paintSymbol(*painter, QRectF(x, y + (fm.height() - s) / 2.0, s, s), "sparkles", purple);
      painter->setPen(purple);
      const QString label = loc("AI summary");
      painter->drawText(x + s + 3, y, sm.horizontalAdvance(label) + 2, fm.height(), Qt::AlignLeft | Qt::AlignVCenter,
                        label);
    }
    painter->restore();
  }
};

class NotesListView final : public QListView {
 public:
  using QListView::QListView;
  std::function<void()> onDelete;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->matches(QKeySequence::Delete) || event->key() == Qt::Key_Backspace) {
      if (onDelete) onDelete();
      return;
    }
    QListView::keyPressEvent(event);
  }
};

}  // namespace

// ---- List model ----

NotesListModel::NotesListModel(NotesModel& model, QObject* parent) : QAbstractListModel(parent), model_(model) {
  reload();
}

void NotesListModel::reload() {
  std::vector<Row> rows;
  const TimePoint now = model_.now();
  for (const auto& group : model_.dayGroupRefs()) {
    rows.push_back({Kind::day, qs(NotesModel::dayTitle(group.day, now, model_.calendar())), {}, {}, false, false, {}});
    for (const Note* note : group.notes) rows.push_back(rowFor(*note));
  }
  auto same = [](const Row& a, const Row& b) {
    return a.kind == b.kind && (a.kind == Kind::day ? a.title == b.title : a.id == b.id);
  };
  // The rows that stay where they were at both ends; those between are
  // replaced.
  std::size_t front = 0;
  while (front < rows_.size() && front < rows.size() && same(rows_[front], rows[front])) ++front;
  std::size_t back = 0;
  while (back < rows_.size() - front && back < rows.size() - front &&
         same(rows_[rows_.size() - 1 - back], rows[rows.size() - 1 - back]))
    ++back;
  auto changedRows = [&](std::size_t from, std::size_t to, std::size_t offset) {
    for (std::size_t i = from; i < to; ++i) {
      if (sameRow(rows_[i], rows[i + offset])) continue;
      rows_[i] = rows[i + offset];
      const QModelIndex at = index(static_cast<int>(i));
      emit dataChanged(at, at);
    }
  };
  changedRows(0, front, 0);
  const std::size_t oldMiddle = rows_.size() - front - back;
  const std::size_t newMiddle = rows.size() - front - back;
  if (oldMiddle > 0) {
    beginRemoveRows({}, static_cast<int>(front), static_cast<int>(front + oldMiddle - 1));
    rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(front),
                rows_.begin() + static_cast<std::ptrdiff_t>(front + oldMiddle));
    endRemoveRows();
  }
  if (newMiddle > 0) {
    beginInsertRows({}, static_cast<int>(front), static_cast<int>(front + newMiddle - 1));
    rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(front),
                 rows.begin() + static_cast<std::ptrdiff_t>(front),
                 rows.begin() + static_cast<std::ptrdiff_t>(front + newMiddle));
    endInsertRows();
  }
  changedRows(front + newMiddle, rows_.size(), 0);
}

bool NotesListModel::sameRow(const Row& a, const Row& b) {
  return a.kind == b.kind && a.id == b.id && a.title == b.title && a.preview == b.preview && a.time == b.time &&
         a.summary == b.summary && a.placeholder == b.placeholder;
}

const NotesListModel::Row& NotesListModel::rowFor(const Note& note) {
  const std::uint64_t revision = model_.store().revision(note.id);
  auto it = cache_.find(note.id);
  if (it != cache_.end() && it->second.revision == revision && revision != 0) return it->second.row;
  Row row{Kind::note, {}, {}, {}, note.summary.has_value(), false, note.id};
  row.title = qs(note.title());
  if (row.title.isEmpty()) {
    row.title = loc("New note");
    row.placeholder = true;
  }
  // Two lines at most are shown: a long note gives only their worth.
  constexpr std::size_t kPreviewBytes = 400;
  row.preview = qs(note.summary ? NotesModel::summaryPreview(*note.summary) : note.preview(kPreviewBytes));
  if (row.preview.size() > static_cast<qsizetype>(kPreviewBytes)) row.preview.truncate(kPreviewBytes);
  row.time = qs(NotesModel::timeOfDay(note.modifiedAt, model_.calendar()));
  return cache_.insert_or_assign(note.id, Cached{revision, std::move(row)}).first->second.row;
}

int NotesListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant NotesListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole: return row.title;
    case Qt::AccessibleTextRole:
      return row.kind == Kind::day ? row.title : row.title + (row.preview.isEmpty() ? "" : ", " + row.preview);
    case kindRole: return static_cast<int>(row.kind);
    case idRole: return qs(row.id.string());
    case previewRole: return row.preview;
    case timeRole: return row.time;
    case summaryRole: return row.summary;
    case placeholderRole: return row.placeholder;
    default: return {};
  }
}

Qt::ItemFlags NotesListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  if (rows_[static_cast<std::size_t>(index.row())].kind == Kind::day) return Qt::ItemIsEnabled;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

int NotesListModel::rowOf(const Uuid& id) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].kind == Kind::note && rows_[i].id == id) return static_cast<int>(i);
  return -1;
}

// ---- Editor ----

namespace {

// The text as the editor gives it back: its plain text knows one line break
// and no no-break space, and it takes U+FDD0 and U+FDD1 for the marks of
// its frames, which part lines too. Without this a note with CR LF or
// U+2028 would never be found to start with what the editor shows.
QString asTheEditorShowsIt(QString text) {
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  text.replace(QChar::LineSeparator, QLatin1Char('\n'));
  text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
  text.replace(QChar(0xFDD0), QLatin1Char('\n'));
  text.replace(QChar(0xFDD1), QLatin1Char('\n'));
  text.replace(QChar::Nbsp, QLatin1Char(' '));
  return text;
}

// Where the text the editor shows up to `shown` characters ends in `stored`:
// CR LF is one line break in the editor, everything else one for one.
qsizetype storedPosition(const QString& stored, qsizetype shown) {
  qsizetype at = 0;
  for (qsizetype i = 0; i < shown && at < stored.size(); ++i)
    at += stored[at] == QLatin1Char('\r') && at + 1 < stored.size() && stored[at + 1] == QLatin1Char('\n') ? 2 : 1;
  return at;
}

// The stored text with the user's change in the editor, and nothing else
// changed: what the editor shows differently (line breaks, no-break spaces)
// stays as it was outside the part the user edited.
QString withTheEdit(const QString& stored, const QString& edited) {
  const QString shown = asTheEditorShowsIt(stored);
  if (edited == shown) return stored;
  const qsizetype limit = std::min(shown.size(), edited.size());
  qsizetype prefix = 0;
  while (prefix < limit && shown[prefix] == edited[prefix]) ++prefix;
  qsizetype suffix = 0;
  while (suffix < limit - prefix && shown[shown.size() - 1 - suffix] == edited[edited.size() - 1 - suffix]) ++suffix;
  const qsizetype from = storedPosition(stored, prefix);
  const qsizetype to = storedPosition(stored, shown.size() - suffix);
  return stored.left(from) + edited.mid(prefix, edited.size() - prefix - suffix) + stored.mid(to);
}

}  // namespace

NoteEditorView::NoteEditorView(NoteEditorModel::Services services, Uuid id, QWidget* parent)
    : QWidget(parent), model_(std::make_unique<NoteEditorModel>(std::move(services), id)) {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  const QColor purple = tintColor(Tint::purple);
  const QColor secondary = secondaryTextColor(palette());

  // Summary panel.
  panel_ = new QScrollArea(this);
  panel_->setFrameShape(QFrame::NoFrame);
  panel_->setWidgetResizable(true);
  panel_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* panelBody = new QWidget(panel_);
  auto* pv = new QVBoxLayout(panelBody);
  pv->setContentsMargins(16, 16, 16, 4);
  pv->setSpacing(8);
  card_ = new QWidget(panelBody);
  card_->setObjectName("summaryCard");
  QColor fill = purple;
  fill.setAlphaF(0.08);
  card_->setStyleSheet(QString("#summaryCard { background: %1; border-radius: 12px; }").arg(fill.name(QColor::HexArgb)));
  auto* cv = new QVBoxLayout(card_);
  cv->setContentsMargins(14, 14, 14, 14);
  cv->setSpacing(8);
  // The whole header row is one button: the label, then the chevron at the far side.
  cardHeader_ = new QPushButton(card_);
  cardHeader_->setFlat(true);
  cardHeader_->setCursor(Qt::PointingHandCursor);
  cardHeader_->setAccessibleName(loc("AI summary"));
  cardHeader_->setStyleSheet("QPushButton { border: none; background: transparent; }");
  auto* hh = new QHBoxLayout(cardHeader_);
  hh->setContentsMargins(0, 0, 0, 0);
  hh->setSpacing(6);
  hh->addWidget(symbolLabel("sparkles", purple, 16, cardHeader_));
  auto* headerText = new QLabel(loc("AI summary"), cardHeader_);
  // The tint itself reads below 4.5:1 on the card; its text shade does not.
  headerText->setStyleSheet(QString("color: %1; font-weight: bold;").arg(tintTextColor(Tint::purple).name()));
  hh->addWidget(headerText);
  hh->addStretch(1);
  chevron_ = new QLabel(cardHeader_);
  chevron_->setFixedSize(14, 14);
  hh->addWidget(chevron_);
  cardHeader_->setMinimumHeight(headerText->sizeHint().height() + 2);
  connect(cardHeader_, &QPushButton::clicked, this, [this] { model_->toggleSummaryExpanded(); });
  cv->addWidget(cardHeader_);
  summaryText_ = new QLabel(card_);
  summaryText_->setWordWrap(true);
  summaryText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  cv->addWidget(summaryText_);
  staleRow_ = new QWidget(card_);
  auto* sh = new QHBoxLayout(staleRow_);
  sh->setContentsMargins(0, 0, 0, 0);
  sh->addWidget(symbolLabel("clock.arrow.circlepath", secondary, 14, staleRow_));
  stale_ = new QLabel(loc("The note changed since this summary."), staleRow_);
  stale_->setWordWrap(true);
  setSecondary(stale_);
  sh->addWidget(stale_, 1);
  cv->addWidget(staleRow_);
  pv->addWidget(card_);
  summarizingRow_ = new QWidget(panelBody);
  auto* zh = new QHBoxLayout(summarizingRow_);
  zh->setContentsMargins(0, 0, 0, 0);
  zh->addWidget(symbolLabel("sparkles", secondary, 16, summarizingRow_));
  summarizingText_ = new QLabel(summarizingRow_);
  setSecondary(summarizingText_);
  zh->addWidget(summarizingText_, 1);
  pv->addWidget(summarizingRow_);
  messageRow_ = new QWidget(panelBody);
  auto* mh = new QHBoxLayout(messageRow_);
  mh->setContentsMargins(0, 0, 0, 0);
  messageIcon_ = new QLabel(messageRow_);
  message_ = new QLabel(messageRow_);
  message_->setWordWrap(true);
  // The symbol centred on the text's first line: the text keeps to the top of
  // its label, which the panel may make taller than the text.
  message_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  messageIcon_->setFixedSize(16, std::max(16, QFontMetrics(message_->font()).lineSpacing()));
  messageIcon_->setAlignment(Qt::AlignCenter);
  mh->addWidget(messageIcon_, 0, Qt::AlignTop);
  mh->addWidget(message_, 1);
  pv->addWidget(messageRow_);
  panel_->setWidget(panelBody);
  v->addWidget(panel_);

  // Said when the note changed elsewhere while the user typed.
  keptBesideRow_ = new QWidget(this);
  auto* kh = new QHBoxLayout(keptBesideRow_);
  kh->setContentsMargins(16, 10, 16, 0);
  kh->setSpacing(8);
  auto* keptIcon = new QLabel(keptBesideRow_);
  keptIcon->setFixedSize(16, 16);
  keptIcon->setPixmap(symbolIcon("info.circle", secondary).pixmap(16, 16));
  kh->addWidget(keptIcon, 0, Qt::AlignTop);
  keptBeside_ = new QLabel(keptBesideRow_);
  keptBeside_->setWordWrap(true);
  setSecondary(keptBeside_);
  kh->addWidget(keptBeside_, 1);
  keptBesideRow_->setVisible(false);
  v->addWidget(keptBesideRow_);

  // Text.
  editor_ = new QPlainTextEdit(this);
  editor_->setFrameShape(QFrame::NoFrame);
  editor_->setPlaceholderText(loc("Type, or dictate with Dictate or your dictation key …"));
  editor_->setAccessibleName(loc("Note"));
  editor_->viewport()->setAutoFillBackground(false);
  editor_->setStyleSheet("QPlainTextEdit { background: transparent; padding: 8px 12px; }");
  v->addWidget(editor_, 1);
  // A keystroke only marks the text as changed; it is read out of the editor
  // when it is saved, not converted whole each time.
  // Read while the model still holds the text before the edit (its `text`
  // gives that one then), so that only what the user changed changes.
  model_->setTextSource([this] { return withTheEdit(qs(model_->text()), editor_->toPlainText()).toStdString(); },
                        [this] {
                          const QTextDocument* document = editor_->document();
                          const int count = document->characterCount();
                          for (int i = 0; i < count; ++i) {
                            const QChar c = document->characterAt(i);
                            if (!c.isSpace() && c != QChar::ParagraphSeparator && !c.isNull()) return false;
                          }
                          return true;
                        });
  connect(editor_, &QPlainTextEdit::textChanged, this, [this] {
    if (!updatingEditor_) model_->textEdited();
  });
  v->addWidget(line(Qt::Horizontal, this));

  // Bottom bar.
  auto* bar = new QWidget(this);
  auto* bh = new QHBoxLayout(bar);
  bh->setContentsMargins(16, 10, 16, 10);
  bh->setSpacing(12);
  summarize_ = new QPushButton(symbolIcon("sparkles", palette().color(QPalette::ButtonText)), {}, bar);
  connect(summarize_, &QPushButton::clicked, this, [this] { model_->summarize(); });
  bh->addWidget(summarize_);
  bh->addStretch(1);
  status_ = new QWidget(bar);
  auto* st = new QHBoxLayout(status_);
  st->setContentsMargins(0, 0, 0, 0);
  st->setSpacing(8);
  dot_ = new QLabel(status_);
  dot_->setFixedSize(8, 8);
  dot_->setStyleSheet(QString("background: %1; border-radius: 4px;").arg(tintColor(Tint::red).name()));
  st->addWidget(dot_);
  elapsed_ = new QLabel(status_);
  elapsed_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  st->addWidget(elapsed_);
  statusText_ = new QLabel(status_);
  setSecondary(statusText_);
  st->addWidget(statusText_);
  bh->addWidget(status_);
  dictate_ = new QPushButton(bar);
  dictate_->setMinimumWidth(110);
  dictate_->setMinimumHeight(32);
  dictate_->setToolTip(loc("Dictate into this note") + " (Ctrl+Shift+D)");
  connect(dictate_, &QPushButton::clicked, this, [this] { model_->toggleDictation(); });
  bh->addWidget(dictate_);
  // The note-dictation shortcut: the same as the button, wherever the focus
  // is in the window (one editor at most exists at a time).
  auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_D), this);
  shortcut->setContext(Qt::WindowShortcut);
  connect(shortcut, &QShortcut::activated, this, [this] {
    if (model_->dictateEnabled()) model_->toggleDictation();
  });
  v->addWidget(bar);

  ticker_ = new QTimer(this);
  ticker_->setInterval(500);
  connect(ticker_, &QTimer::timeout, this, [this] { refresh(); });

  model_->onChange = [this] { refresh(); };
  model_->onTextReplaced = [this] { setEditorText(); };
  model_->load();
  setEditorText();
  refresh();
}

NoteEditorView::~NoteEditorView() {
  model_->onChange = nullptr;
  model_->onTextReplaced = nullptr;
}

void NoteEditorView::setEditorText() {
  const QString text = asTheEditorShowsIt(qs(model_->text()));
  const QString shown = editor_->toPlainText();
  if (shown == text) return;
  updatingEditor_ = true;
  if (!shown.isEmpty() && text.startsWith(shown)) {
    // Dictated text arrives at the end: one step to undo, and the user's
    // cursor and selection stay where they were, also at the very end.
    QTextCursor user = editor_->textCursor();
    user.setKeepPositionOnInsert(true);
    editor_->setTextCursor(user);
    QTextCursor end(editor_->document());
    end.movePosition(QTextCursor::End);
    end.beginEditBlock();
    end.insertText(text.mid(shown.size()));
    end.endEditBlock();
    user = editor_->textCursor();
    user.setKeepPositionOnInsert(false);
    editor_->setTextCursor(user);
  } else {
    QTextCursor cursor = editor_->textCursor();
    const int position = cursor.position();
    editor_->setPlainText(text);
    cursor = editor_->textCursor();
    cursor.setPosition(std::min(position, static_cast<int>(text.size())));
    editor_->setTextCursor(cursor);
  }
  updatingEditor_ = false;
}

void NoteEditorView::refresh() {
  NoteEditorModel& m = *model_;
  const Note* note = m.stored();
  panel_->setVisible(m.showsSummaryPanel());
  card_->setVisible(m.showsSummaryCard());
  if (m.showsSummaryCard()) {
    summaryText_->setText(qs(*note->summary));
    summaryText_->setVisible(m.summaryExpanded());
    staleRow_->setVisible(m.summaryExpanded() && m.summaryIsStale());
    QPixmap chevron = symbolIcon("chevron.right", tintColor(Tint::purple)).pixmap(14, 14);
    if (m.summaryExpanded()) chevron = chevron.transformed(QTransform().rotate(90));
    chevron_->setPixmap(chevron);
  }
  keptBesideRow_->setVisible(m.keptBesideNotice().has_value());
  if (m.keptBesideNotice()) keptBeside_->setText(qs(*m.keptBesideNotice()));
  summarizingRow_->setVisible(m.summarizing());
  summarizingText_->setText(qs(m.summarizingText()));
  messageRow_->setVisible(m.summaryError().has_value());
  if (m.summaryError()) {
    message_->setText(qs(*m.summaryError()));
    const bool info = m.summaryErrorIsInfo();
    const QColor colour = info ? secondaryTextColor(palette()) : tintTextColor(Tint::red);
    messageIcon_->setPixmap(symbolIcon(info ? "info.circle" : "exclamationmark.triangle", colour).pixmap(16, 16));
    QPalette p = message_->palette();
    p.setColor(QPalette::WindowText, info ? secondaryTextColor(palette()) : palette().color(QPalette::WindowText));
    message_->setPalette(p);
  }
  const int maxHeight = m.summaryExpanded() ? 240 : 56;
  panel_->widget()->adjustSize();
  panel_->setFixedHeight(std::min(maxHeight, panel_->widget()->sizeHint().height()));

  summarize_->setText(qs(m.summarizeTitle()));
  summarize_->setEnabled(m.summarizeEnabled());

  const auto status = m.dictationStatus();
  status_->setVisible(status != NoteEditorModel::DictationStatus::none);
  dot_->setVisible(status == NoteEditorModel::DictationStatus::listening);
  elapsed_->setVisible(status == NoteEditorModel::DictationStatus::listening && m.dictationStarted());
  if (m.dictationStarted()) {
    const auto seconds = std::max<long long>(
        0, std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now() - *m.dictationStarted())
               .count());
    elapsed_->setText(QString("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar('0')));
  }
  statusText_->setText(status == NoteEditorModel::DictationStatus::listening ? loc("Listening")
                                                                            : loc("Writing it down …"));
  if (status == NoteEditorModel::DictationStatus::listening) {
    if (!ticker_->isActive()) ticker_->start();
  } else {
    ticker_->stop();
  }
  const bool stop = m.dictateShowsStop();
  dictate_->setText(stop ? loc("Stop") : loc("Dictate"));
  const QColor tint = stop ? tintColor(Tint::red) : palette().color(QPalette::Highlight);
  QColor faded = tint;
  faded.setAlphaF(0.35);
  const QString style = (QString("QPushButton { background: %1; color: white; border: none; border-radius: 6px; "
                                  "padding: 4px 14px; font-weight: bold; } "
                                  "QPushButton:disabled { background: %2; color: rgba(255, 255, 255, 190); }")
                              .arg(tint.name(), faded.name(QColor::HexArgb)));
  // Set only when it changes: a style sheet restyles the button, which a
  // keystroke in the note need not do.
  if (dictate_->styleSheet() != style) dictate_->setStyleSheet(style);
  dictate_->setIcon(stop ? QIcon() : symbolIcon("mic", QColor(255, 255, 255, m.dictateEnabled() ? 255 : 190)));
  dictate_->setAccessibleName(dictate_->text());
  dictate_->setEnabled(m.dictateEnabled());
  if (afterChange) afterChange();
}

// ---- Page ----

NotesPage::NotesPage(UiContext& context, NoteDictation* dictation, NoteSummarizer* summarizer, QWidget* parent)
    : QWidget(parent), context_(context), dictation_(dictation), summarizer_(summarizer), toast_(*context.queue) {
  if (!dictation_ && context.state) {
    ownDictation_ = std::make_unique<AppStateNoteDictation>(*context.state);
    dictation_ = ownDictation_.get();
  }
  if (!summarizer_ && context.state && context.queue) {
    ownSummarizer_ =
        std::make_unique<CleanupModelSummarizer>(*context.state, *context.queue, context.settings, context.wallClock);
    summarizer_ = ownSummarizer_.get();
  }
  static const SystemWallClock systemClock;
  const WallClock& clock = context.wallClock ? *context.wallClock : static_cast<const WallClock&>(systemClock);
  model_ = std::make_unique<NotesModel>(*context.notes, context.history, clock);

  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);

  // The toolbar: search, share, new note.
  auto* toolbar = new QWidget(this);
  auto* th = new QHBoxLayout(toolbar);
  th->setContentsMargins(12, 8, 12, 8);
  th->setSpacing(8);
  auto* title = new QLabel(qs(localized("Notes")), toolbar);
  QFont tf = title->font();
  tf.setBold(true);
  tf.setPointSizeF(tf.pointSizeF() * 1.25);
  title->setFont(tf);
  th->addWidget(title);
  th->addStretch(1);
  share_ = new QToolButton(toolbar);
  share_->setToolButtonStyle(Qt::ToolButtonTextOnly);
  share_->setText(loc("Share"));
  share_->setAccessibleName(loc("Share"));
  th->addWidget(share_);
  newNote_ = new QPushButton(symbolIcon("note.text", palette().color(QPalette::ButtonText)), loc("New Note"), toolbar);
  newNote_->setToolTip(loc("New note"));
  connect(newNote_, &QPushButton::clicked, this, [this] { model_->newNote(); });
  th->addWidget(newNote_);
  search_ = new QLineEdit(toolbar);
  search_->setPlaceholderText(loc("Search notes"));
  search_->setAccessibleName(loc("Search notes"));
  search_->setClearButtonEnabled(true);
  search_->addAction(symbolIcon("magnifyingglass", secondaryTextColor(palette())), QLineEdit::LeadingPosition);
  search_->setFixedWidth(220);
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& t) { model_->setSearch(t.toStdString()); });
  th->addWidget(search_);
  v->addWidget(toolbar);
  v->addWidget(line(Qt::Horizontal, this));

  stack_ = new QStackedWidget(this);
  auto* emptyButton = new QPushButton(loc("New Note"), this);
  emptyButton->setIcon(symbolIcon("note.text", palette().color(QPalette::ButtonText)));
  connect(emptyButton, &QPushButton::clicked, this, [this] { model_->newNote(); });
  stack_->addWidget(emptyState("No notes yet", "Write notes here, or dictate them straight into a note.", emptyButton,
                               stack_));

  auto* content = new QWidget(stack_);
  auto* ch = new QHBoxLayout(content);
  ch->setContentsMargins(0, 0, 0, 0);
  ch->setSpacing(0);
  auto* column = new QWidget(content);
  column->setFixedWidth(250);
  auto* cv = new QVBoxLayout(column);
  cv->setContentsMargins(0, 0, 0, 0);
  cv->setSpacing(0);
  auto* secrecyRow = new QWidget(column);
  auto* sr = new QHBoxLayout(secrecyRow);
  sr->setContentsMargins(8, 8, 8, 8);
  sr->addWidget(symbolLabel("lock.shield", secondaryTextColor(palette()), 16, secrecyRow), 0, Qt::AlignTop);
  secrecy_ = new QLabel(loc("Professional secrecy is on: notes stay on this computer and are not synced."), secrecyRow);
  secrecy_->setWordWrap(true);
  setSecondary(secrecy_);
  sr->addWidget(secrecy_, 1);
  cv->addWidget(secrecyRow);
  auto* list = new NotesListView(column);
  list_ = list;
  list_->setFrameShape(QFrame::NoFrame);
  list_->setAccessibleName(loc("Notes"));
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setUniformItemSizes(false);
  // Rows are laid out in batches, so that a long list paints at once.
  list_->setLayoutMode(QListView::Batched);
  list_->setBatchSize(64);
  list_->setItemDelegate(new NoteRowDelegate(list_));
  listModel_ = new NotesListModel(*model_, list_);
  list_->setModel(listModel_);
  list_->setContextMenuPolicy(Qt::CustomContextMenu);
  list->onDelete = [this] { deleteSelected(); };
  connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
    const QModelIndex index = list_->indexAt(at);
    if (!index.isValid() || index.data(NotesListModel::kindRole).toInt() != int(NotesListModel::Kind::note)) return;
    const auto id = Uuid::parse(index.data(NotesListModel::idRole).toString().toStdString());
    if (!id) return;
    // On the heap: a page replaced while the menu is open takes it along.
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(loc("Delete")), &QAction::triggered, this, [this, id = *id] { model_->deleteNote(id); });
    menu->popup(list_->viewport()->mapToGlobal(at));
  });
  cv->addWidget(list_, 1);
  ch->addWidget(column);
  ch->addWidget(line(Qt::Vertical, content));
  detail_ = new QStackedWidget(content);
  detail_->setMinimumWidth(360);
  detail_->addWidget(emptyState("Select a note", "", nullptr, detail_));
  ch->addWidget(detail_, 1);
  stack_->addWidget(content);
  v->addWidget(stack_, 1);

  toastOverlay_ = new ToastOverlay(this, toast_);
  model_->onChange = [this] { refresh(); };
  refresh();
}

NotesPage::~NotesPage() {
  model_->onChange = nullptr;
  // The editor hands over (saves, keeps a running dictation going to its
  // note) before the models it reads go.
  delete editor_;
  editor_ = nullptr;
  // The overlay reads the toast, which goes before the child widgets do.
  delete toastOverlay_;
}

void NotesPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (appeared_) return;
  appeared_ = true;
  model_->appear();
}

void NotesPage::refresh() {
  stack_->setCurrentIndex(model_->isEmpty() ? 0 : 1);
  secrecy_->parentWidget()->setVisible(model_->secrecyOn());
  // Rows taken out under the current one would move it to a neighbour: the
  // selection is the model's, set again below.
  syncingSelection_ = true;
  listModel_->reload();
  if (model_->selection()) {
    const int row = listModel_->rowOf(*model_->selection());
    if (row >= 0) list_->setCurrentIndex(listModel_->index(row));
    else list_->clearSelection();
  } else {
    list_->clearSelection();
  }
  syncingSelection_ = false;
  if (!list_->property("connected").toBool()) {
    list_->setProperty("connected", true);
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
              if (syncingSelection_ || !current.isValid()) return;
              if (current.data(NotesListModel::kindRole).toInt() != int(NotesListModel::Kind::note)) return;
              model_->select(Uuid::parse(current.data(NotesListModel::idRole).toString().toStdString()));
            });
  }
  syncEditor();
  syncShare();
}

void NotesPage::syncEditor() {
  const Note* note = model_->selectedNoteRef();
  if (editor_ && (!note || editor_->model().noteID() != note->id)) {
    detail_->removeWidget(editor_);
    delete editor_;
    editor_ = nullptr;
  }
  if (note && !editor_) {
    PackManager* packs = context_.packs;
    NoteEditorModel::Services services{*context_.notes, *context_.queue,
                                       model_->clock(), dictation_,
                                       summarizer_, [packs] { return packs && packs->isPackageOn("medical"); }};
    editor_ = new NoteEditorView(std::move(services), note->id, detail_);
    editor_->afterChange = [this] { syncShare(); };
    detail_->addWidget(editor_);
  }
  detail_->setCurrentIndex(editor_ ? 1 : 0);
}

void NotesPage::syncShare() {
  share_->setVisible(editor_ != nullptr);
  if (!editor_) return;
  NoteEditorModel& m = editor_->model();
  delete share_->menu();
  share_->setMenu(nullptr);
  disconnect(share_, &QToolButton::clicked, nullptr, nullptr);
  if (m.shareIsMenu()) {
    auto* menu = new QMenu(share_);
    menu->addAction(loc("Share note"), this, [this] { share(NoteSharePart::note); });
    menu->addAction(loc("Share summary"), this, [this] { share(NoteSharePart::summary); });
    menu->addAction(loc("Share both"), this, [this] { share(NoteSharePart::both); });
    share_->setMenu(menu);
    share_->setPopupMode(QToolButton::InstantPopup);
    share_->setEnabled(true);
  } else {
    share_->setPopupMode(QToolButton::DelayedPopup);
    connect(share_, &QToolButton::clicked, this, [this] { share(std::nullopt); });
    share_->setEnabled(m.singleShareEnabled());
  }
}

void NotesPage::share(std::optional<NoteSharePart> part) {
  if (!editor_ || !context_.clipboard) return;
  context_.clipboard->copy(editor_->model().shareText(part));
  toast_.show(localized("Copied"));
}

void NotesPage::deleteSelected() {
  if (model_->selection()) model_->deleteNote(*model_->selection());
}

}  // namespace talvenor
