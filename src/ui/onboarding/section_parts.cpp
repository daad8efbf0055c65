#include "ui/onboarding/section_parts.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>
#include <QVariantAnimation>
#include <algorithm>

#include "state/permission_helpers.h"
#include "ui/kit/colors.h"
#include "ui/kit/symbols.h"
#include "ui/onboarding/motion.h"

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
  const bool swapping = animates_ && isVisible() && !symbol_.empty() && symbol != symbol_;
  if (swap_) swap_->setCurrentTime(swap_->duration());  // an earlier swap ends at once
  if (swapping) leaving_ = pixmap();
  symbol_ = symbol;
  tint_ = tint;
  render();
  if (!swapping) return;
  swap_ = new QVariantAnimation(this);
  swap_->setStartValue(0.0);
  swap_->setEndValue(1.0);
  swap_->setDuration(springMilliseconds(Spring::symbol));
  swap_->setEasingCurve(springCurve(Spring::symbol));
  connect(swap_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  connect(swap_, &QVariantAnimation::finished, this, [this] {
    swap_->deleteLater();
    swap_ = nullptr;
    leaving_ = QPixmap();
    update();
  });
  swap_->start();
}

void StatusSymbol::paintEvent(QPaintEvent* event) {
  if (!swap_) return QLabel::paintEvent(event);
  const double p = swap_->currentValue().toDouble();
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // The old symbol shrinks to nothing, the new one grows from half its size.
  auto draw = [&](const QPixmap& pixmap, double scale, double opacity) {
    if (pixmap.isNull() || opacity <= 0) return;
    const QSizeF size = QSizeF(pixmap.size()) / pixmap.devicePixelRatio() * scale;
    const QRectF target(QPointF(width() - size.width(), height() - size.height()) / 2, size);
    painter.setOpacity(std::clamp(opacity, 0.0, 1.0));
    painter.drawPixmap(target, pixmap, QRectF(pixmap.rect()));
  };
  draw(leaving_, std::max(0.0, 1 - p), 1 - 2 * p);
  draw(pixmap(), 0.5 + 0.5 * p, 2 * p - 0.4);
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

MicrophoneReader::MicrophoneReader(PermissionHelpers* permissions, std::function<void()> answered)
    : permissions_(permissions), answered_(std::move(answered)) {}

void MicrophoneReader::read() {
  if (!permissions_ || asking_) return;
  asking_ = true;
  std::weak_ptr<bool> alive = alive_;
  permissions_->readMicrophone([this, alive](MicrophoneAuthorization answer) {
    if (!alive.lock()) return;
    asking_ = false;
    last_ = answer;
    if (answered_) answered_();
  });
}

void MicrophoneReader::request(std::function<void(bool granted)> done) {
  if (!permissions_) return;
  std::weak_ptr<bool> alive = alive_;
  // On the thread of the readings, behind one still out, so the answer
  // shows the new state.
  permissions_->requestMicrophoneAccess([this, alive, done = std::move(done)](bool granted) {
    if (!alive.lock()) return;
    if (done) done(granted);
    read();
  });
}

}  // namespace talvenor
