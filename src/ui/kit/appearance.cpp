#include "ui/kit/appearance.h"

#include <algorithm>
#include <cmath>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QPushButton>
#include <QPainter>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QPainterPath>
#include <QToolButton>
#include <QCheckBox>
#include <QRadioButton>
#include <QAbstractItemView>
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
  // At 4.5:1 also on a group's lighter grey.
  p.setColor(QPalette::PlaceholderText, QColor(0xa1, 0xa1, 0xa6));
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
// Between a button's symbol and its label: the symbols fill their square, so
// Qt's own few pixels make them touch the first letter.
constexpr int kIconTextGap = 8;
// The focus ring's width.
constexpr qreal kFocusRingWidth = 2;

void drawFocusRing(QPainter* painter, const QRect& rect, const QPalette& palette, qreal radius = 4) {
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setPen(QPen(focusRingColor(palette), kFocusRingWidth));
  painter->setBrush(Qt::NoBrush);
  const qreal inset = kFocusRingWidth / 2;
  painter->drawRoundedRect(QRectF(rect).adjusted(inset, inset, -inset, -inset), radius, radius);
  painter->restore();
}

bool isTextEdit(const QWidget* widget) {
  return qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QTextEdit*>(widget);
}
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
// - menus name shortcut keys in the interface language;
// - one focus ring on every control, in a colour that stands out at 3:1 in
//   both appearances (Fusion's changes only a faint inner line on a dark
//   field), and text-field outlines at 3:1;
// - a button's symbol keeps a gap to its label.
class ProgramStyle final : public QProxyStyle {
 public:
  ProgramStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

