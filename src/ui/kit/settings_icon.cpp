#include "ui/kit/settings_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "ui/kit/symbols.h"

namespace talvenor {

double settingsIconCornerRadius(double size) { return 0.24 * size; }
double settingsIconSymbolSize(double size) { return 0.55 * size; }

void paintSettingsIcon(QPainter& painter, const QRectF& rect, std::string_view symbol, const QColor& color) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  const double size = std::min(rect.width(), rect.height());
  const QRectF tile(rect.center().x() - size / 2, rect.center().y() - size / 2, size, size);
  // The system's standard gradient: a little lighter at the top, a little darker below.
  QLinearGradient gradient(tile.topLeft(), tile.bottomLeft());
  gradient.setColorAt(0, color.lighter(112));
  gradient.setColorAt(1, color.darker(106));
  QPainterPath path;
  const double radius = settingsIconCornerRadius(size);
  path.addRoundedRect(tile, radius, radius);
  painter.fillPath(path, gradient);
  const double symbolSize = settingsIconSymbolSize(size);
  const QRectF symbolRect(tile.center().x() - symbolSize / 2, tile.center().y() - symbolSize / 2, symbolSize,
                          symbolSize);
  paintSymbol(painter, symbolRect, symbol, Qt::white);
  painter.restore();
}

SettingsIcon::SettingsIcon(std::string symbol, QColor color, double size, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), color_(color), size_(size) {
  const int side = static_cast<int>(std::ceil(size));
  setFixedSize(side, side + 2);  // room for the shadow below
  setAccessibleName(QString());
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
}

void SettingsIcon::setShadow(bool on) {
  shadow_ = on;
  update();
}

void SettingsIcon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF tile(0, 0, size_, size_);
  if (shadow_) {
    // Black at 12 %, a little blurred, one point down.
    QPainterPath path;
    const double radius = settingsIconCornerRadius(size_);
    for (int i = 2; i >= 1; --i) {
      QPainterPath ring;
      ring.addRoundedRect(tile.translated(0, 1).adjusted(-i * 0.5, -i * 0.5, i * 0.5, i * 0.5), radius + i * 0.5,
                          radius + i * 0.5);
      painter.fillPath(ring, QColor(0, 0, 0, 15));
    }
  }
  paintSettingsIcon(painter, tile, symbol_, color_);
}

}  // namespace talvenor
