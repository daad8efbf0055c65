#pragma once
// Counts paint events of one widget and its children (installed on the
// application), for benchmarks that time a window's first paint.
#include <QEvent>
#include <QObject>
#include <QWidget>

namespace talvenor {

class PaintWatch final : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType() &&
        (!root || root == watched || root->isAncestorOf(static_cast<QWidget*>(watched))))
      ++paints;
    return false;
  }
  QWidget* root = nullptr;
  int paints = 0;
};

}  // namespace talvenor
