#include "ui/onboarding/welcome_background.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QScreen>
#include <QWindow>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace talvenor {

const std::array<WelcomeWave, 5> kWelcomeWaves = {{
    {0.835, 14, 420, 0.55, 0.0, 2.4, 0.75, false},
    {0.845, 19, 520, -0.4, 1.3, 1.6, 0.55, true},
    {0.83, 9, 300, 0.8, 2.4, 1.2, 0.4, true},
    {0.85, 24, 640, 0.3, 3.6, 3.4, 0.3, false},
    {0.825, 11, 460, -0.65, 4.4, 1.0, 0.25, true},
}};

namespace {

const QColor kDeepNavy(5, 11, 31);
const QColor kNavy(11, 23, 54);
const QColor kBlue(31, 107, 255);
const QColor kLightBlue(58, 168, 255);

// Seconds since 1 January 2001, the waves' time origin.
double referenceSeconds(std::chrono::system_clock::time_point at) {
  constexpr double kReference = 978307200.0;
  return std::chrono::duration<double>(at.time_since_epoch()).count() - kReference;
}

}  // namespace

double waveBoost(std::optional<double> s) {
  if (!s || *s < 0 || *s >= 3) return 1.0;
  return 1.0 + 1.6 * std::exp(-2.2 * *s);
}

std::vector<QPointF> wavePoints(const WelcomeWave& wave, double width, double height, double t, double boost) {
  std::vector<QPointF> points;
  const double base = wave.y * height;
  const double amp = wave.amplitude * boost;
  const double drift = wave.speed * t;
  points.reserve(static_cast<size_t>(width / 3) + 3);
  // Integer steps: x stays an exact multiple of 3.
  for (int i = 0;; ++i) {
    const double x = 3.0 * i;
    if (x > width + 3) break;
    const double envelope = (0.65 * std::sin(std::numbers::pi * x / width) + 0.35) * amp;
    const double y = base + envelope * std::sin(2 * std::numbers::pi * x / wave.length + wave.phase + drift);
    points.emplace_back(x, y);
  }
  return points;
}

// ---- The canvas ----

// The alpha of one wave across its line, the layer's opacity of 0.9 folded
// in: the sharp line of `width` over a halo twice as wide blurred with a
// radius of 6 points, in 256ths, over the distance from the centre line in
// sixteenths of a device pixel.
struct WaveCanvas::Profile {
  static constexpr int kSteps = 16;
  std::vector<std::uint16_t> alpha;  // index: distance · kSteps
  double reach = 0;                  // device pixels where the alpha ends
};

namespace {

constexpr double kLayerOpacity = 0.9;

WaveCanvas::Profile waveProfile(const WelcomeWave& wave, double ratio) {
  WaveCanvas::Profile profile;
  const double half = wave.width * ratio / 2;  // the sharp line
  const double haloHalf = wave.width * ratio;  // the halo, twice as wide
  const double sigma = 3.0 * ratio;            // a blur radius of 6 points
  auto phi = [](double x) { return 0.5 * std::erfc(-x / std::numbers::sqrt2); };
  for (int i = 0;; ++i) {
    const double d = static_cast<double>(i) / WaveCanvas::Profile::kSteps;
    const double sharp = wave.opacity * std::clamp(half + 0.5 - d, 0.0, 1.0);
    const double halo = 0.8 * wave.opacity * (phi((d + haloHalf) / sigma) - phi((d - haloHalf) / sigma));
    const auto alpha = static_cast<std::uint16_t>(std::lround(kLayerOpacity * (sharp + halo * (1 - sharp)) * 256));
    // The halo's tail ends where it no longer changes an 8-bit colour.
    if (alpha == 0 && d > half) break;
    profile.alpha.push_back(alpha);
  }
  profile.reach = static_cast<double>(profile.alpha.size()) / WaveCanvas::Profile::kSteps;
  return profile;
}

// How far a wave's halo reaches from its centre line, in points.
double haloReach(const WelcomeWave& wave) { return wave.width + 3 * 3.0 + 1; }

}  // namespace

WaveCanvas::WaveCanvas() = default;
WaveCanvas::~WaveCanvas() = default;

void WaveCanvas::setSize(const QSizeF& size, double ratio) {
  if (size == size_ && ratio == ratio_ && !backdrop_.isNull()) return;
  size_ = size;
  if (ratio != ratio_) {
    profiles_.clear();
    for (const WelcomeWave& wave : kWelcomeWaves) profiles_.push_back(waveProfile(wave, ratio));
  }
  ratio_ = ratio;
  const QSize pixels(static_cast<int>(std::ceil(size.width() * ratio)), static_cast<int>(std::ceil(size.height() * ratio)));
  backdrop_ = QImage(pixels, QImage::Format_RGB32);
  backdrop_.setDevicePixelRatio(ratio);
  {
    QPainter painter(&backdrop_);
    WelcomeBackground::paintBackdrop(painter, size);
  }
  // From here on it is copied pixel for pixel.
  backdrop_.setDevicePixelRatio(1);
}

