#include "ui/kit/toast.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

#include "ui/kit/colors.h"
#include "ui/kit/symbols.h"

namespace talvenor {

ToastModel::~ToastModel() { wait_.cancel(); }

void ToastModel::show(const std::string& message) {
  if (message_ == message) return;  // the running wait stays
  // The earlier message's wait ends with it; it cannot clear the new text.
  wait_.cancel();
  message_ = message;
  wait_ = queue_.postAfter(kShownFor, [this, text = message] {
    if (message_ == text) {
      message_.reset();
      changed();
    }
  });
  changed();
}

void ToastModel::setMessage(std::optional<std::string> message) {
  if (message) return show(*message);
  wait_.cancel();
  if (!message_) return;
  message_.reset();
  changed();
}

void ToastModel::dismiss() { setMessage(std::nullopt); }

void ToastModel::changed() {
  if (onChange) onChange();
}

ToastOverlay::ToastOverlay(QWidget* parent, ToastModel& model) : QWidget(parent), model_(model) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(14, 8, 14, 8);
  layout->setSpacing(6);
  icon_ = new QLabel(this);
  layout->addWidget(icon_);
  label_ = new QLabel(this);
  QFont font = label_->font();
  font.setWeight(QFont::Medium);
  label_->setFont(font);
  layout->addWidget(label_);
  opacity_ = new QGraphicsOpacityEffect(this);
  opacity_->setOpacity(0);
  setGraphicsEffect(opacity_);
  fade_ = new QPropertyAnimation(opacity_, "opacity", this);
  fade_->setDuration(300);
  slide_ = new QPropertyAnimation(this, "pos", this);
  slide_->setDuration(300);
  slide_->setEasingCurve(QEasingCurve::OutCubic);
  connect(fade_, &QPropertyAnimation::finished, this, [this] {
    if (!shown_) hide();
  });
  hide();
  parent->installEventFilter(this);
  model_.onChange = [self = QPointer<ToastOverlay>(this)] {
    if (self) self->sync();
  };
  sync();
}

ToastOverlay::~ToastOverlay() {
  model_.onChange = nullptr;
  // The page went away: a message still waiting goes with it.
  model_.dismiss();
}

QString ToastOverlay::shownText() const { return shown_ ? label_->text() : QString(); }

void ToastOverlay::sync() {
  const auto& message = model_.message();
  if (message) {
    label_->setText(QString::fromStdString(*message));
    label_->setVisible(!message->empty());
    const int side = label_->fontMetrics().height();
    icon_->setPixmap(symbolIcon("checkmark.circle.fill", palette().color(QPalette::WindowText))
                         .pixmap(QSize(side, side), devicePixelRatioF()));
    adjustSize();
  }
  const bool show = message.has_value();
  if (show == shown_) {
    place();
    return;
  }
  shown_ = show;
  place();
  const QPoint rest = pos();
  const QPoint below(rest.x(), parentWidget()->height());
  fade_->stop();
  slide_->stop();
  fade_->setStartValue(opacity_->opacity());
  fade_->setEndValue(show ? 1.0 : 0.0);
  slide_->setStartValue(show ? below : rest);
  slide_->setEndValue(show ? rest : below);
  if (show) {
    QWidget::show();
    raise();
  }
  fade_->start();
  slide_->start();
}

void ToastOverlay::place() {
  if (!parentWidget()) return;
  adjustSize();
  const QSize s = sizeHint();
  move((parentWidget()->width() - s.width()) / 2, parentWidget()->height() - 18 - s.height());
}

bool ToastOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize && shown_) place();
  return QWidget::eventFilter(watched, event);
}

void ToastOverlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
  const double radius = r.height() / 2;
  // Shadow: black at 15 %, soft, 2 px down.
  for (int i = 4; i >= 1; --i) {
    QPainterPath shadow;
    shadow.addRoundedRect(r.translated(0, 2).adjusted(-i * 0.25, -i * 0.25, i * 0.25, i * 0.25), radius, radius);
    p.fillPath(shadow, QColor(0, 0, 0, 10));
  }
  QPainterPath capsule;
  capsule.addRoundedRect(r, radius, radius);
  QColor material = palette().color(QPalette::Window);
  material.setAlphaF(0.94);
  p.fillPath(capsule, material);
  p.setPen(QPen(separatorColor(palette()), 1));
  p.drawPath(capsule);
}

}  // namespace talvenor
