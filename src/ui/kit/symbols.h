#pragma once
// The symbols pages name ("gearshape", "keyboard", …) and the Lucide icons
// that draw them (resources/icons/lucide, ISC licence). Add a symbol by
// copying its Lucide file there, listing it in src/ui/kit/CMakeLists.txt and
// adding one line to the table in symbols.cpp.
#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QString>
#include <string_view>

class QPainter;

namespace talvenor {

// The resource path of the symbol's icon, empty for an unknown name.
QString symbolResource(std::string_view symbol);
// Draws the symbol into `rect` in one colour; false (nothing drawn) for an unknown name.
bool paintSymbol(QPainter& painter, const QRectF& rect, std::string_view symbol, const QColor& color);
// The symbol as an icon in one colour (for buttons), drawn sharp at every scale.
QIcon symbolIcon(std::string_view symbol, const QColor& color);

// The program's logo (the desktop icon's file): its resource path, and the
// logo drawn into a square.
QString logoResource();
bool paintLogo(QPainter& painter, const QRectF& rect);

}  // namespace talvenor
