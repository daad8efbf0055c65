#include "ui/onboarding/section_parts.h"

#include <QEvent>
#include <QStyle>

#include "ui/kit/colors.h"
#include "ui/kit/symbols.h"

namespace talvenor {

StatusSymbol::StatusSymbol(QWidget* parent) : QLabel(parent) {
  setFixedSize(20, 20);
  setAlignment(Qt::AlignCenter);
}

void retone(QLabel* label, CaptionTone tone) {
  label->setPalette(QPalette());
  setCaptionTone(label, tone);
}

void StatusSymbol::setSymbol(const std::string& symbol, std::optional<Tint> tint) {
  if (symbol == symbol_ && tint == tint_ && !pixmap().isNull()) return;
  symbol_ = symbol;
  tint_ = tint;
  render();
}

void StatusSymbol::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::PaletteChange && !symbol_.empty()) render();
}

void StatusSymbol::render() {
  const QColor color = tint_ ? tintColor(*tint_, isDarkPalette(palette())) : secondaryTextColor(palette());
  setPixmap(symbolIcon(symbol_, color).pixmap(QSize(18, 18), devicePixelRatioF()));
}

void SecondTicker::start() {
  stop();
  if (!queue_) return;
  schedule();
}

void SecondTicker::schedule() {
  // Each task checks its own handle, so a stop between two ticks ends the chain.
  handle_ = queue_->postAfter(Seconds(1), [this] {
    tick_();
    if (running()) schedule();
  });
}

}  // namespace talvenor
