#include "ui/onboarding/motion.h"

// GLib names a member "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#pragma pop_macro("signals")

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace talvenor {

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

double springValue(double response, double damping, double duration, double progress) {
  if (progress <= 0) return 0;
  if (progress >= 1) return 1;
  const double omega = 2 * std::numbers::pi / response;
  const double t = progress * duration;
  if (damping >= 1) return 1 - std::exp(-omega * t) * (1 + omega * t);
  const double decay = damping * omega;
  const double swing = omega * std::sqrt(1 - damping * damping);
  return 1 - std::exp(-decay * t) * (std::cos(swing * t) + decay / swing * std::sin(swing * t));
}

namespace {

// Until each is within half a percent of its end.
constexpr int kPageMs = 450;
constexpr int kEntranceMs = 1100;
constexpr int kSymbolMs = 480;
constexpr int kIndicatorMs = 420;

// QEasingCurve takes a plain function.
double pageEase(double p) { return springValue(0.45, 0.85, kPageMs / 1000.0, p); }
double entranceEase(double p) { return springValue(0.9, 0.7, kEntranceMs / 1000.0, p); }
double symbolEase(double p) { return springValue(0.4, 1.0, kSymbolMs / 1000.0, p); }
double indicatorEase(double p) { return springValue(0.35, 1.0, kIndicatorMs / 1000.0, p); }

}  // namespace

QEasingCurve springCurve(Spring spring) {
  QEasingCurve curve;
  switch (spring) {
    case Spring::page: curve.setCustomType(&pageEase); break;
    case Spring::entrance: curve.setCustomType(&entranceEase); break;
    case Spring::symbol: curve.setCustomType(&symbolEase); break;
    case Spring::indicator: curve.setCustomType(&indicatorEase); break;
  }
  return curve;
}

int springMilliseconds(Spring spring) {
  switch (spring) {
    case Spring::page: return kPageMs;
    case Spring::entrance: return kEntranceMs;
    case Spring::symbol: return kSymbolMs;
    case Spring::indicator: return kIndicatorMs;
  }
  return kPageMs;
}

void MotionEffect::set(double opacity, QPointF offset, double scale) {
  opacity = std::clamp(opacity, 0.0, 1.0);
  if (opacity == opacity_ && offset == offset_ && scale == scale_) return;
  opacity_ = opacity;
  offset_ = offset;
  scale_ = scale;
  updateBoundingRect();
  update();
}

QRectF MotionEffect::boundingRectFor(const QRectF& rect) const {
  // A spring overshoots: room for a scale a little above the end.
  const double grow = std::max(scale_, 1.0);
  const QPointF centre = rect.center();
  const QRectF scaled(centre.x() - rect.width() * grow / 2, centre.y() - rect.height() * grow / 2,
                      rect.width() * grow, rect.height() * grow);
  return scaled.translated(offset_) | rect;
}

void MotionEffect::draw(QPainter* painter) {
  if (opacity_ <= 0) return;
  if (opacity_ >= 1 && offset_.isNull() && scale_ == 1) return drawSource(painter);
  QPoint origin;
  const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &origin, QGraphicsEffect::NoPad);
  if (pixmap.isNull()) return;
  painter->save();
  painter->setOpacity(painter->opacity() * opacity_);
  painter->setRenderHint(QPainter::SmoothPixmapTransform, scale_ != 1);
  const QRectF source = sourceBoundingRect(Qt::LogicalCoordinates);
  painter->translate(offset_ + source.center());
  painter->scale(scale_, scale_);
  painter->translate(-source.center());
  painter->drawPixmap(origin, pixmap);
  painter->restore();
}

}  // namespace talvenor
