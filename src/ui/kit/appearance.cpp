#include "ui/kit/appearance.h"

#include <QApplication>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

namespace talvenor {

QPalette darkPalette() {
  QPalette p;
  const QColor window(0x26, 0x26, 0x28);
  const QColor base(0x1c, 0x1c, 0x1e);
  const QColor text(0xf2, 0xf2, 0xf7);
  const QColor button(0x3a, 0x3a, 0x3c);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, QColor(0x2c, 0x2c, 0x2e));
  p.setColor(QPalette::ToolTipBase, button);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x8e, 0x93));
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, button);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::BrightText, Qt::white);
  p.setColor(QPalette::Light, QColor(0x48, 0x48, 0x4a));
  p.setColor(QPalette::Midlight, QColor(0x3a, 0x3a, 0x3c));
  p.setColor(QPalette::Mid, QColor(0x2c, 0x2c, 0x2e));
  p.setColor(QPalette::Dark, QColor(0x1c, 0x1c, 0x1e));
  p.setColor(QPalette::Shadow, Qt::black);
  p.setColor(QPalette::Highlight, QColor(10, 132, 255));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, QColor(100, 170, 255));
  p.setColor(QPalette::LinkVisited, QColor(191, 90, 242));
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, role, QColor(0x6e, 0x6e, 0x73));
  return p;
}

namespace {

QPalette lightPalette() {
  QPalette p = QApplication::style()->standardPalette();
  p.setColor(QPalette::Window, QColor(0xf2, 0xf2, 0xf4));
  p.setColor(QPalette::Base, Qt::white);
  p.setColor(QPalette::Highlight, QColor(0, 122, 255));
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Link, QColor(0, 102, 214));
  return p;
}

}  // namespace

void applyAppearance(std::optional<Appearance> forced) {
  // The platform theme's palette (KDE, GNOME through the portal) tells the scheme.
  const QPalette desktop = QApplication::palette();
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  if (forced) {
    QApplication::setPalette(*forced == Appearance::dark ? darkPalette() : lightPalette());
    return;
  }
  QApplication::setPalette(desktop.color(QPalette::Window).lightnessF() < 0.5 ? desktop : lightPalette());
}

}  // namespace talvenor
