#include "ui/kit/context_help.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/base/localization.h"
#include "ui/kit/colors.h"
#include "ui/kit/symbols.h"

namespace talvenor {
namespace {
ContextHelpProvider* g_provider = nullptr;

std::optional<ContextHelpItem> lookUp(const std::string& id) {
  return g_provider ? g_provider->item(id) : std::nullopt;
}
}  // namespace

void setContextHelpProvider(ContextHelpProvider* provider) { g_provider = provider; }
ContextHelpProvider* contextHelpProvider() { return g_provider; }

ContextHelpButton::ContextHelpButton(std::string id, QWidget* parent) : QToolButton(parent), id_(std::move(id)) {
  setAutoRaise(true);
  setCursor(Qt::PointingHandCursor);
  setIconSize(QSize(16, 16));
  setAccessibleName(QString::fromStdString(localized("Help")));
  connect(this, &QToolButton::clicked, this, [this] { toggle(); });
  refresh();
}

ContextHelpButton::~ContextHelpButton() { delete popup_; }

bool ContextHelpButton::isShown() const { return popup_ && popup_->isVisible(); }

void ContextHelpButton::refresh() {
  const auto item = lookUp(id_);
  // Absent, not merely empty: no space is kept for it.
  setVisible(item.has_value());
  if (!item) return;
  paintIcon();
  setToolTip(QString::fromStdString(item->text));
}

void ContextHelpButton::paintIcon() {
  // From the palette the button has now: one made before it was placed in a
  // window of another theme (the always-dark welcome window) would keep the
  // colour of the application's palette.
  setIcon(symbolIcon("questionmark.circle", secondaryTextColor(palette())));
}

void ContextHelpButton::showEvent(QShowEvent* event) {
  QToolButton::showEvent(event);
  if (!lookUp(id_)) return hide();
  paintIcon();
}

void ContextHelpButton::changeEvent(QEvent* event) {
  QToolButton::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && !icon().isNull()) paintIcon();
}

void ContextHelpButton::toggle() {
  if (isShown()) return close();
  const auto item = lookUp(id_);
  if (!item) return;
  delete popup_;
  popup_ = new QFrame(this, Qt::Popup);
  // A popup is a window of its own and would take the application's palette.
  popup_->setPalette(window()->palette());
  popup_->setFrameShape(QFrame::StyledPanel);
  popup_->setFixedWidth(300);
  auto* layout = new QVBoxLayout(popup_);
  layout->setContentsMargins(12, 10, 12, 10);
  layout->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* text = new QLabel(QString::fromStdString(item->text), popup_);
  text->setWordWrap(true);
  layout->addWidget(text);
  if (g_provider && g_provider->canOpenGuide()) {
    auto* link = new QPushButton(QString::fromStdString(g_provider->moreLink()), popup_);
    link->setFlat(true);
    link->setCursor(Qt::PointingHandCursor);
    QPalette pal = link->palette();
    pal.setColor(QPalette::ButtonText, pal.color(QPalette::Link));
    link->setPalette(pal);
    layout->addWidget(link, 0, Qt::AlignLeft);
    const std::string chapter = item->chapter;
    connect(link, &QPushButton::clicked, this, [this, chapter] {
      close();
      if (g_provider) g_provider->openGuide(chapter);
    });
  }
  popup_->adjustSize();
  // Hangs from the button, its edge at the button's trailing side.
  const QPoint anchor = mapToGlobal(QPoint(width(), height()));
  popup_->move(anchor.x() - popup_->width(), anchor.y() + 2);
  popup_->show();
}

void ContextHelpButton::close() {
  if (popup_) popup_->hide();
}

namespace {

// A title that wraps only when its row is too narrow for it: Qt sizes a
// wrapping label for about twenty characters a line, which broke short
// titles ("Law and tax office software") with room to spare.
class OneLineFirstLabel final : public QLabel {
 public:
  using QLabel::QLabel;
  QSize sizeHint() const override {
    const QSize wrapped = QLabel::sizeHint();
    const QMargins margins = contentsMargins();
    const int line = fontMetrics().horizontalAdvance(text()) + margins.left() + margins.right() + 2 * margin() + 1;
    if (line <= wrapped.width()) return wrapped;
    return {line, heightForWidth(line)};
  }
};

}  // namespace

HelpLabel::HelpLabel(const std::string& title, std::string help, QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  title_ = new OneLineFirstLabel(QString::fromStdString(localized(title)), this);
  title_->setWordWrap(true);
  layout->addWidget(title_, 0, Qt::AlignVCenter);
  button_ = new ContextHelpButton(std::move(help), this);
  layout->addWidget(button_, 0, Qt::AlignVCenter);
  layout->addStretch(1);
  setToolTip(button_->toolTip());
}

void HelpLabel::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  button_->refresh();
  setToolTip(button_->isVisibleTo(this) ? button_->toolTip() : QString());
}

}  // namespace talvenor
