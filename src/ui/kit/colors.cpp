#include "ui/kit/colors.h"

#include <QApplication>
#include <algorithm>
#include <cmath>
#include <vector>

namespace talvenor {

QColor tintColor(Tint tint, bool dark) {
  switch (tint) {
    case Tint::red: return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
    case Tint::orange: return dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
    case Tint::yellow: return dark ? QColor(255, 214, 10) : QColor(255, 204, 0);
    case Tint::green: return dark ? QColor(48, 209, 88) : QColor(52, 199, 89);
    case Tint::mint: return dark ? QColor(99, 230, 226) : QColor(0, 199, 190);
    case Tint::teal: return dark ? QColor(64, 200, 224) : QColor(48, 176, 199);
    case Tint::cyan: return dark ? QColor(100, 210, 255) : QColor(50, 173, 230);
    case Tint::blue: return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
    case Tint::indigo: return dark ? QColor(94, 92, 230) : QColor(88, 86, 214);
    case Tint::purple: return dark ? QColor(191, 90, 242) : QColor(175, 82, 222);
    case Tint::pink: return dark ? QColor(255, 55, 95) : QColor(255, 45, 85);
    case Tint::brown: return dark ? QColor(172, 142, 104) : QColor(162, 132, 94);
    case Tint::gray: return dark ? QColor(152, 152, 157) : QColor(142, 142, 147);
  }
  return QColor(142, 142, 147);
}

bool isDarkPalette(const QPalette& palette) { return palette.color(QPalette::Window).lightnessF() < 0.5; }

bool isDarkAppearance() { return isDarkPalette(QApplication::palette()); }

QColor tintColor(Tint tint) { return tintColor(tint, isDarkAppearance()); }

QColor tintTextColor(Tint tint, bool dark) {
  if (dark) {
    switch (tint) {
      case Tint::red: return QColor(255, 117, 107);
      case Tint::blue: return QColor(100, 170, 255);
      case Tint::indigo: return QColor(150, 148, 255);
      case Tint::purple: return QColor(210, 140, 250);
      case Tint::pink: return QColor(255, 120, 150);
      case Tint::brown: return QColor(190, 160, 122);
      case Tint::gray: return QColor(165, 165, 170);
      default: return tintColor(tint, true);
    }
  }
  switch (tint) {
    case Tint::red: return QColor(215, 0, 21);
    case Tint::orange: return QColor(178, 80, 0);
    case Tint::yellow: return QColor(140, 95, 0);
    case Tint::green: return QColor(30, 126, 52);
    case Tint::mint: return QColor(0, 118, 113);
    case Tint::teal: return QColor(0, 120, 140);
    case Tint::cyan: return QColor(0, 113, 164);
    case Tint::blue: return QColor(0, 98, 204);
    case Tint::brown: return QColor(127, 101, 69);
    case Tint::gray: return QColor(108, 108, 112);
    case Tint::purple: return QColor(140, 60, 190);
    case Tint::pink: return QColor(200, 20, 70);
    default: return tintColor(tint, false);
  }
}

QColor tintTextColor(Tint tint) { return tintTextColor(tint, isDarkAppearance()); }

double contrastRatio(const QColor& a, const QColor& b) {
  auto luminance = [](const QColor& c) {
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor destructiveTextColor(const QPalette& palette) {
  const bool dark = isDarkPalette(palette);
  QColor red = tintTextColor(Tint::red, dark);
  // Fusion's button face is a gradient up to a shade lighter than the button colour.
  const QColor face = palette.color(QPalette::Button).lighter(dark ? 135 : 104);
  const QColor towards = dark ? QColor(Qt::white) : QColor(Qt::black);
  for (int i = 0; i < 16 && contrastRatio(red, face) < 4.6; ++i)
    red = QColor::fromRgbF(red.redF() * 0.92f + towards.redF() * 0.08f, red.greenF() * 0.92f + towards.greenF() * 0.08f,
                           red.blueF() * 0.92f + towards.blueF() * 0.08f);
  return red;
}

QColor accentFill(const QPalette& palette) {
  QColor fill = palette.color(QPalette::Highlight);
  const QColor text = palette.color(QPalette::HighlightedText);
  for (int i = 0; i < 16 && contrastRatio(fill, text) < 4.5; ++i) fill = fill.darker(106);
  return fill;
}

QColor secondaryTextColor(const QPalette& palette) {
  QColor c = palette.color(QPalette::WindowText);
  c.setAlphaF(isDarkPalette(palette) ? 0.55 : 0.6);
  return c;
}

QColor separatorColor(const QPalette& palette) {
  QColor c = palette.color(QPalette::WindowText);
  c.setAlphaF(isDarkPalette(palette) ? 0.16 : 0.12);
  return c;
}

QColor groupBackgroundColor(const QPalette& palette) {
  const QColor window = palette.color(QPalette::Window);
  return isDarkPalette(palette) ? window.lighter(135) : window.lighter(104);
}

namespace {

QColor opaqueOver(const QColor& top, const QColor& below) {
  const double a = top.alphaF();
  return QColor::fromRgbF(static_cast<float>(top.redF() * a + below.redF() * (1 - a)),
                          static_cast<float>(top.greenF() * a + below.greenF() * (1 - a)),
                          static_cast<float>(top.blueF() * a + below.blueF() * (1 - a)));
}

QColor mixed(const QColor& from, const QColor& towards, double share) {
  return QColor::fromRgbF(static_cast<float>(from.redF() * (1 - share) + towards.redF() * share),
                          static_cast<float>(from.greenF() * (1 - share) + towards.greenF() * share),
                          static_cast<float>(from.blueF() * (1 - share) + towards.blueF() * share));
}

// The colours a control is drawn on: the window, a group, a field, a button.
std::vector<QColor> controlBackgrounds(const QPalette& palette) {
  return {palette.color(QPalette::Window), groupBackgroundColor(palette), palette.color(QPalette::Base),
          palette.color(QPalette::Button)};
}

double weakestContrast(const QColor& colour, const std::vector<QColor>& backgrounds) {
  double weakest = 21;
  for (const QColor& background : backgrounds) weakest = std::min(weakest, contrastRatio(colour, background));
  return weakest;
}

}  // namespace

QColor readableOn(const QColor& tone, const QColor& background, const QPalette& palette, double ratio) {
  const QColor ground = opaqueOver(background, palette.color(QPalette::Window));
  QColor shown = opaqueOver(tone, ground);
  const QColor text = palette.color(QPalette::WindowText);
  for (int i = 0; i < 20 && contrastRatio(shown, ground) < ratio; ++i) shown = mixed(shown, text, 0.12);
  return shown;
}

QColor focusRingColor(const QPalette& palette) {
  const bool dark = isDarkPalette(palette);
  const QColor towards = dark ? QColor(Qt::white) : QColor(Qt::black);
  const std::vector<QColor> backgrounds = controlBackgrounds(palette);
  QColor ring = palette.color(QPalette::Active, QPalette::Highlight);
  ring.setAlpha(255);
  for (int i = 0; i < 24 && weakestContrast(ring, backgrounds) < 3.2; ++i) ring = mixed(ring, towards, 0.08);
  return ring;
}

QColor fieldOutlineColor(const QPalette& palette) {
  const bool dark = isDarkPalette(palette);
  QColor outline = dark ? QColor(0x8e, 0x8e, 0x93) : QColor(0x86, 0x86, 0x8b);
  const QColor towards = dark ? QColor(Qt::white) : QColor(Qt::black);
  const std::vector<QColor> backgrounds = {palette.color(QPalette::Window), groupBackgroundColor(palette),
                                           palette.color(QPalette::Base)};
  for (int i = 0; i < 24 && weakestContrast(outline, backgrounds) < 3.1; ++i) outline = mixed(outline, towards, 0.08);
  return outline;
}

}  // namespace talvenor
