#include "ui/onboarding/welcome_background.h"

// GLib names a member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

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

bool animationsReduced() {
  if (const char* forced = std::getenv("TALVENOR_REDUCE_MOTION"); forced && *forced)
    return std::strcmp(forced, "0") != 0;
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return false;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, "org.gnome.desktop.interface", TRUE);
  if (!schema) return false;
  bool reduced = false;
  if (g_settings_schema_has_key(schema, "enable-animations")) {
    GSettings* settings = g_settings_new("org.gnome.desktop.interface");
    reduced = !g_settings_get_boolean(settings, "enable-animations");
    g_object_unref(settings);
  }
  g_settings_schema_unref(schema);
  return reduced;
}

WelcomeBackground::WelcomeBackground(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAccessibleName(QString());
  setFocusPolicy(Qt::NoFocus);
  animated_ = !animationsReduced();
  // Each frame repaints only the band the waves move in.
  connect(&frames_, &QTimer::timeout, this, [this] { update(waveBand(QSizeF(size())).toAlignedRect()); });
  clock_.start();
}

void WelcomeBackground::kick(std::chrono::system_clock::time_point at) {
  kick_ = at;
  update();
}

void WelcomeBackground::setAnimated(bool animated) {
  animated_ = animated;
  updateTimer();
  update();
}

double WelcomeBackground::frameTime() const {
  return animated_ ? referenceSeconds(std::chrono::system_clock::now()) : 0.0;
}

void WelcomeBackground::updateTimer() {
  if (animated_ && isVisible()) {
    // The screen's refresh, at most 30 frames a second: the waves drift
    // slowly, and each frame costs about a millisecond of one core.
    double rate = kFramesPerSecond;
    if (const QScreen* s = screen(); s && s->refreshRate() > 1) rate = std::min(kFramesPerSecond, s->refreshRate());
    frames_.start(static_cast<int>(std::ceil(1000.0 / rate)));
  } else {
    frames_.stop();
  }
}

void WelcomeBackground::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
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

namespace {

// The alpha of one wave across its line: the sharp line of `width` over a
// halo twice as wide blurred with a radius of 6 points, as a table over the
// distance from the centre line in sixteenths of a device pixel.
struct WaveProfile {
  static constexpr int kSteps = 16;
  std::vector<float> alpha;  // index: distance · kSteps
  double reach = 0;          // device pixels where the alpha ends
};

WaveProfile waveProfile(const WelcomeWave& wave, double ratio) {
  WaveProfile profile;
  const double half = wave.width * ratio / 2;  // the sharp line
  const double haloHalf = wave.width * ratio;  // the halo, twice as wide
  const double sigma = 3.0 * ratio;            // a blur radius of 6 points
  profile.reach = haloHalf + 3 * sigma + 1;
  const int n = static_cast<int>(std::ceil(profile.reach * WaveProfile::kSteps)) + 1;
  profile.alpha.resize(static_cast<size_t>(n));
  auto phi = [](double x) { return 0.5 * std::erfc(-x / std::numbers::sqrt2); };
  for (int i = 0; i < n; ++i) {
    const double d = static_cast<double>(i) / WaveProfile::kSteps;
    const double sharp = wave.opacity * std::clamp(half + 0.5 - d, 0.0, 1.0);
    const double halo = 0.8 * wave.opacity * (phi((d + haloHalf) / sigma) - phi((d - haloHalf) / sigma));
    profile.alpha[static_cast<size_t>(i)] = static_cast<float>(sharp + halo * (1 - sharp));
  }
  return profile;
}

}  // namespace

