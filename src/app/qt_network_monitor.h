#pragma once
// The network-path monitor on Qt's network information: a path counts as
// satisfied while the system reports the internet reachable.
#include <QObject>
#include <functional>

#include "services/services.h"

namespace talvenor {

class QtNetworkPathMonitor final : public NetworkPathMonitor {
 public:
  // False when no network-information back end could be loaded; the monitor
  // then never reports.
  void start(std::function<void(bool satisfied)> update) override;

 private:
  QObject context_;
};

}  // namespace talvenor
