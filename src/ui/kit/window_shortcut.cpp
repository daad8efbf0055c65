#include "ui/kit/window_shortcut.h"

#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QWidget>

namespace talvenor {

EveryWindowShortcut::EveryWindowShortcut(const QKeySequence& key, std::function<void()> triggered, QObject* parent)
    : QObject(parent) {
  action_.setShortcut(key);
  action_.setShortcutContext(Qt::WindowShortcut);
  connect(&action_, &QAction::triggered, this, [triggered = std::move(triggered)] {
    if (triggered) triggered();
  });
  for (QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible()) adopt(window);
  qApp->installEventFilter(this);
}

EveryWindowShortcut::~EveryWindowShortcut() {
  if (qApp) qApp->removeEventFilter(this);
}

bool EveryWindowShortcut::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Show && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->isWindow()) adopt(widget);
  }
  return false;
}

void EveryWindowShortcut::adopt(QWidget* window) {
  // A menu would list the action as an item of its own.
  switch (window->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop: return;
    default: break;
  }
  if (qobject_cast<QMenu*>(window) || window->actions().contains(&action_)) return;
  window->addAction(&action_);
}

}  // namespace talvenor
