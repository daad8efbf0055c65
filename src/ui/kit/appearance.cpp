#include "ui/kit/appearance.h"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QPainter>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextEdit>

#include "core/settings/key_names.h"
#include "ui/kit/buttons.h"
#include "ui/kit/colors.h"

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

double luminance(const QColor& c) {
  auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The accent, deepened until the highlighted text on it reads at 4.5:1.
QColor primaryFill(const QPalette& palette) {
  QColor fill = palette.color(QPalette::Highlight);
  const QColor text = palette.color(QPalette::HighlightedText);
  for (int i = 0; i < 12 && contrast(fill, text) < 4.5; ++i) fill = fill.darker(108);
  return fill;
}

// A menu's shortcut column ("Ctrl+Alt+V", as Qt writes it) in the key names
// of the interface language ("Strg+Alt+V").
QString shownShortcut(const QString& portable) {
  QStringList keys = portable.split(QLatin1Char('+'));
  for (QString& key : keys) {
    if (key == QLatin1String("Ctrl")) key = QString::fromStdString(keyName(ModifierKey::ctrl));
    else if (key == QLatin1String("Shift")) key = QString::fromStdString(keyName(ModifierKey::shift));
    else if (key == QLatin1String("Meta")) key = QString::fromStdString(keyName(ModifierKey::super));
    else if (key == QLatin1String("Space")) key = QString::fromStdString(keyName("Space"));
  }
  return keys.join(QLatin1Char('+'));
}

// The menu item with its shortcut column in the interface language.
QStyleOptionMenuItem withShownShortcut(const QStyleOptionMenuItem& item) {
  QStyleOptionMenuItem copy = item;
  const qsizetype tab = copy.text.indexOf(QLatin1Char('\t'));
  if (tab >= 0) copy.text = copy.text.left(tab + 1) + shownShortcut(copy.text.mid(tab + 1));
  return copy;
}

// Fusion with four mends: the frame of an unchecked check box or radio button
// is drawn in a grey that stands out from the group behind it (Fusion's
// outline is the window colour darkened, close to invisible in the dark
// appearance), disabled text is drawn once, without the embossed copy that
// doubles it on a dark menu, primary buttons are filled with the accent, and
// menus name shortcut keys in the interface language.
class ProgramStyle final : public QProxyStyle {
 public:
  ProgramStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    if (hint == SH_EtchDisabledText) return 0;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }

  // A primary button: a rounded fill of the accent, deepened until its label
  // reads at 4.5:1, and the label in the highlighted-text colour.
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const bool primary = isPrimaryButton(widget) && option && (option->state & State_Enabled);
    if (primary && element == CE_PushButtonBevel) {
      QColor fill = primaryFill(option->palette);
      if (option->state & (State_Sunken | State_On)) fill = fill.darker(115);
      else if (option->state & State_MouseOver) fill = fill.lighter(108);
      painter->save();
      painter->setRenderHint(QPainter::Antialiasing, true);
      painter->setPen(QPen(fill.darker(125), 1));
      painter->setBrush(fill);
      painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
      painter->restore();
      return;
    }
    if (primary && element == CE_PushButtonLabel)
      if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
        QStyleOptionButton label = *button;
        label.palette.setColor(QPalette::ButtonText, option->palette.color(QPalette::HighlightedText));
        QProxyStyle::drawControl(element, &label, painter, widget);
        return;
      }
    if (element == CE_MenuItem)
      if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
        const QStyleOptionMenuItem shown = withShownShortcut(*item);
        QProxyStyle::drawControl(element, &shown, painter, widget);
        return;
      }
    QProxyStyle::drawControl(element, option, painter, widget);
  }

  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override {
    if (type == CT_MenuItem)
      if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
        const QStyleOptionMenuItem shown = withShownShortcut(*item);
        // QMenu measured the text as Qt writes it; the shown names may be longer.
        const int extra = std::max(0, item->fontMetrics.horizontalAdvance(shown.text) -
                                          item->fontMetrics.horizontalAdvance(item->text));
        return QProxyStyle::sizeFromContents(type, &shown, size + QSize(extra, 0), widget);
      }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // Text fields keep a visible frame on a dark window.
    const bool textField = element == PE_FrameLineEdit ||
                           (element == PE_Frame && (qobject_cast<const QPlainTextEdit*>(widget) ||
                                                    qobject_cast<const QTextEdit*>(widget)));
    if (textField && option && isDarkPalette(option->palette)) {
      painter->save();
      painter->setRenderHint(QPainter::Antialiasing, true);
      painter->setPen(QPen(QColor(0x8e, 0x8e, 0x93), 1));
      painter->setBrush(Qt::NoBrush);
      painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
      painter->restore();
      return;
    }
    const bool box = element == PE_IndicatorCheckBox || element == PE_IndicatorItemViewItemCheck;
    if (!option || (!box && element != PE_IndicatorRadioButton)) return;
    if (option->state & (State_On | State_NoChange)) return;
    const bool dark = isDarkPalette(option->palette);
    QColor frame = dark ? QColor(0x8e, 0x8e, 0x93) : QColor(0x86, 0x86, 0x8b);
    if (!(option->state & State_Enabled)) frame.setAlphaF(0.45);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(frame, 1));
    painter->setBrush(Qt::NoBrush);
    const QRectF area = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (box) painter->drawRoundedRect(area.adjusted(0, 0, -1, -1), 2, 2);
    else painter->drawEllipse(area.adjusted(0, 0, -1, -1));
    painter->restore();
  }
};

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
  QApplication::setStyle(new ProgramStyle);
  if (forced) {
    QApplication::setPalette(*forced == Appearance::dark ? darkPalette() : lightPalette());
    return;
  }
  QApplication::setPalette(desktop.color(QPalette::Window).lightnessF() < 0.5 ? desktop : lightPalette());
}

}  // namespace talvenor
