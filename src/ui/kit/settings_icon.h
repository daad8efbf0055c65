#pragma once
// The coloured symbol tile of the sidebar and the page headers.
#include <QColor>
#include <QWidget>
#include <string>
#include <string_view>

class QPainter;

namespace talvenor {

// The tile's geometry for a side length: corners of 0.24 × size, a symbol of 0.55 × size.
double settingsIconCornerRadius(double size);
double settingsIconSymbolSize(double size);

// Paints one tile into the square `rect`: a rounded square filled with a
// gradient of the colour, the symbol in white over it.
void paintSettingsIcon(QPainter& painter, const QRectF& rect, std::string_view symbol, const QColor& color);

// The tile as a widget of fixed size; hidden from screen readers, since the
// title beside it says the same.
class SettingsIcon final : public QWidget {
 public:
  SettingsIcon(std::string symbol, QColor color, double size, QWidget* parent = nullptr);
  // A soft shadow below the tile (the page header's).
  void setShadow(bool on);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::string symbol_;
  QColor color_;
  double size_;
  bool shadow_ = false;
};

}  // namespace talvenor
