#pragma once
// The welcome window's motion: springs as easing curves, and an effect that
// fades, shifts and scales a widget as it paints, without touching its
// layout. Nothing of it runs when the desktop asks for no animation.
#include <QEasingCurve>
#include <QGraphicsEffect>
#include <QPointF>

namespace talvenor {

// The desktop asks for no animation: TALVENOR_REDUCE_MOTION ("1"/"0") when
// set, else GNOME's "enable-animations" where that setting exists.
bool animationsReduced();

// A spring that starts at rest at 0 and settles at 1: `response` is the
// period of its undamped swing, `damping` 1 settles without overshoot, less
// overshoots. `progress` runs over `duration`; the value at 1 is exactly 1.
double springValue(double response, double damping, double duration, double progress);

// The springs the window uses, with the time each needs to settle.
enum class Spring {
  page,       // response 0.45 s, damping 0.85: a page change
  entrance,   // 0.9 s, 0.7: the introduction's logo, texts and button
  symbol,     // 0.4 s, 1: a status symbol's swap
  indicator,  // 0.35 s, 1: the page indicator
};
QEasingCurve springCurve(Spring spring);
int springMilliseconds(Spring spring);

// Paints its widget at an opacity, shifted by an offset and scaled about its
// centre; changes repaint it.
class MotionEffect final : public QGraphicsEffect {
 public:
  explicit MotionEffect(QObject* parent = nullptr) : QGraphicsEffect(parent) {}
  void set(double opacity, QPointF offset, double scale = 1.0);
  double opacity() const { return opacity_; }
  QPointF offset() const { return offset_; }
  double scale() const { return scale_; }
  QRectF boundingRectFor(const QRectF& rect) const override;

 protected:
  void draw(QPainter* painter) override;

 private:
  double opacity_ = 1;
  QPointF offset_;
  double scale_ = 1;
};

}  // namespace talvenor
