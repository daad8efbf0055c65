#pragma once
// The rows of a window's sidebar (the main window's sections, the guide's
// chapters): one look for the selection, the hover and the keyboard focus.
#include <QPainter>
#include <QRectF>
#include <QStyleOptionViewItem>

namespace talvenor {

// The row's fill: the accent while the window is in front, a quiet grey
// behind other windows, a lighter grey under the pointer; none otherwise.
void paintSidebarRowBackground(QPainter& painter, const QStyleOptionViewItem& option, const QRectF& row);
// The ring around the row that has the keyboard focus.
void paintSidebarFocusRing(QPainter& painter, const QStyleOptionViewItem& option, const QRectF& row);

}  // namespace talvenor
