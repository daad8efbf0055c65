#include "core/qt/qt_main_queue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QTimer>
#include <cmath>

namespace talvenor {

void QtMainQueue::post(std::function<void()> task) {
  QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(task), Qt::QueuedConnection);
}

TaskHandle QtMainQueue::postAfter(Seconds delay, std::function<void()> task) {
  TaskHandle handle = TaskHandle::make();
  const int ms = static_cast<int>(std::max(0.0, std::ceil(delay.count() * 1000.0)));
  post([handle, ms, task = std::move(task)]() mutable {
    if (handle.isCancelled()) return;
    QTimer::singleShot(ms, Qt::PreciseTimer, QCoreApplication::instance(), [handle, task = std::move(task)] {
      if (!handle.isCancelled()) task();
    });
  });
  return handle;
}

}  // namespace talvenor