  // A text box's frame is its own widget's: it is drawn anew when the focus
  // comes and goes, which Qt does only for its viewport.
  void polish(QWidget* widget) override {
    QProxyStyle::polish(widget);
    if (isTextEdit(widget)) widget->installEventFilter(this);
  }
  void unpolish(QWidget* widget) override {
    if (isTextEdit(widget)) widget->removeEventFilter(this);
    QProxyStyle::unpolish(widget);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)
      if (auto* widget = qobject_cast<QWidget*>(watched)) widget->update();
    return QProxyStyle::eventFilter(watched, event);
  }
  using QProxyStyle::polish;
  using QProxyStyle::unpolish;

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* data) const override {
    if (hint == SH_EtchDisabledText) return 0;
    if (hint == SH_ScrollBar_Transient) return 0;
    return QProxyStyle::styleHint(hint, option, widget, data);
  }

  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_ScrollBarExtent) return kScrollBarExtent;
    if (metric == PM_ScrollBarSliderMin) return kScrollBarHandleMin;
    // A text box's frame is as wide as the focus ring, which its text area would cover otherwise.
    if (metric == PM_DefaultFrameWidth && isTextEdit(widget)) return static_cast<int>(kFocusRingWidth);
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
          if (showsKeyboardFocus(option)) drawFocusRing(painter, option->rect, option->palette);
          return;
        }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    if (control == CC_ToolButton && showsKeyboardFocus(option)) drawFocusRing(painter, option->rect, option->palette);
    if (control == CC_ComboBox)
      if (const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option))
        if ((option->state & State_HasFocus) && (combo->editable || (option->state & State_KeyboardFocusChange)))
          drawFocusRing(painter, option->rect, option->palette);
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
    if (element == CE_PushButtonLabel)
      if (const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option)) {
        QStyleOptionButton label = *button;
        if (primary || segment)
          label.palette.setColor(QPalette::ButtonText, option->palette.color(QPalette::HighlightedText));
        if (!label.icon.isNull() && !label.text.isEmpty() && !(label.features & QStyleOptionButton::HasMenu))
          drawIconAndLabel(label, painter, widget);
        else
          QProxyStyle::drawControl(element, &label, painter, widget);
        return;
      }
    if (element == CE_PushButton) {
      QProxyStyle::drawControl(element, option, painter, widget);
      if (showsKeyboardFocus(option)) drawFocusRing(painter, option->rect, option->palette);
      return;
    }
    if (element == CE_ToolButtonLabel)
      if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option))
        if (tool->toolButtonStyle == Qt::ToolButtonTextBesideIcon && !tool->icon.isNull() && !tool->text.isEmpty() &&
            tool->arrowType == Qt::NoArrow) {
          drawToolIconAndLabel(*tool, painter, widget);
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
        if (!button->text.isEmpty()) {
          // Qt counted 4 between symbol and label.
          const int gap = button->icon.isNull() ? 0 : kIconTextGap - 4;
          return QProxyStyle::sizeFromContents(type, option, size, widget) + QSize(12 + gap, 0);
        }
    if (type == CT_ToolButton)
      if (const auto* tool = qstyleoption_cast<const QStyleOptionToolButton*>(option)) {
        QSize extra;
        if (opensMenuOnClick(*tool)) extra += QSize(kMenuArrowSpace, 0);
        if (tool->toolButtonStyle == Qt::ToolButtonTextBesideIcon && !tool->icon.isNull() && !tool->text.isEmpty())
          extra += QSize(kToolGapExtra, 0);
        return QProxyStyle::sizeFromContents(type, option, size, widget) + extra;
      }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    const bool box = element == PE_IndicatorCheckBox || element == PE_IndicatorItemViewItemCheck;
    if (option && (box || element == PE_IndicatorRadioButton)) {
      drawIndicator(*option, box, painter);
      return;
    }
    // A text field: an outline at 3:1, or the focus ring while it has the focus.
    const bool textField = element == PE_FrameLineEdit || (element == PE_Frame && isTextEdit(widget));
    if (textField && option) {
      if (option->state & State_HasFocus) {
        drawFocusRing(painter, option->rect, option->palette, 3);
        return;
      }
      painter->save();
      painter->setRenderHint(QPainter::Antialiasing, true);
      painter->setPen(QPen(fieldOutlineColor(option->palette), 1));
      // Inside a text box's frame: the field's colour up to its text area.
      painter->setBrush(isTextEdit(widget) ? option->palette.brush(QPalette::Base) : QBrush(Qt::NoBrush));
      painter->drawRoundedRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
      painter->restore();
      return;
    }
    if (element == PE_FrameFocusRect && option) {
      // Buttons, tool buttons and combo boxes draw the ring round their whole shape.
      if (qobject_cast<const QAbstractButton*>(widget) && !qobject_cast<const QCheckBox*>(widget) &&
          !qobject_cast<const QRadioButton*>(widget))
        return;
      if (qobject_cast<const QComboBox*>(widget)) return;
      if (!(option->state & State_KeyboardFocusChange)) return;
      // Round a check box or an item, as far as the widget leaves room.
      QRect ring = option->rect.adjusted(-2, -2, 2, 2);
      if (widget && !qobject_cast<const QAbstractItemView*>(widget)) ring = ring.intersected(widget->rect());
      drawFocusRing(painter, ring, option->palette, 3);
      return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }

 private:
  // Qt's tool button counts 4 between symbol and label and centres the symbol in them.
  static constexpr int kToolGapExtra = kIconTextGap - 2;

  static bool showsKeyboardFocus(const QStyleOption* option) {
    return option && (option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange);
  }

  int textFlags(const QStyleOption& option, const QWidget* widget) const {
    int flags = Qt::AlignVCenter | Qt::TextShowMnemonic;
    if (!proxy()->styleHint(SH_UnderlineShortcut, &option, widget)) flags |= Qt::TextHideMnemonic;
    return flags;
  }

  static QPixmap iconPixmap(const QIcon& icon, const QSize& size, const QStyleOption& option, QPainter* painter) {
    QIcon::Mode mode = (option.state & State_Enabled) ? QIcon::Normal : QIcon::Disabled;
    if (mode == QIcon::Normal && (option.state & State_HasFocus)) mode = QIcon::Active;
    const QIcon::State state = (option.state & State_On) ? QIcon::On : QIcon::Off;
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    return icon.pixmap(size, ratio, mode, state);
  }

  // Symbol and label centred together, kIconTextGap apart.
  void drawIconAndLabel(const QStyleOptionButton& button, QPainter* painter, const QWidget* widget) const {
    const QRect r = button.rect;
    const QSize icon = button.iconSize;
    const int textWidth = button.fontMetrics.boundingRect(r, Qt::TextShowMnemonic, button.text).width();
    const int total = icon.width() + kIconTextGap + textWidth;
    const int left = r.x() + std::max(0, (r.width() - total) / 2);
    QRect iconRect(left, r.y() + (r.height() - icon.height()) / 2, icon.width(), icon.height());
    QRect textRect(iconRect.right() + 1 + kIconTextGap, r.y(), std::max(0, r.right() - iconRect.right() - kIconTextGap),
                   r.height());
    iconRect = visualRect(button.direction, r, iconRect);
    textRect = visualRect(button.direction, r, textRect);
    proxy()->drawItemPixmap(painter, iconRect, Qt::AlignCenter, iconPixmap(button.icon, icon, button, painter));
    const int align = button.direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    proxy()->drawItemText(painter, textRect, textFlags(button, widget) | align, button.palette,
                          button.state & State_Enabled, button.text, QPalette::ButtonText);
  }

  // A tool button's symbol at its left, the label kIconTextGap after it.
  void drawToolIconAndLabel(const QStyleOptionToolButton& tool, QPainter* painter, const QWidget* widget) const {
    QRect r = tool.rect;
    if (tool.state & (State_Sunken | State_On))
      r.translate(proxy()->pixelMetric(PM_ButtonShiftHorizontal, &tool, widget),
                  proxy()->pixelMetric(PM_ButtonShiftVertical, &tool, widget));
    const QSize icon = tool.iconSize.boundedTo(r.size());
    QRect iconRect(r.x() + 2, r.y() + (r.height() - icon.height()) / 2, icon.width(), icon.height());
    QRect textRect(iconRect.right() + 1 + kIconTextGap, r.y(), std::max(0, r.right() - iconRect.right() - kIconTextGap),
                   r.height());
    iconRect = visualRect(tool.direction, r, iconRect);
    textRect = visualRect(tool.direction, r, textRect);
    painter->save();
    painter->setFont(tool.font);
    proxy()->drawItemPixmap(painter, iconRect, Qt::AlignCenter, iconPixmap(tool.icon, icon, tool, painter));
    const int align = tool.direction == Qt::RightToLeft ? Qt::AlignRight : Qt::AlignLeft;
    const QString text = tool.fontMetrics.elidedText(tool.text, Qt::ElideMiddle, textRect.width(), Qt::TextShowMnemonic);
    proxy()->drawItemText(painter, textRect, textFlags(tool, widget) | align, tool.palette, tool.state & State_Enabled,
                          text, QPalette::ButtonText);
    painter->restore();
  }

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
  // Qt's half-transparent text reads below 4.5:1 on the window.
  p.setColor(QPalette::PlaceholderText, QColor(0x6c, 0x6c, 0x70));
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
