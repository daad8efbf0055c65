#include "core/qt/qt_fd_watch.h"

#include <QSocketNotifier>

namespace talvenor {

void QtFdWatcher::watch(int fd, std::function<void()> readable) {
  if (fd < 0) return;
  unwatch(fd);
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &owner_);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [readable = std::move(readable)] { readable(); });
  notifiers_[fd] = notifier;
}

void QtFdWatcher::unwatch(int fd) {
  auto it = notifiers_.find(fd);
  if (it == notifiers_.end()) return;
  // A callback may unwatch its own descriptor: the notifier goes once its
  // signal has returned.
  it->second->setEnabled(false);
  it->second->deleteLater();
  notifiers_.erase(it);
}

}  // namespace talvenor
