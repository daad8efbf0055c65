#pragma once
// Counts paint events of one widget and its children (installed on the
// application), for benchmarks that time a window's first paint.
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace talvenor {

class PaintWatch final : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && watched->isWidgetType() &&
        (!root || root.data() == watched || root->isAncestorOf(static_cast<QWidget*>(watched))))
      ++paints;
    return false;
  }
  QPointer<QWidget> root;  // a window deleted later is let go of
  int paints = 0;
};

}  // namespace talvenor
