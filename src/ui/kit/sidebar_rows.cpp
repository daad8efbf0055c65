#include "ui/kit/sidebar_rows.h"

#include <QPen>
#include <QStyle>

#include "ui/kit/colors.h"

namespace talvenor {

void paintSidebarRowBackground(QPainter& painter, const QStyleOptionViewItem& option, const QRectF& row) {
  const bool selected = option.state & QStyle::State_Selected;
  if (!selected && !(option.state & QStyle::State_MouseOver)) return;
  const bool active = option.state & QStyle::State_Active;
  painter.setPen(Qt::NoPen);
  painter.setBrush(selected && active ? option.palette.color(QPalette::Active, QPalette::Highlight)
                   : selected         ? separatorColor(option.palette).darker(110)
                                      : separatorColor(option.palette));
  painter.drawRoundedRect(row, 6, 6);
}

void paintSidebarFocusRing(QPainter& painter, const QStyleOptionViewItem& option, const QRectF& row) {
  if (!(option.state & QStyle::State_HasFocus)) return;
  QPen focus(option.palette.color(QPalette::Highlight));
  focus.setWidthF(1.5);
  painter.setPen(focus);
  painter.setBrush(Qt::NoBrush);
  painter.drawRoundedRect(row.adjusted(0.75, 0.75, -0.75, -0.75), 6, 6);
}

}  // namespace talvenor
