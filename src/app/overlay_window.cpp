#include "app/overlay_window.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace talvenor {

OverlayWindow::OverlayWindow(AppState& state)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                           Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint),
      state_(state) {
  // Left to the window manager, a tool window would follow one workspace and
  // could take the focus; unmanaged, it shows on every workspace and never does.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(kWidth, kHeight);
  setWindowTitle("Talvenor");
}

void OverlayWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath capsule;
  capsule.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kHeight / 2.0, kHeight / 2.0);
  const Phase& phase = state_.phase();
  const bool warning = phase.isMessage() && phase.warning;
  p.fillPath(capsule, warning ? QColor(92, 58, 8, 235) : QColor(20, 24, 36, 235));

  QString text;
  QColor dot;
  if (phase.isRecording()) {
    dot = phase.mode == RecordingMode::paused ? QColor(150, 150, 160)
          : state_.isCommandMode()            ? QColor(80, 150, 255)
                                              : QColor(235, 64, 64);
    if (state_.conflictNotice())
      text = QString::fromStdString("⚠ " + *state_.conflictNotice());
    else if (phase.mode == RecordingMode::paused)
      text = QString::fromStdString(state_.pausedText());
    else if (auto left = state_.remainingSeconds())
      text = QString("0:%1").arg(*left, 2, 10, QChar('0'));
  } else if (phase.isProcessing()) {
    text = QStringLiteral("…");
  } else if (phase.isMessage()) {
    text = QString::fromStdString((phase.warning ? "⚠ " : "") + phase.text);
  }

  int x = 18;
  if (dot.isValid()) {
    p.setPen(Qt::NoPen);
    p.setBrush(dot);
    p.drawEllipse(QRectF(x, kHeight / 2.0 - 6, 12, 12));
    x += 24;
  }
  p.setPen(Qt::white);
  QFont font = p.font();
  font.setPointSizeF(11);
  p.setFont(font);
  QRect textRect(x, 0, width() - x - 18, height());
  p.drawText(textRect, Qt::AlignVCenter | (dot.isValid() ? Qt::AlignLeft : Qt::AlignHCenter),
             p.fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
}

OverlayController::OverlayController(AppState& state) : state_(state), panel_(state) {
  observer_ = state_.addObserver([this](StateField field) {
    switch (field) {
      case StateField::phase:
      case StateField::isCommandMode:
      case StateField::conflictNotice:
      case StateField::remainingSeconds:
      case StateField::pauseReminded: update(); break;
      default: break;
    }
  });
}

OverlayController::~OverlayController() { state_.removeObserver(observer_); }

void OverlayController::update() {
  if (state_.phase().isIdle()) {
    panel_.hide();
    return;
  }
  if (!panel_.isVisible()) {
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen) screen = QGuiApplication::primaryScreen();
    if (screen) {
      QRect area = screen->availableGeometry();
      panel_.move(area.center().x() - OverlayWindow::kWidth / 2,
                  area.bottom() - OverlayWindow::kBottomMargin - OverlayWindow::kHeight);
    }
    panel_.show();
  }
  panel_.update();
}

}  // namespace talvenor
