#include "app/qt_network_monitor.h"

#include <QNetworkInformation>

#include "core/base/log.h"

namespace talvenor {

void QtNetworkPathMonitor::start(std::function<void(bool satisfied)> update) {
  if (!QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
    appLog().debug("network monitor: no reachability back end");
    return;
  }
  QObject::connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged, &context_,
                   [update](QNetworkInformation::Reachability reachability) {
                     update(reachability == QNetworkInformation::Reachability::Online);
                   });
}

}  // namespace talvenor
