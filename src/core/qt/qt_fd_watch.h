#pragma once
#include <QObject>
#include <map>

#include "core/base/fd_watch.h"

class QSocketNotifier;

namespace talvenor {

// Watches descriptors with socket notifiers of the Qt event loop.
class QtFdWatcher final : public FdWatcher {
 public:
  void watch(int fd, std::function<void()> readable) override;
  void unwatch(int fd) override;

 private:
  // Parent of the notifiers, so that those still waiting for their deferred
  // deletion go with the watcher.
  QObject owner_;
  std::map<int, QSocketNotifier*> notifiers_;
};

}  // namespace talvenor
