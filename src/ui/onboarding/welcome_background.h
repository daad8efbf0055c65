#pragma once
// The backdrop of the welcome window: a dark blue gradient, a glow at the
// top and five thin wave lines that drift and swell after each press of the
// dictation key.
#include <QElapsedTimer>
#include <QPixmap>
#include <QPointF>
#include <QTimer>
#include <QWidget>
#include <array>
#include <chrono>
#include <optional>
#include <vector>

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

// The desktop asks for reduced animation: TALVENOR_REDUCE_MOTION ("1"/"0")
// when set, else GNOME's "enable-animations" where that setting exists.
bool animationsReduced();

class WelcomeBackground final : public QWidget {
 public:
  static constexpr double kFramesPerSecond = 30;
  explicit WelcomeBackground(QWidget* parent = nullptr);

  // The moment of the last press of the dictation key.
  void kick(std::chrono::system_clock::time_point at);
  void setAnimated(bool animated);
  bool animated() const { return animated_; }
  // Whether frames are being drawn now (shown and animated).
  bool running() const { return frames_.isActive(); }
  // Frame time in seconds (0 while still).
  double frameTime() const;

  // Draws one frame of the given size at time t; the benchmark and the
  // widget use the same code.
  static void paintFrame(QPainter& painter, const QSizeF& size, double t, double boost);
  // The gradients (drawn once per size) and the waves (every frame).
  static void paintBackdrop(QPainter& painter, const QSizeF& size);
  static void paintWaves(QPainter& painter, const QSizeF& size, double t, double boost);
  // The strip of the window the waves can reach.
  static QRectF waveBand(const QSizeF& size);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void updateTimer();

  bool animated_ = true;
  std::optional<std::chrono::system_clock::time_point> kick_;
  QTimer frames_;
  QElapsedTimer clock_;
  QPixmap backdrop_;
};

}  // namespace talvenor