void WelcomeBackground::paintWaves(QPainter& painter, const QSizeF& size, double t, double boost) {
  // The waves are composed column by column into a transparent strip (wide
  // antialiased strokes and a blur through QPainter cost a whole frame's
  // budget), then the strip is laid over the backdrop at opacity 0.9.
  const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QRectF band = waveBand(size);
  const int width = static_cast<int>(std::ceil(size.width() * ratio));
  const int height = static_cast<int>(std::ceil(band.height() * ratio));
  if (width <= 0 || height <= 0) return;
  static thread_local QImage strip;
  static thread_local std::vector<WaveProfile> profiles;
  static thread_local double profileRatio = 0;
  if (strip.width() != width || strip.height() != height)
    strip = QImage(width, height, QImage::Format_ARGB32_Premultiplied);
  strip.fill(Qt::transparent);
  if (profileRatio != ratio) {
    profiles.clear();
    for (const WelcomeWave& wave : kWelcomeWaves) profiles.push_back(waveProfile(wave, ratio));
    profileRatio = ratio;
  }
  const double top = band.top() * ratio;
  for (size_t w = 0; w < kWelcomeWaves.size(); ++w) {
    const WelcomeWave& wave = kWelcomeWaves[w];
    const WaveProfile& profile = profiles[w];
    const QColor color = wave.bright ? kLightBlue : kBlue;
    const float cr = static_cast<float>(color.redF()), cg = static_cast<float>(color.greenF()),
                cb = static_cast<float>(color.blueF());
    const auto points = wavePoints(wave, size.width(), size.height(), t, boost);
    size_t segment = 0;
    for (int column = 0; column < width; ++column) {
      // The path's straight segment under this column's centre.
      const double x = (column + 0.5) / ratio;
      while (segment + 2 < points.size() && points[segment + 1].x() < x) ++segment;
      const QPointF& a = points[segment];
      const QPointF& b = points[segment + 1];
      const double slope = (b.y() - a.y()) / (b.x() - a.x());
      const double centre = (a.y() + slope * (x - a.x())) * ratio - top;
      // A sloped line is thicker when cut vertically.
      const double stretch = std::sqrt(1 + slope * slope);
      const double reach = profile.reach * stretch;
      const int from = std::max(0, static_cast<int>(std::floor(centre - reach)));
      const int to = std::min(height - 1, static_cast<int>(std::ceil(centre + reach)));
      for (int row = from; row <= to; ++row) {
        const double d = std::abs(row + 0.5 - centre) / stretch;
        const auto index = static_cast<size_t>(d * WaveProfile::kSteps);
        if (index >= profile.alpha.size()) continue;
        const float alpha = profile.alpha[index];
        if (alpha <= 0.001f) continue;
        QRgb* pixel = reinterpret_cast<QRgb*>(strip.scanLine(row)) + column;
        const float keep = 1 - alpha;
        const QRgb old = *pixel;
        *pixel = qRgba(static_cast<int>(cr * alpha * 255 + qRed(old) * keep + 0.5f),
                       static_cast<int>(cg * alpha * 255 + qGreen(old) * keep + 0.5f),
                       static_cast<int>(cb * alpha * 255 + qBlue(old) * keep + 0.5f),
                       static_cast<int>(alpha * 255 + qAlpha(old) * keep + 0.5f));
      }
    }
  }
  strip.setDevicePixelRatio(ratio);
  painter.save();
  painter.setOpacity(0.9);
  painter.drawImage(QPointF(0, band.top()), strip);
  painter.restore();
}

QRectF WelcomeBackground::waveBand(const QSizeF& size) {
  // The waves' centre lines lie between 0.825 and 0.85 of the height and
  // swell to 2.6 × 24 points, plus the halo.
  const double reach = 2.6 * 24 + 8;
  return QRectF(0, size.height() * 0.825 - reach, size.width(), size.height() * 0.025 + 2 * reach);
}

void WelcomeBackground::paintFrame(QPainter& painter, const QSizeF& size, double t, double boost) {
  paintBackdrop(painter, size);
  paintWaves(painter, size, t, boost);
}

void WelcomeBackground::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  // The gradients never change: drawn once per size, then copied.
  const qreal ratio = devicePixelRatioF();
  if (backdrop_.size() != size() * ratio) {
    backdrop_ = QPixmap(size() * ratio);
    backdrop_.setDevicePixelRatio(ratio);
    QPainter cache(&backdrop_);
    paintBackdrop(cache, QSizeF(size()));
  }
  painter.drawPixmap(event->rect(), backdrop_, QRectF(QPointF(event->rect().topLeft()) * ratio,
                                                      QSizeF(event->rect().size()) * ratio));
  const auto now = std::chrono::system_clock::now();
  std::optional<double> age;
  if (kick_) age = std::chrono::duration<double>(now - *kick_).count();
  // Still waves stay still: a swell that could never settle is not drawn.
  if (!animated_) return paintWaves(painter, QSizeF(size()), 0.0, 1.0);
  paintWaves(painter, QSizeF(size()), referenceSeconds(now), waveBoost(age));
}

}  // namespace talvenor
