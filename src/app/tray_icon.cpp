#include "app/tray_icon.h"

#include <QAction>
#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <algorithm>

#include "core/base/localization.h"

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
  static const QIcon icon = makeUpdateBadgeIcon(":/icons/menubar.svg", ":/icons/badge-dot.svg");
  return icon;
}

TrayIcon::TrayIcon(AppState& state, QObject* parent) : QObject(parent), state_(state) {
  tray_.setToolTip("Talvenor");
  advice_ = menu_.addAction(QString());
  advice_->setEnabled(false);
  advice_->setVisible(false);
  open_ = menu_.addAction(QString::fromStdString(localized("Open Talvenor …")));
  open_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  QObject::connect(open_, &QAction::triggered, this, [this] {
    if (openMainWindow_) openMainWindow_();
  });
  menu_.addSeparator();
  QObject::connect(menu_.addAction(QString::fromStdString(localized("Quit Talvenor"))), &QAction::triggered, qApp,
                   &QApplication::quit);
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

void TrayIcon::setKeyAccessAdvice(const std::optional<std::string>& advice) {
  advice_->setText(advice ? QString::fromStdString(*advice) : QString());
  advice_->setVisible(advice.has_value());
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
  tray_.setIcon(name == "badge" ? updateBadgeIcon() : QIcon(":/icons/" + name + ".svg"));
}

}  // namespace talvenor
