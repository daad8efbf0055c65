#include "ui/kit/settings_page.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVBoxLayout>

#include "ui/kit/colors.h"
#include "ui/kit/context_help.h"
#include "ui/kit/settings_icon.h"
#include "ui/kit/symbols.h"

namespace talvenor {
namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The rounded box of a group: painted, not styled, so it follows the palette.
class GroupFrame final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.fillPath(path, groupBackgroundColor(palette()));
    p.setPen(QPen(separatorColor(palette()), 1));
    p.drawPath(path);
  }
};

class RowSeparator final : public QWidget {
 public:
  explicit RowSeparator(QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect().adjusted(12, 0, 0, 0), separatorColor(palette()));
  }
};

// A separator shows between two shown rows only, so that a hidden row
// (the first one included) takes its line with it.
void updateSeparators(QVBoxLayout* rows) {
  bool shownBefore = false;
  for (int i = 0; i < rows->count(); ++i) {
    QWidget* w = rows->itemAt(i)->widget();
    if (!w) continue;
    if (dynamic_cast<RowSeparator*>(w)) {
      QWidget* next = i + 1 < rows->count() ? rows->itemAt(i + 1)->widget() : nullptr;
      w->setVisible(shownBefore && next && !next->isHidden());
    } else if (!w->isHidden()) {
      shownBefore = true;
    }
  }
}

void setSecondary(QLabel* label) {
  QPalette pal = label->palette();
  pal.setColor(QPalette::WindowText, secondaryTextColor(label->palette()));
  label->setPalette(pal);
}

}  // namespace

SettingsHeader::SettingsHeader(MainSection section, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 10, 0, 10);
  layout->setSpacing(8);
  auto* icon = new SettingsIcon(std::string(sectionSymbol(section)), tintColor(sectionTint(section)), 52, this);
  icon->setShadow(true);
  layout->addWidget(icon, 0, Qt::AlignHCenter);
  title_ = new QLabel(qs(sectionTitle(section)), this);
  QFont titleFont = title_->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.55);
  titleFont.setBold(true);
  title_->setFont(titleFont);
  title_->setAlignment(Qt::AlignHCenter);
  layout->addWidget(title_);
  subtitle_ = new QLabel(qs(sectionSubtitle(section)), this);
  subtitle_->setWordWrap(true);
  subtitle_->setAlignment(Qt::AlignHCenter);
  setSecondary(subtitle_);
  layout->addWidget(subtitle_);
}

namespace {

// A selectable label keeps a whole text document; made for every caption of
// a page, those documents were a third of the page's opening. The caption
// becomes selectable when the pointer first comes over it, before any press.
class SelectableOnHover final : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Enter) {
      if (auto* label = qobject_cast<QLabel*>(watched)) label->setTextInteractionFlags(Qt::TextSelectableByMouse);
      watched->removeEventFilter(this);
      deleteLater();
    }
    return false;
  }
};

}  // namespace

QLabel* makeCaption(const QString& text, CaptionTone tone, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->installEventFilter(new SelectableOnHover(label));
  QFont font = label->font();
  font.setPointSizeF(font.pointSizeF() * 0.9);
  label->setFont(font);
  setCaptionTone(label, tone);
  return label;
}

namespace {

QColor captionColor(CaptionTone tone, const QPalette& around) {
  const bool dark = isDarkPalette(around);
  switch (tone) {
    case CaptionTone::secondary: return secondaryTextColor(around);
    case CaptionTone::warning: return tintTextColor(Tint::orange, dark);
    case CaptionTone::error: return tintTextColor(Tint::red, dark);
  }
  return secondaryTextColor(around);
}

// A caption is often made before it has a place: its tone is worked out
// again from where it lands, so that a caption made under a light desktop
// palette and placed on a dark window (the welcome window) reads there. A
// colour someone else set since is left alone.
class CaptionToneKeeper final : public QObject {
 public:
  explicit CaptionToneKeeper(QLabel* label) : QObject(label), label_(label) {
    setObjectName(QString::fromLatin1(kName));
    label->installEventFilter(this);
  }
  static constexpr const char* kName = "captionToneKeeper";

