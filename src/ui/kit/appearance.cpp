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
#include <QPainterPath>
#include <QToolButton>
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

// A menu's shortcut column ("Ctrl+Alt+V", as Qt writes it) in the key names
// of the interface language ("Strg+Alt+V").
QString shownShortcut(const QString& portable) {
  QStringList keys = portable.split(QLatin1Char('+'));
  for (QString& key : keys) {
    if (key == QLatin1String("Ctrl")) key = QString::fromStdString(keyName(ModifierKey::ctrl));
    else if (key == QLatin1String("Shift")) key = QString::fromStdString(keyName(ModifierKey::shift));
    else if (key == QLatin1String("Meta")) key = QString::fromStdString(keyName(ModifierKey::super));
    else if (key == QLatin1String("Space")) key = QString::fromStdString(keyName("Space"));
    else if (key == QLatin1String("Return") || key == QLatin1String("Enter")) key = QString::fromStdString(keyName("↩"));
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

// The arrow of a tool button that opens a menu: right of its label,
// vertically centred, in a space of its own.
constexpr int kMenuArrowSpace = 14;
constexpr int kScrollBarExtent = 10;
constexpr int kScrollBarHandleMin = 28;

// Fusion with the mends a Linux desktop user expects:
// - the frame of an unchecked check box or radio button is drawn in a grey
//   that stands out from the group behind it, and box and radio keep one
//   rounded shape checked or not (checked: filled with the accent and a white
//   mark; disabled and checked: a grey that still shows against the group);
// - disabled text is drawn once, without the embossed copy that doubles it on
//   a dark menu; a menu's disabled items (the tray menu's status line) read
//   at 4.5:1, and its separators show on a dark menu;
// - primary buttons and the checked segment of a segmented row are filled
//   with the accent;
// - scroll bars are thin, without arrow buttons, as KDE and GNOME draw them;
// - push buttons get room beside their label, and a tool button's menu arrow
//   sits right of its label rather than over its bottom-right corner;
// - menus name shortcut keys in the interface language.
class ProgramStyle final : public QProxyStyle {
 public:
  ProgramStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    if (hint == SH_EtchDisabledText) return 0;
    if (hint == SH_ScrollBar_Transient) return 0;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }

  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_ScrollBarExtent) return kScrollBarExtent;
    if (metric == PM_ScrollBarSliderMin) return kScrollBarHandleMin;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }

  QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                       const QWidget* widget) const override {
    if (control == CC_ScrollBar)
      if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) return scrollBarPart(*bar, sub);
    return QProxyStyle::subControlRect(control, option, sub, widget);
  }

  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget) const override {
    if (control == CC_ScrollBar)
      if (const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
        drawScrollBar(*bar, painter);
        return;
      }
    if (control == CC_ToolButton)
      if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option))
        if (opensMenuOnClick(*tool)) {
          drawMenuToolButton(*tool, painter, widget);
          return;
        }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
  }

  // A primary button or checked segment: a rounded fill of the accent,
  // deepened until its label reads at 4.5:1, and the label in the
  // highlighted-text colour.
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const bool enabled = option && (option->state & State_Enabled);
    const bool primary = isPrimaryButton(widget) && enabled;
    const bool segment = isSegmentButton(widget) && enabled && option && (option->state & State_On);
    if ((primary || segment) && element == CE_PushButtonBevel) {
      QColor fill = accentFill(option->palette);
      if ((option->state & State_Sunken) || (primary && (option->state & State_On))) fill = fill.darker(115);
      else if (option->state & State_MouseOver) fill = fill.lighter(104);
      painter->save();
      painter->setRenderHint(QPainter::Antialiasing, true);
      painter->setPen(QPen(fill.darker(125), 1));
      painter->setBrush(fill);
      painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
      painter->restore();
      return;
    }
    if ((primary || segment) && element == CE_PushButtonLabel)
      if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
        QStyleOptionButton label = *button;
        label.palette.setColor(QPalette::ButtonText, option->palette.color(QPalette::HighlightedText));
        QProxyStyle::drawControl(element, &label, painter, widget);
        return;
      }
    if (element == CE_MenuItem)
      if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
        QStyleOptionMenuItem shown = withShownShortcut(*item);
        // A disabled item of a menu is a status line there: grey, but readable.
        const QColor readable = isDarkPalette(item->palette) ? QColor(0xa1, 0xa1, 0xa6) : QColor(0x6c, 0x6c, 0x70);
        if (!(item->state & State_Enabled) && item->menuItemType != QStyleOptionMenuItem::Separator)
          for (auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) shown.palette.setColor(role, readable);
        QProxyStyle::drawControl(element, &shown, painter, widget);
        if (item->menuItemType == QStyleOptionMenuItem::Separator) {
          // Fusion's line is the window colour darkened: on a dark menu it is gone.
          painter->save();
          painter->setPen(QPen(isDarkPalette(item->palette) ? QColor(0x6e, 0x6e, 0x73) : QColor(0xb4, 0xb4, 0xb8), 1));
          const qreal y = item->rect.center().y() + 0.5;
          painter->drawLine(QPointF(item->rect.left() + 5, y), QPointF(item->rect.right() - 5, y));
          painter->restore();
        }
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
    if (type == CT_PushButton)
      if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option))
        if (!button->text.isEmpty()) return QProxyStyle::sizeFromContents(type, option, size, widget) + QSize(12, 0);
    if (type == CT_ToolButton)
      if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option))
        if (opensMenuOnClick(*tool))
          return QProxyStyle::sizeFromContents(type, option, size, widget) + QSize(kMenuArrowSpace, 0);
    return QProxyStyle::sizeFromContents(type, option, size, widget);
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    const bool box = element == PE_IndicatorCheckBox || element == PE_IndicatorItemViewItemCheck;
    if (option && (box || element == PE_IndicatorRadioButton)) {
      drawIndicator(*option, box, painter);
      return;
    }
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
    }
  }

 private:
  static bool opensMenuOnClick(const QStyleOptionToolButton& tool) {
    return (tool.features & QStyleOptionToolButton::HasMenu) && !(tool.features & QStyleOptionToolButton::MenuButtonPopup);
  }

  // One shape checked or not: a rounded box (a circle for a radio button).
  static void drawIndicator(const QStyleOption& option, bool box, QPainter* painter) {
    const bool dark = isDarkPalette(option.palette);
    const bool enabled = option.state & State_Enabled;
    const bool on = option.state & State_On;
    const bool partial = box && (option.state & State_NoChange);
    const QRectF area = QRectF(option.rect).adjusted(0.5, 0.5, -1.5, -1.5);
    const qreal side = std::min(area.width(), area.height());
    const QRectF shape(area.center().x() - side / 2, area.center().y() - side / 2, side, side);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    if (on || partial) {
      // The accent, lightened on a dark group until its edge stands out at
      // 3:1; disabled, a grey that still does.
      const QColor group = groupBackgroundColor(option.palette);
      QColor fill = enabled ? option.palette.color(QPalette::Highlight) : QColor(0x8e, 0x8e, 0x93);
      for (int i = 0; i < 12 && dark && contrastRatio(fill, group) < 3.2; ++i)
        fill = QColor::fromRgbF(fill.redF() * 0.9f + 0.1f, fill.greenF() * 0.9f + 0.1f, fill.blueF() * 0.9f + 0.1f);
      const QColor white(Qt::white);
      const QColor mark = contrastRatio(white, fill) >= 3.0 ? white : QColor(0x1c, 0x1c, 0x1e);
      painter->setPen(QPen(fill, 1));
      painter->setBrush(fill);
      if (box) painter->drawRoundedRect(shape, 3, 3);
      else painter->drawEllipse(shape);
      painter->setBrush(Qt::NoBrush);
      if (!box) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(mark);
        painter->drawEllipse(shape.center(), side * 0.2, side * 0.2);
      } else if (partial) {
        painter->setPen(QPen(mark, std::max<qreal>(1.5, side / 8), Qt::SolidLine, Qt::RoundCap));
        painter->drawLine(QPointF(shape.left() + side * 0.28, shape.center().y()),
                          QPointF(shape.right() - side * 0.28, shape.center().y()));
      } else {
        painter->setPen(QPen(mark, std::max<qreal>(1.5, side / 8), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath check;
        check.moveTo(shape.left() + side * 0.24, shape.top() + side * 0.52);
        check.lineTo(shape.left() + side * 0.43, shape.top() + side * 0.71);
        check.lineTo(shape.left() + side * 0.77, shape.top() + side * 0.30);
        painter->drawPath(check);
      }
    } else {
      QColor frame = dark ? QColor(0x8e, 0x8e, 0x93) : QColor(0x86, 0x86, 0x8b);
      if (!enabled) frame.setAlphaF(0.45);
      painter->setPen(QPen(frame, 1));
      painter->setBrush(enabled ? option.palette.color(QPalette::Base) : QColor(Qt::transparent));
      if (box) painter->drawRoundedRect(shape, 3, 3);
      else painter->drawEllipse(shape);
    }
    painter->restore();
  }

  // The bar's parts without arrow buttons: the handle runs the whole length.
  static QRect scrollBarPart(const QStyleOptionSlider& bar, SubControl sub) {
    const QRect r = bar.rect;
    const bool horizontal = bar.orientation == Qt::Horizontal;
    const int length = horizontal ? r.width() : r.height();
    const qint64 range = qint64(bar.maximum) - bar.minimum;
    int handle = length;
    if (range > 0)
      handle = std::max<int>(kScrollBarHandleMin,
                             static_cast<int>(qint64(length) * bar.pageStep / std::max<qint64>(1, range + bar.pageStep)));
    handle = std::min(handle, length);
    const int start =
        sliderPositionFromValue(bar.minimum, bar.maximum, bar.sliderPosition, std::max(0, length - handle), bar.upsideDown);
    const QRect slider = horizontal ? QRect(r.x() + start, r.y(), handle, r.height())
                                    : QRect(r.x(), r.y() + start, r.width(), handle);
    switch (sub) {
      case SC_ScrollBarGroove: return r;
      case SC_ScrollBarSlider: return slider;
      case SC_ScrollBarSubLine:
      case SC_ScrollBarAddLine:
      case SC_ScrollBarFirst:
      case SC_ScrollBarLast: return {};
      case SC_ScrollBarSubPage:
        return horizontal ? QRect(r.x(), r.y(), start, r.height()) : QRect(r.x(), r.y(), r.width(), start);
      case SC_ScrollBarAddPage:
        return horizontal ? QRect(slider.right() + 1, r.y(), r.right() - slider.right(), r.height())
                          : QRect(r.x(), slider.bottom() + 1, r.width(), r.bottom() - slider.bottom());
      default: return {};
    }
  }

  static void drawScrollBar(const QStyleOptionSlider& bar, QPainter* painter) {
    if (bar.maximum <= bar.minimum) return;
    const QRect handle = scrollBarPart(bar, SC_ScrollBarSlider);
    const bool horizontal = bar.orientation == Qt::Horizontal;
    QColor c = bar.palette.color(QPalette::WindowText);
    const bool overHandle = (bar.activeSubControls & SC_ScrollBarSlider) && (bar.state & State_MouseOver);
    const bool dragged = (bar.activeSubControls & SC_ScrollBarSlider) && (bar.state & State_Sunken);
    c.setAlphaF(dragged ? 0.65 : overHandle ? 0.55 : 0.42);
    const QRectF shape = QRectF(handle).adjusted(horizontal ? 2 : 2.5, horizontal ? 2.5 : 2, horizontal ? -2 : -2.5,
                                                 horizontal ? -2.5 : -2);
    const qreal radius = std::min(shape.width(), shape.height()) / 2;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(c);
    painter->drawRoundedRect(shape, radius, radius);
    painter->restore();
  }

  void drawMenuToolButton(const QStyleOptionToolButton& tool, QPainter* painter, const QWidget* widget) const {
    // The frame and face over the whole button, without Qt's corner arrow.
    QStyleOptionToolButton face = tool;
    face.features &= ~QStyleOptionToolButton::HasMenu;
    face.text.clear();
    face.icon = QIcon();
    QProxyStyle::drawComplexControl(CC_ToolButton, &face, painter, widget);
    // The label in the space left of the arrow.
    QStyleOptionToolButton label = tool;
    label.features &= ~QStyleOptionToolButton::HasMenu;
    label.rect = tool.rect.adjusted(3, 3, -3 - kMenuArrowSpace + 4, -3);
    if (tool.state & (State_Sunken | State_On))
      label.rect.translate(pixelMetric(PM_ButtonShiftHorizontal, &tool, widget),
                           pixelMetric(PM_ButtonShiftVertical, &tool, widget));
    proxy()->drawControl(CE_ToolButtonLabel, &label, painter, widget);
    QStyleOption arrow = tool;
    arrow.rect = QRect(tool.rect.right() - kMenuArrowSpace + 2, tool.rect.center().y() - 3, 8, 7);
    proxy()->drawPrimitive(PE_IndicatorArrowDown, &arrow, painter, widget);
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
  QPalette palette = forced ? (*forced == Appearance::dark ? darkPalette() : lightPalette())
                            : (desktop.color(QPalette::Window).lightnessF() < 0.5 ? desktop : lightPalette());
  // One accent: selected rows, checked segments and primary buttons share a
  // fill under which white text reads at 4.5:1.
  const QColor accent = accentFill(palette);
  for (auto group : {QPalette::Active, QPalette::Inactive}) palette.setColor(group, QPalette::Highlight, accent);
  QApplication::setPalette(palette);
}

}  // namespace talvenor
