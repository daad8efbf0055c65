#pragma once
// The backdrop of the welcome window: a dark blue gradient, a glow at the
// top and five thin wave lines that drift and swell after each press of the
// dictation key.
#include <QImage>
#include <QPointF>
#include <QTimer>
#include <QWidget>
#include <array>
#include <chrono>
#include <optional>
#include <vector>

#include "ui/onboarding/motion.h"

namespace talvenor {

struct WelcomeWave {
  double y;          // centre line, fraction of the height from the top
  double amplitude;  // points
  double length;     // wavelength in points
  double speed;      // radians per second
  double phase;      // radians
  double width;      // the sharp line; the glow is twice as wide
  double opacity;
  bool bright;       // light blue instead of blue
};
extern const std::array<WelcomeWave, 5> kWelcomeWaves;

// 1 + 1.6·e^(−2.2·s) for 0 ≤ s < 3 seconds after a press, else 1.
double waveBoost(std::optional<double> secondsSincePress);
// Samples every 3 points from x = 0 while x ≤ width + 3; `t` in seconds.
std::vector<QPointF> wavePoints(const WelcomeWave& wave, double width, double height, double t, double boost);


// The backdrop of one size and pixel ratio, and the waves drawn over it: the
// gradients are drawn once, each frame copies the rows the waves cross and
// blends the waves into that copy column by column, in device pixels.
class WaveCanvas {
 public:
  struct Profile;  // one wave's alpha across its line
  WaveCanvas();
  ~WaveCanvas();
  // Draws the gradients again when the size or the ratio changed.
  void setSize(const QSizeF& size, double ratio);
  // The part `rect` (points) of the backdrop with the waves at time t.
  void paint(QPainter& painter, const QRect& rect, double t, double boost);

 private:
  void composeWaves(int left, int top, int width, int height, double t, double boost);

  QSizeF size_;
  double ratio_ = 0;
  QImage backdrop_;  // opaque, device pixels
  QImage strip_;     // the rows the waves may cross, composed anew each frame
  std::vector<Profile> profiles_;
};

class WelcomeBackground final : public QWidget {
 public:
  static constexpr double kFramesPerSecond = 24;
  explicit WelcomeBackground(QWidget* parent = nullptr);

  // The moment of the last press of the dictation key.
  void kick(std::chrono::system_clock::time_point at);
  void setAnimated(bool animated);
  bool animated() const { return animated_; }
  // Whether frames are being drawn now (shown and animated).
  bool running() const { return frames_.isActive(); }
  // Frame time in seconds (0 while still).
  double frameTime() const;

  // The gradients, drawn once per size.
  static void paintBackdrop(QPainter& painter, const QSizeF& size);
  // The rows the waves reach with this boost, their halo included; with the
  // largest boost, every row they can ever reach.
  static QRectF waveExtent(const QSizeF& size, double boost);
  static QRectF waveBand(const QSizeF& size);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void updateTimer();

  bool animated_ = true;
  std::optional<std::chrono::system_clock::time_point> kick_;
  double boostNow() const;

  QTimer frames_;
  WaveCanvas canvas_;
  QRectF lastExtent_;  // what the previous frame drew
};

}  // namespace talvenor