  void setTone(CaptionTone tone) { tone_ = tone; }

  void apply() {
    const QWidget* parent = label_->parentWidget();
    const QPalette around = parent ? parent->palette() : QApplication::palette(label_);
    const QColor colour = captionColor(tone_, around);
    applied_ = colour;
    busy_ = true;
    QPalette pal = label_->palette();
    pal.setColor(QPalette::WindowText, colour);
    label_->setPalette(pal);
    busy_ = false;
  }

  bool eventFilter(QObject*, QEvent* event) override {
    const bool moved = event->type() == QEvent::ParentChange || event->type() == QEvent::PaletteChange;
    if (moved && !busy_ && label_->palette().color(QPalette::WindowText) == applied_) apply();
    return false;
  }

 private:
  QLabel* label_;
  CaptionTone tone_ = CaptionTone::secondary;
  QColor applied_;
  bool busy_ = false;
};

}  // namespace

void setCaptionTone(QLabel* label, CaptionTone tone) {
  // Found by name: it has no meta-object of its own for findChild to tell it by.
  auto* keeper = static_cast<CaptionToneKeeper*>(
      label->findChild<QObject*>(QString::fromLatin1(CaptionToneKeeper::kName), Qt::FindDirectChildrenOnly));
  if (!keeper) keeper = new CaptionToneKeeper(label);
  keeper->setTone(tone);
  keeper->apply();
}

SettingsGroup::SettingsGroup(const QString& header, QWidget* parent) : QWidget(parent) {
  outer_ = new QVBoxLayout(this);
  outer_->setContentsMargins(0, 0, 0, 0);
  outer_->setSpacing(5);
  headerHolder_ = new QWidget(this);
  auto* headerLayout = new QHBoxLayout(headerHolder_);
  headerLayout->setContentsMargins(4, 0, 4, 0);
  headerHolder_->hide();
  outer_->addWidget(headerHolder_);
  frame_ = new GroupFrame(this);
  rowsLayout_ = new QVBoxLayout(frame_);
  installEventFilter(this);
  rowsLayout_->setContentsMargins(0, 2, 0, 2);
  rowsLayout_->setSpacing(0);
  frame_->hide();
  outer_->addWidget(frame_);
  footer_ = makeCaption(QString(), CaptionTone::secondary, this);
  footer_->setContentsMargins(4, 0, 4, 0);
  footer_->hide();
  outer_->addWidget(footer_);
  if (!header.isEmpty()) setHeader(header);
}

void SettingsGroup::setHeader(const QString& text) {
  auto* label = new QLabel(text);
  QFont font = label->font();
  font.setBold(true);
  label->setFont(font);
  setHeaderWidget(label);
}

void SettingsGroup::setHeaderWidget(QWidget* widget) {
  auto* layout = headerHolder_->layout();
  while (auto* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  layout->addWidget(widget);
  headerHolder_->setVisible(widget != nullptr);
  // A header's title is bold, also beside a help button.
  if (auto* help = dynamic_cast<HelpLabel*>(widget)) {
    QFont font = help->title()->font();
    font.setBold(true);
    help->title()->setFont(font);
  }
}

void SettingsGroup::setFooter(const QString& text) {
  footer_->setText(text);
  footer_->setVisible(!text.isEmpty());
}

QWidget* SettingsGroup::appendRow(QWidget* row) {
  if (rows_ > 0) rowsLayout_->addWidget(new RowSeparator(frame_));
  rowsLayout_->addWidget(row);
  ++rows_;
  frame_->show();
  // A row hidden by its page takes its separator with it.
  row->installEventFilter(this);
  return row;
}

bool SettingsGroup::eventFilter(QObject* watched, QEvent* event) {
  const bool rowChanged = watched != this && (event->type() == QEvent::ShowToParent ||
                                              event->type() == QEvent::HideToParent);
  // A row hidden before the group was first shown sends no event of its
  // own: the group looks again when it is shown.
  if (rowChanged || (watched == this && event->type() == QEvent::Show)) updateSeparators(rowsLayout_);
  return QWidget::eventFilter(watched, event);
}

namespace {

// A switch's label greys with the switch: a disabled switch beside a label
// in full text colour reads as a switch that merely looks odd.
class FollowsEnabled final : public QObject {
 public:
  FollowsEnabled(QWidget* control, QWidget* label) : QObject(control), label_(label) {
    control->installEventFilter(this);
    label->setEnabled(control->isEnabled());
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::EnabledChange && label_)
      label_->setEnabled(static_cast<QWidget*>(watched)->isEnabled());
    return false;
  }

 private:
  QPointer<QWidget> label_;
};

}  // namespace