void WaveCanvas::paint(QPainter& painter, const QRect& rect, double t, double boost) {
  if (backdrop_.isNull()) return;
  // The part in device pixels, and its rows the waves can reach.
  const QRect device = QRect(QPoint(static_cast<int>(std::floor(rect.left() * ratio_)),
                                    static_cast<int>(std::floor(rect.top() * ratio_))),
                             QPoint(static_cast<int>(std::ceil((rect.right() + 1) * ratio_)) - 1,
                                    static_cast<int>(std::ceil((rect.bottom() + 1) * ratio_)) - 1))
                           .intersected(backdrop_.rect());
  if (device.isEmpty()) return;
  const QRectF band = WelcomeBackground::waveBand(size_);
  const int bandTop = static_cast<int>(std::floor(band.top() * ratio_));
  const int bandBottom = static_cast<int>(std::ceil(band.bottom() * ratio_));
  const QRect waves = device.intersected(QRect(device.left(), bandTop, device.width(), bandBottom - bandTop));
  // Drawn in device pixels: an unscaled copy is the fastest way in.
  painter.save();
  painter.scale(1 / ratio_, 1 / ratio_);
  // The rows above and below only show the gradients.
  for (const QRect& plain : {QRect(QPoint(device.left(), device.top()), QPoint(device.right(), bandTop - 1)),
                             QRect(QPoint(device.left(), bandBottom), QPoint(device.right(), device.bottom()))}) {
    const QRect part = plain.intersected(device);
    if (!part.isEmpty()) painter.drawImage(part.topLeft(), backdrop_, part);
  }
  if (!waves.isEmpty()) {
    if (strip_.width() < waves.width() || strip_.height() < waves.height())
      strip_ = QImage(std::max(strip_.width(), backdrop_.width()),
                      std::max(strip_.height(), bandBottom - bandTop + 1), QImage::Format_RGB32);
    composeWaves(waves.left(), waves.top(), waves.width(), waves.height(), t, boost);
    painter.drawImage(waves.topLeft(), strip_, QRect(0, 0, waves.width(), waves.height()));
  }
  painter.restore();
}

void WaveCanvas::composeWaves(int left, int top, int width, int height, double t, double boost) {
  // The gradients' rows first, then each wave blended over them in table
  // order: wide antialiased strokes and a blur through QPainter would cost a
  // whole frame's budget.
  auto* stripBits = reinterpret_cast<QRgb*>(strip_.bits());
  const qsizetype stride = strip_.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
  for (int row = 0; row < height; ++row)
    std::memcpy(stripBits + row * stride, reinterpret_cast<const QRgb*>(backdrop_.constScanLine(top + row)) + left,
                static_cast<size_t>(width) * sizeof(QRgb));
  for (size_t w = 0; w < kWelcomeWaves.size(); ++w) {
    const WelcomeWave& wave = kWelcomeWaves[w];
    const Profile& profile = profiles_[w];
    const QColor color = wave.bright ? kLightBlue : kBlue;
    // Red and blue blend together, 16 bits apart, green alone.
    const std::uint32_t crb = (static_cast<std::uint32_t>(color.red()) << 16) | static_cast<std::uint32_t>(color.blue());
    const std::uint32_t cg = static_cast<std::uint32_t>(color.green()) << 8;
    const std::uint16_t* alphas = profile.alpha.data();
    const auto last = static_cast<std::ptrdiff_t>(profile.alpha.size());
    const auto points = wavePoints(wave, size_.width(), size_.height(), t, boost);
    size_t segment = 0;
    for (int column = 0; column < width; ++column) {
      // The path's straight segment under this column's centre.
      const double x = (left + column + 0.5) / ratio_;
      while (segment + 2 < points.size() && points[segment + 1].x() < x) ++segment;
      const QPointF& a = points[segment];
      const QPointF& b = points[segment + 1];
      const double slope = (b.y() - a.y()) / (b.x() - a.x());
      const double centre = (a.y() + slope * (x - a.x())) * ratio_ - top;
      // A sloped line is thicker when cut vertically.
      const double stretch = std::sqrt(1 + slope * slope);
      const double reach = profile.reach * stretch;
      const int from = std::max(0, static_cast<int>(std::floor(centre - reach)));
      const int to = std::min(height - 1, static_cast<int>(std::ceil(centre + reach)));
      const float steps = static_cast<float>(Profile::kSteps / stretch);
      float distance = static_cast<float>(from + 0.5 - centre);
      QRgb* pixel = stripBits + from * stride + column;
      for (int row = from; row <= to; ++row, pixel += stride, distance += 1) {
        const auto index = static_cast<std::ptrdiff_t>(std::abs(distance) * steps);
        if (index >= last) continue;
        const std::uint32_t alpha = alphas[index];
        const std::uint32_t keep = 256 - alpha;
        const std::uint32_t old = *pixel;
        const std::uint32_t rb = ((crb * alpha + (old & 0xff00ffu) * keep) >> 8) & 0xff00ffu;
        const std::uint32_t g = ((cg * alpha + (old & 0x00ff00u) * keep) >> 8) & 0x00ff00u;
        *pixel = 0xff000000u | rb | g;
      }
    }
  }
}

