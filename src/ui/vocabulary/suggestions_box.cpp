#include "ui/vocabulary/suggestions_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/base/localization.h"
#include "core/settings/personalization_store.h"
#include "ui/kit/colors.h"
#include "ui/kit/symbols.h"

namespace talvenor {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QLabel* toned(const QString& text, const QColor& color, double scale, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, color);
  label->setPalette(pal);
  if (scale != 1.0) {
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    label->setFont(font);
  }
  return label;
}

}  // namespace

SuggestionsBoxModel::SuggestionsBoxModel(SuggestionStore& suggestions, PersonalizationStore& store)
    : suggestions_(suggestions), store_(store) {
  observer_ = suggestions_.addObserver([this](SuggestionStore::Field field) {
    if (field == SuggestionStore::Field::items && onChange) onChange();
  });
}

SuggestionsBoxModel::~SuggestionsBoxModel() { suggestions_.removeObserver(observer_); }

std::string SuggestionsBoxModel::label() const {
  return localizedFormat("Suggestions from your corrections (%lld)", {std::to_string(suggestions_.items().size())});
}

std::vector<SuggestionsBoxModel::Row> SuggestionsBoxModel::rows() const {
  std::vector<Row> out;
  for (const auto& s : suggestions_.items()) {
    if (out.size() == kShownRows) break;
    out.push_back({s.id, s.misheard, s.term, s.count >= 2 ? "×" + std::to_string(s.count) : std::string(), s.appName});
  }
  return out;
}

void SuggestionsBoxModel::accept(const Uuid& id) {
  for (const auto& s : suggestions_.items())
    if (s.id == id) return acceptSuggestion(suggestions_, store_, s);
}

void SuggestionsBoxModel::ignore(const Uuid& id) {
  for (const auto& s : suggestions_.items())
    if (s.id == id) return suggestions_.dismiss(s);
}

SuggestionsBox::SuggestionsBox(SuggestionStore& suggestions, PersonalizationStore& store, QWidget* parent)
    : QFrame(parent), model_(suggestions, store) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(10, 10, 10, 10);
  column->setSpacing(0);
  auto* top = new QHBoxLayout;
  top->setSpacing(4);
  disclosure_ = new QToolButton(this);
  disclosure_->setAutoRaise(true);
  disclosure_->setArrowType(Qt::DownArrow);
  disclosure_->setStyleSheet("QToolButton { border: none; }");
  auto* bulb = new QLabel(this);
  bulb->setPixmap(symbolIcon("lightbulb", tintColor(Tint::yellow)).pixmap(QSize(16, 16), devicePixelRatioF()));
  title_ = new QLabel(this);
  QFont medium = title_->font();
  medium.setWeight(QFont::Medium);
  title_->setFont(medium);
  top->addWidget(disclosure_);
  top->addWidget(bulb);
  top->addWidget(title_);
  top->addStretch(1);
  column->addLayout(top);
  content_ = new QWidget(this);
  rows_ = new QVBoxLayout(content_);
  rows_->setContentsMargins(0, 6, 0, 0);
  rows_->setSpacing(6);
  column->addWidget(content_);
  connect(disclosure_, &QToolButton::clicked, this, [this] {
    model_.setExpanded(!model_.expanded());
    content_->setVisible(model_.expanded());
    disclosure_->setArrowType(model_.expanded() ? Qt::DownArrow : Qt::RightArrow);
  });
  model_.onChange = [this] { rebuild(); };
  rebuild();
}

int SuggestionsBox::shownRows() const { return rows_->count(); }

QWidget* SuggestionsBox::row(int index) const {
  auto* item = rows_->itemAt(index);
  return item ? item->widget() : nullptr;
}

void SuggestionsBox::rebuild() {
  setVisible(model_.visible());
  title_->setText(qs(model_.label()));
  disclosure_->setAccessibleName(title_->text());
  // At most eight rows: rebuilt whole when the suggestions change.
  while (auto* item = rows_->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  const QColor secondary = secondaryTextColor(palette());
  // The application's name is text too: a paler grey would not read on the box's tint.
  const QColor tertiary = secondary;
  const auto rows = model_.rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    auto* line = new QWidget(content_);
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* misheard = toned(qs(r.misheard), secondary, 1.0, line);
    QFont struck = misheard->font();
    struck.setStrikeOut(true);
    misheard->setFont(struck);
    auto* arrow = new QLabel(line);
    arrow->setPixmap(symbolIcon("arrow.right", secondary).pixmap(QSize(12, 12), devicePixelRatioF()));
    auto* term = new QLabel(qs(r.term), line);
    QFont bold = term->font();
    bold.setWeight(QFont::DemiBold);
    term->setFont(bold);
    layout->addWidget(misheard);
    layout->addWidget(arrow);
    layout->addWidget(term);
    if (!r.count.empty()) layout->addWidget(toned(qs(r.count), secondary, 0.85, line));
    layout->addWidget(toned(qs(r.appName), tertiary, 0.85, line));
    layout->addStretch(1);
    auto* add = new QPushButton(qs(localized("Add")), line);
    add->setAccessibleName(qs(localized("Add")) + " " + qs(r.term));
    auto* ignore = new QToolButton(line);
    ignore->setAutoRaise(true);
    ignore->setIcon(symbolIcon("xmark", secondary));
    ignore->setToolTip(qs(localized("Ignore")));
    ignore->setAccessibleName(qs(localized("Ignore")));
    layout->addWidget(add);
    layout->addWidget(ignore);
    // Deferred: the click's own button goes with the rows it rebuilds.
    const Uuid id = r.id;
    connect(add, &QPushButton::clicked, this, [this, id] {
      QMetaObject::invokeMethod(this, [this, id] { model_.accept(id); }, Qt::QueuedConnection);
    });
    connect(ignore, &QToolButton::clicked, this, [this, id] {
      QMetaObject::invokeMethod(this, [this, id] { model_.ignore(id); }, Qt::QueuedConnection);
    });
    rows_->addWidget(line);
  }
}

void SuggestionsBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QColor fill = tintColor(Tint::yellow);
  fill.setAlphaF(0.08);
  QColor stroke = tintColor(Tint::yellow);
  stroke.setAlphaF(0.3);
  painter.setPen(QPen(stroke, 1));
  painter.setBrush(fill);
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
}

}  // namespace talvenor
