#include "app/tray_icon.h"

#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <algorithm>

#include "core/base/localization.h"
#include "ui/kit/symbols.h"

namespace talvenor {

MenuBarSymbol menuBarSymbol(const Phase& phase) {
  if (phase.isRecording(RecordingMode::paused)) return MenuBarSymbol::paused;
  if (phase.isRecording()) return MenuBarSymbol::recording;
  if (phase.isProcessing()) return MenuBarSymbol::processing;
  return MenuBarSymbol::none;
}

QIcon makeUpdateBadgeIcon(const QString& baseImage, const QString& dotImage) {
  QSvgRenderer base(baseImage);
  if (!base.isValid()) return QIcon();
  const QSize size = base.defaultSize();
  QPixmap pixmap(size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  base.render(&painter, QRectF(QPointF(0, 0), size));
  const double h = size.height();
  const double d = std::max(0.36 * h, 5.0);
  const QRectF dot(size.width() - d, 0, d, d);
  painter.setCompositionMode(QPainter::CompositionMode_Clear);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  painter.drawEllipse(dot.adjusted(-1.5, -1.5, 1.5, 1.5));
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  QSvgRenderer dotRenderer(dotImage);
  if (dotRenderer.isValid()) {
    dotRenderer.render(&painter, dot);
  } else {
    painter.setBrush(Qt::black);
    painter.drawEllipse(dot);
  }
  painter.end();
  return QIcon(pixmap);
}

const QIcon& updateBadgeIcon() {
  static const QIcon icon = makeUpdateBadgeIcon(logoResource(), ":/icons/badge-dot.svg");
  return icon;
}

TrayIcon::TrayIcon(AppState& state, QObject* parent) : QObject(parent), state_(state) {
  tray_.setToolTip("Talvenor");
  tray_.setContextMenu(&menu_);
  observer_ = state_.addObserver([this](StateField field) {
    if (field == StateField::phase) refresh();
  });
  refresh();
}

TrayIcon::~TrayIcon() { state_.removeObserver(observer_); }

void TrayIcon::setPendingUpdate(bool pending) {
  pendingUpdate_ = pending;
  refresh();
}

void TrayIcon::show() { tray_.show(); }

void TrayIcon::refresh() {
  QString name;
  switch (menuBarSymbol(state_.phase())) {
    case MenuBarSymbol::paused: name = "paused"; break;
    case MenuBarSymbol::recording: name = "recording"; break;
    case MenuBarSymbol::processing: name = "processing"; break;
    case MenuBarSymbol::none: name = pendingUpdate_ ? "badge" : "menubar"; break;
  }
  if (name == iconName_) return;
  iconName_ = name;
  // At rest the logo, a coloured tile that shows on light and dark panels alike.
  if (name == "badge") tray_.setIcon(updateBadgeIcon());
  else if (name == "menubar") tray_.setIcon(QIcon(logoResource()));
  else tray_.setIcon(QIcon(":/icons/" + name + ".svg"));
}

}  // namespace talvenor