QWidget* SettingsGroup::addRow(const QString& label, QWidget* control) {
  auto* text = new QLabel(label);
  text->setWordWrap(true);
  if (control) text->setBuddy(control);
  if (control && control->accessibleName().isEmpty()) control->setAccessibleName(label);
  return addRow(text, control);
}

QWidget* SettingsGroup::addRow(QWidget* label, QWidget* control) {
  auto* row = new QWidget(frame_);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(12, 6, 12, 6);
  layout->setSpacing(12);
  row->setMinimumHeight(34);
  if (label) layout->addWidget(label, 1);
  if (control) layout->addWidget(control, 0, Qt::AlignRight | Qt::AlignVCenter);
  if (label && qobject_cast<QCheckBox*>(control)) new FollowsEnabled(control, label);
  return appendRow(row);
}

QWidget* SettingsGroup::addWidget(QWidget* widget) {
  auto* row = new QWidget(frame_);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(12, 6, 12, 6);
  layout->addWidget(widget);
  return appendRow(row);
}

QLabel* SettingsGroup::addCaption(const QString& text, CaptionTone tone) {
  auto* caption = makeCaption(text, tone);
  addWidget(caption);
  return caption;
}

QLabel* SettingsGroup::addCaption(const QString& text, CaptionTone tone, std::string_view symbol) {
  auto* row = new QWidget(frame_);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(12, 6, 12, 6);
  layout->setSpacing(6);
  QLabel* caption = makeCaption(text, tone);
  auto* icon = new QLabel;
  icon->setObjectName(QStringLiteral("symbol:") + QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size())));
  const int line = QFontMetrics(caption->font()).height();
  icon->setFixedSize(line, line);
  icon->setAlignment(Qt::AlignCenter);
  icon->setPixmap(symbolIcon(symbol, caption->palette().color(QPalette::WindowText)).pixmap(line - 2, line - 2));
  layout->addWidget(icon, 0, Qt::AlignTop);
  layout->addWidget(caption, 1);
  appendRow(row);
  return caption;
}

SettingsPage::SettingsPage(MainSection section, QWidget* parent) : QScrollArea(parent), section_(section) {
  setWidgetResizable(true);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  content->setAccessibleName(qs(sectionTitle(section)));
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(24, 14, 24, 24);
  column_->setSpacing(18);
  header_ = new SettingsHeader(section, content);
  column_->addWidget(header_);
  column_->addStretch(1);
  setWidget(content);
}

SettingsGroup* SettingsPage::addGroup(const QString& header, const QString& footer) {
  auto* group = new SettingsGroup(header);
  group->setFooter(footer);
  addSection(group);
  return group;
}

void SettingsPage::addSection(QWidget* section) {
  // Before the closing stretch.
  column_->insertWidget(column_->count() - 1, section);
}

void SettingsPage::insertSection(int index, QWidget* section) {
  // After the header, before the closing stretch.
  column_->insertWidget(std::clamp(index + 1, 1, column_->count() - 1), section);
}

}  // namespace talvenor