// ---- The widget ----

WelcomeBackground::WelcomeBackground(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAccessibleName(QString());
  setFocusPolicy(Qt::NoFocus);
  animated_ = !animationsReduced();
  connect(&frames_, &QTimer::timeout, this, [this] {
    // Each frame repaints the rows the waves cross now and crossed in the
    // previous frame: after a press the swell settles back into them.
    const QRectF extent = waveExtent(QSizeF(size()), boostNow());
    update((extent | lastExtent_).toAlignedRect());
    lastExtent_ = extent;
  });
}

void WelcomeBackground::kick(std::chrono::system_clock::time_point at) {
  kick_ = at;
  update(waveBand(QSizeF(size())).toAlignedRect());
  lastExtent_ = waveBand(QSizeF(size()));
}

void WelcomeBackground::setAnimated(bool animated) {
  animated_ = animated;
  updateTimer();
  update();
}

double WelcomeBackground::frameTime() const {
  return animated_ ? referenceSeconds(std::chrono::system_clock::now()) : 0.0;
}

double WelcomeBackground::boostNow() const {
  // Still waves stay still: a swell that could never settle is not drawn.
  if (!animated_ || !kick_) return 1.0;
  return waveBoost(std::chrono::duration<double>(std::chrono::system_clock::now() - *kick_).count());
}

void WelcomeBackground::updateTimer() {
  if (animated_ && isVisible()) {
    // The screen's refresh, at most 24 frames a second: the waves drift
    // slowly (a few points a frame), and each frame costs CPU time.
    double rate = kFramesPerSecond;
    if (const QScreen* s = screen(); s && s->refreshRate() > 1) rate = std::min(kFramesPerSecond, s->refreshRate());
    frames_.start(static_cast<int>(std::ceil(1000.0 / rate)));
  } else {
    frames_.stop();
  }
}

void WelcomeBackground::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  lastExtent_ = waveBand(QSizeF(size()));
  updateTimer();
}

void WelcomeBackground::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  frames_.stop();
}

void WelcomeBackground::paintBackdrop(QPainter& painter, const QSizeF& size) {
  const QRectF rect(QPointF(0, 0), size);
  QLinearGradient linear(rect.topLeft(), rect.bottomRight());
  linear.setColorAt(0, kDeepNavy);
  linear.setColorAt(1, kNavy);
  painter.fillRect(rect, linear);
  QRadialGradient glow(QPointF(size.width() * 0.5, size.height() * 0.05), 360);
  QColor glowColor = kBlue;
  glowColor.setAlphaF(0.32f);
  glow.setColorAt(0, glowColor);
  glowColor.setAlphaF(0);
  glow.setColorAt(1, glowColor);
  painter.fillRect(rect, glow);
}

QRectF WelcomeBackground::waveExtent(const QSizeF& size, double boost) {
  double top = size.height(), bottom = 0;
  for (const WelcomeWave& wave : kWelcomeWaves) {
    const double amp = wave.amplitude * boost;
    // The steepest slope of the line, which stretches the halo vertically.
    const double slope = amp * (2 * std::numbers::pi / wave.length + 0.65 * std::numbers::pi / size.width());
    const double reach = amp + haloReach(wave) * std::sqrt(1 + slope * slope) + 1;
    top = std::min(top, wave.y * size.height() - reach);
    bottom = std::max(bottom, wave.y * size.height() + reach);
  }
  return QRectF(0, top, size.width(), bottom - top).intersected(QRectF(QPointF(0, 0), size));
}

QRectF WelcomeBackground::waveBand(const QSizeF& size) { return waveExtent(size, waveBoost(0.0)); }

void WelcomeBackground::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  canvas_.setSize(QSizeF(size()), devicePixelRatioF());
  const double t = animated_ ? referenceSeconds(std::chrono::system_clock::now()) : 0.0;
  for (const QRect& rect : event->region()) canvas_.paint(painter, rect, t, boostNow());
}

}  // namespace talvenor
