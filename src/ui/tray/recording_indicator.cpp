#include "ui/tray/recording_indicator.h"

#include <QCursor>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPaintEvent>
#include <QPainterPath>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "core/base/localization.h"

namespace talvenor {
namespace {

constexpr int kCapsuleHeight = 36;
constexpr int kPadding = 14;
constexpr int kSpacing = 10;
const QColor kOrange(255, 159, 10);

QColor white(double opacity) { return QColor(255, 255, 255, static_cast<int>(std::lround(opacity * 255))); }
const QColor kCapsule(0, 0, 0, static_cast<int>(0.82 * 255));

// Twelve spokes around (x + 8, mid), the one at the current step brightest.
void drawSpinner(QPainter& p, double x, double mid, int step) {
  for (int i = 0; i < 12; ++i) {
    const double angle = (i * 30.0 - 90.0) * M_PI / 180.0;
    const int age = (step - i + 12) % 12;
    p.setPen(QPen(white(1.0 - age * 0.07), 1.6, Qt::SolidLine, Qt::RoundCap));
    const QPointF c(x + 8, mid);
    p.drawLine(c + QPointF(std::cos(angle) * 3.5, std::sin(angle) * 3.5),
               c + QPointF(std::cos(angle) * 7, std::sin(angle) * 7));
  }
  p.setPen(Qt::NoPen);
}

void drawMeter(QPainter& p, double x, double mid, const LevelHistory& levels) {
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  for (int i = 0; i < LevelHistory::kBars; ++i) {
    const double h = LevelHistory::barHeight(levels.at(i));
    p.drawRoundedRect(QRectF(x + i * 5, mid - h / 2, 3, h), 1.5, 1.5);
  }
}

}  // namespace

void LevelHistory::push(float level) {
  values_[start_] = std::clamp(level, 0.0f, 1.0f);
  start_ = (start_ + 1) % kBars;
}

double LevelHistory::barHeight(float level) { return std::clamp(level, 0.0f, 1.0f) * 18.0 + 4.0; }

IndicatorContent indicatorContent(AppState& state) {
  IndicatorContent c;
  const Phase& phase = state.phase();
  if (phase.isRecording(RecordingMode::paused)) {
    c.lead = IndicatorContent::Lead::pause;
    c.text = state.pausedText();
    c.orange = state.pauseReminded();
  } else if (phase.isRecording()) {
    c.lead = state.isCommandMode() ? IndicatorContent::Lead::commandDot : IndicatorContent::Lead::dot;
    c.meter = true;
    if (state.conflictNotice()) {
      c.warningSymbol = true;
      c.orange = true;
      c.text = *state.conflictNotice();
    } else if (auto left = state.remainingSeconds()) {
      const int seconds = std::max(0, *left);
      c.text = QString("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar('0')).toStdString();
      c.monospaced = true;
      c.orange = true;
    } else if (state.isCommandMode()) {
      c.text = localized("Command");
    } else if (phase.mode == RecordingMode::handsFree) {
      c.text = localized("Hands-free · press key to stop");
    } else {
      c.text = localized("Listening");
    }
  } else if (phase.isProcessing()) {
    c.lead = IndicatorContent::Lead::spinner;
    if (state.conflictNotice()) {
      c.text = *state.conflictNotice();
      c.orange = true;
    } else {
      c.text = state.isCommandMode() ? localized("Rewriting …") : localized("Writing …");
    }
  } else if (phase.isMessage()) {
    c.text = phase.text;
    c.orange = phase.warning;
  }
  return c;
}

OverlayWindow::OverlayWindow(AppState& state, std::function<float()> level)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint),
      state_(state),
      level_(std::move(level)) {
  // Left to the window manager, a tool window would follow one workspace and
  // could take the focus; unmanaged, it shows on every workspace and never does.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(kWidth, kHeight);
  setWindowTitle("Talvenor");
  timer_.setInterval(1000 / 30);
  timer_.setTimerType(Qt::CoarseTimer);
  connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

void OverlayWindow::follow() {
  const IndicatorContent content = indicatorContent(state_);
  // A new recording row starts from silence.
  if (content.meter && !meterShown_) levels_.reset();
  meterShown_ = content.meter;
  const bool animate = isVisible() && (content.meter || content.lead == IndicatorContent::Lead::spinner);
  if (animate && !timer_.isActive()) timer_.start();
  if (!animate) timer_.stop();
}

void OverlayWindow::tick() {
  if (meterShown_) levels_.push(level_ ? level_() : 0.0f);
  spinnerStep_ = (spinnerStep_ + 1) % 12;
  // Only the meter and the spinner move between state changes, and a state
  // change repaints the whole panel itself.
  if (animatedArea_.isEmpty()) update();
  else update(animatedArea_);
}

void OverlayWindow::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double mid = kHeight / 2.0;
  // A tick between state changes: only the meter and the spinner, on the
  // capsule's own colour, where the last full paint put them.
  if (!animatedArea_.isEmpty() && animatedArea_.contains(event->rect())) {
    p.fillRect(animatedArea_, kCapsule);
    if (spinnerX_) drawSpinner(p, *spinnerX_, mid, spinnerStep_);
    if (meterX_) drawMeter(p, *meterX_, mid, levels_);
    return;
  }
  const IndicatorContent content = indicatorContent(state_);

  QFont font = p.font();
  font.setPixelSize(12);
  QFontMetrics metrics(font);
  QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  digits.setPixelSize(12);
  const QFont& textFont = content.monospaced ? digits : font;
  const QFontMetrics textMetrics(textFont);

  // The capsule hugs its row and is centred in the panel.
  const int leadWidth = content.lead == IndicatorContent::Lead::none ? 0
                        : content.lead == IndicatorContent::Lead::spinner ? 16
                        : content.lead == IndicatorContent::Lead::pause   ? 12
                                                                           : 8;
  const int meterWidth = content.meter ? LevelHistory::kBars * 3 + (LevelHistory::kBars - 1) * 2 : 0;
  const int symbolWidth = content.warningSymbol ? 14 + 4 : 0;
  const int parts = (leadWidth > 0) + (content.meter ? 1 : 0) + (content.text.empty() ? 0 : 1);
  const QString text = QString::fromStdString(content.text);
  const int maxText = kWidth - 2 * kPadding - leadWidth - meterWidth - symbolWidth - kSpacing * std::max(0, parts - 1);
  const QString shown = textMetrics.elidedText(text, Qt::ElideRight, std::max(0, maxText));
  const int textWidth = shown.isEmpty() ? 0 : textMetrics.horizontalAdvance(shown) + symbolWidth;
  const int rowWidth = leadWidth + meterWidth + textWidth + kSpacing * std::max(0, parts - 1);
  const int capsuleWidth = std::min(kWidth, rowWidth + 2 * kPadding);
  const QRectF capsule((kWidth - capsuleWidth) / 2.0, (kHeight - kCapsuleHeight) / 2.0, capsuleWidth, kCapsuleHeight);

  QPainterPath shape;
  shape.addRoundedRect(capsule, kCapsuleHeight / 2.0, kCapsuleHeight / 2.0);
  p.fillPath(shape, kCapsule);
  QPainterPath inner;
  inner.addRoundedRect(capsule.adjusted(0.5, 0.5, -0.5, -0.5), kCapsuleHeight / 2.0 - 0.5, kCapsuleHeight / 2.0 - 0.5);
  p.setPen(QPen(white(0.12), 1));
  p.drawPath(inner);

  double x = capsule.left() + kPadding;
  p.setPen(Qt::NoPen);
  animatedArea_ = {};
  spinnerX_.reset();
  meterX_.reset();
  switch (content.lead) {
    case IndicatorContent::Lead::dot:
    case IndicatorContent::Lead::commandDot:
      p.setBrush(content.lead == IndicatorContent::Lead::commandDot ? QColor(175, 82, 222) : QColor(255, 59, 48));
      p.drawEllipse(QRectF(x, mid - 4, 8, 8));
      break;
    case IndicatorContent::Lead::pause:
      p.setBrush(white(0.85));
      p.drawRoundedRect(QRectF(x, mid - 6, 4, 12), 1, 1);
      p.drawRoundedRect(QRectF(x + 8, mid - 6, 4, 12), 1, 1);
      break;
    case IndicatorContent::Lead::spinner:
      spinnerX_ = x;
      animatedArea_ = QRectF(x, mid - 8, 16, 16).toAlignedRect().adjusted(-1, -1, 1, 1);
      drawSpinner(p, x, mid, spinnerStep_);
      break;
    case IndicatorContent::Lead::none: break;
  }
  if (leadWidth > 0) x += leadWidth + kSpacing;

  if (content.meter) {
    meterX_ = x;
    animatedArea_ |= QRectF(x, mid - 12, meterWidth, 24).toAlignedRect().adjusted(-1, -1, 1, 1);
    drawMeter(p, x, mid, levels_);
    x += meterWidth + kSpacing;
  }

  if (!shown.isEmpty()) {
    const QColor colour = content.orange ? kOrange
                          : (content.lead == IndicatorContent::Lead::none ||
                             content.lead == IndicatorContent::Lead::dot ||
                             content.lead == IndicatorContent::Lead::commandDot)
                              ? QColor(Qt::white)
                              : white(0.85);
    if (content.warningSymbol) {
      QPainterPath triangle;
      triangle.moveTo(x + 7, mid - 6);
      triangle.lineTo(x + 14, mid + 6);
      triangle.lineTo(x, mid + 6);
      triangle.closeSubpath();
      p.fillPath(triangle, colour);
      p.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(x + 7, mid - 2), QPointF(x + 7, mid + 2));
      p.drawPoint(QPointF(x + 7, mid + 4.2));
      x += symbolWidth;
    }
    p.setPen(colour);
    p.setFont(textFont);
    p.drawText(QRectF(x, 0, kWidth - x, kHeight), Qt::AlignVCenter | Qt::AlignLeft, shown);
  }
}

QPoint indicatorPosition(const QRect& area) {
  return {area.x() + (area.width() - OverlayWindow::kWidth) / 2,
          area.y() + area.height() - OverlayWindow::kBottomMargin - OverlayWindow::kHeight};
}

OverlayController::OverlayController(AppState& state, std::function<float()> level)
    : state_(state), panel_(state, std::move(level)) {
  observer_ = state_.addObserver([this](StateField field) {
    switch (field) {
      case StateField::phase: update(true); break;
      case StateField::isCommandMode:
      case StateField::conflictNotice:
      case StateField::remainingSeconds:
      case StateField::pauseReminded: update(false); break;
      default: break;
    }
  });
}

OverlayController::~OverlayController() { state_.removeObserver(observer_); }

void OverlayController::update(bool phaseChanged) {
  if (state_.phase().isIdle()) {
    panel_.hide();
    panel_.follow();
    return;
  }
  // Every phase change places the panel on the screen under the pointer anew.
  if (phaseChanged || !panel_.isVisible()) {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) panel_.move(indicatorPosition(screen->availableGeometry()));
    panel_.show();
  }
  panel_.follow();
  panel_.update();
}

}  // namespace talvenor
