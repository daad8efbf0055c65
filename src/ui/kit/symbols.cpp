#include "ui/kit/symbols.h"

#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <array>
#include <string>
#include <utility>

namespace talvenor {
namespace {

// A plain array: every branch that adds a symbol adds one row and no count.
constexpr std::pair<std::string_view, std::string_view> kSymbols[] = {
    {"chart.bar.xaxis", "chart-column"},
    {"clock.arrow.circlepath", "history"},
    {"note.text", "notepad-text"},
    {"gearshape", "settings"},
    {"keyboard", "keyboard"},
    {"doc.on.clipboard", "clipboard-paste"},
    {"waveform", "audio-waveform"},
    {"sparkles", "sparkles"},
    {"character.book.closed", "book-a"},
    {"text.badge.plus", "list-plus"},
    {"shippingbox", "package"},
    {"chevron.left.forwardslash.chevron.right", "code-xml"},
    {"icloud", "cloud"},
    {"hand.raised", "hand"},
    {"info.circle", "info"},
    {"questionmark.circle", "circle-help"},
    {"checkmark.circle.fill", "circle-check"},
    {"bubble.left.and.text.bubble.right", "messages-square"},
    {"chevron.left", "chevron-left"},
    {"chevron.right", "chevron-right"},
    {"magnifyingglass", "search"},
    {"app", "app-window"},
    {"text.magnifyingglass", "text-search"},
    // The guide: chapters, tour and blocks.
    {"graduationcap", "graduation-cap"},
    {"mic", "mic"},
    {"wand.and.stars", "wand-sparkles"},
    {"textformat", "type"},
    {"lock.shield", "shield-check"},
    {"wrench.and.screwdriver", "wrench"},
    {"arrow.triangle.2.circlepath", "refresh-cw"},
    {"cross.case", "briefcase-medical"},
    {"building.columns", "landmark"},
    {"doc.text", "file-text"},
    {"lightbulb", "lightbulb"},
    {"arrow.right", "arrow-right"},
    {"text.cursor", "text-cursor"},
    {"checkmark.seal.fill", "badge-check"},
    {"circle", "circle"},
    {"arrow.counterclockwise.circle", "rotate-ccw"},
    {"ellipsis.circle", "circle-ellipsis"},
    {"exclamationmark.triangle", "triangle-alert"},
    // the keyboard page's how-to rows
    {"hand.point.down", "pointer"},
    {"hand.tap", "mouse-pointer-click"},
    {"shift", "arrow-big-up"},
    {"control", "chevron-up"},
    {"escape", "circle-x"},
    // the audio page and the coding page
    {"speaker.wave.2", "volume-2"},
    {"arrow.up", "arrow-up"},
    {"arrow.down", "arrow-down"},
    {"trash", "trash-2"},
    {"folder", "folder"},
    {"square.and.pencil", "square-pen"},
    // the dictionary and snippets pages
    {"plus", "plus"},
    {"minus", "minus"},
    {"xmark", "x"},
    {"arrow.triangle.merge", "git-merge"},
    {"plus.circle.fill", "circle-plus"},
    {"minus.circle.fill", "circle-minus"},
    {"equal.circle", "circle-equal"},
    {"arrow.up.arrow.down.circle", "arrow-up-down"},
    {"exclamationmark.triangle.fill", "triangle-alert"},
    {"exclamationmark.circle", "circle-alert"},
    {"checkmark.seal", "badge-check"},
    // the history
    {"clock", "clock"},
    {"doc.on.doc", "copy"},
    {"square.stack", "square-stack"},
    {"line.3.horizontal.decrease.circle", "list-filter"},
    {"line.3.horizontal.decrease.circle.fill", "funnel"},
    {"square.and.arrow.up", "share"},
    {"clock.badge.xmark", "timer-off"},
    // the overview
    {"text.word.spacing", "whole-word"},
    {"hourglass", "hourglass"},
    {"speedometer", "gauge"},
    {"checkmark.bubble", "message-square-check"},
    {"arrow.up.right", "arrow-up-right"},
    {"arrow.down.right", "arrow-down-right"},
    {"key", "key"},
    {"laptopcomputer", "laptop"},
    {"desktopcomputer", "monitor"},
    {"checkmark.icloud", "cloud-check"},
    {"exclamationmark.icloud", "cloud-alert"},
};

// The file's text with its drawing colour filled in, kept per colour.
const QByteArray& coloredSvg(const QString& resource, const QColor& color) {
  static QHash<QString, QByteArray> cache;
  const QString key = resource + color.name(QColor::HexArgb);
  auto it = cache.find(key);
  if (it != cache.end()) return *it;
  QFile file(resource);
  QByteArray svg;
  if (file.open(QIODevice::ReadOnly)) svg = file.readAll();
  svg.replace("currentColor", color.name(QColor::HexRgb).toUtf8());
  if (color.alpha() < 255)
    svg.replace("<svg", QByteArray("<svg opacity=\"") + QByteArray::number(color.alphaF()) + "\"");
  return *cache.insert(key, svg);
}

class SymbolIconEngine final : public QIconEngine {
 public:
  SymbolIconEngine(std::string_view symbol, QColor color) : symbol_(symbol), color_(color) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    QColor c = color_;
    if (mode == QIcon::Disabled) c.setAlphaF(c.alphaF() * 0.35);
    // On a selected row's accent a grey or tinted symbol would not read.
    if (mode == QIcon::Selected) c = QColor(Qt::white);
    paintSymbol(*painter, rect, symbol_, c);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return scaledPixmap(size, mode, state, 1.0);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
    QPixmap pm(size * scale);
    pm.setDevicePixelRatio(scale);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(&p, QRect(QPoint(0, 0), size), mode, state);
    return pm;
  }
  QIconEngine* clone() const override { return new SymbolIconEngine(symbol_, color_); }

 private:
  std::string symbol_;
  QColor color_;
};

}  // namespace

QString symbolResource(std::string_view symbol) {
  for (const auto& [name, file] : kSymbols)
    if (name == symbol) return QStringLiteral(":/lucide/") + QString::fromUtf8(file.data(), file.size()) + ".svg";
  return {};
}

bool paintSymbol(QPainter& painter, const QRectF& rect, std::string_view symbol, const QColor& color) {
  const QString resource = symbolResource(symbol);
  if (resource.isEmpty()) return false;
  QSvgRenderer renderer(coloredSvg(resource, color));
  if (!renderer.isValid()) return false;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, rect);
  painter.restore();
  return true;
}

QIcon symbolIcon(std::string_view symbol, const QColor& color) {
  return QIcon(new SymbolIconEngine(symbol, color));
}

QString logoResource() { return QStringLiteral(":/logo/com.talvenor.app.svg"); }

bool paintLogo(QPainter& painter, const QRectF& rect) {
  QSvgRenderer renderer(logoResource());
  if (!renderer.isValid()) return false;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, rect);
  painter.restore();
  return true;
}

}  // namespace talvenor
