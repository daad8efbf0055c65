#include "app/tray_presence.h"

#include <QDBusConnection>
#include <QGuiApplication>
#include <QMetaMethod>
#include <QSystemTrayIcon>

namespace talvenor {

TrayPresence::TrayPresence(std::function<void(bool)> changed, QObject* parent)
    : QObject(parent), changed_(std::move(changed)), available_(QSystemTrayIcon::isSystemTrayAvailable()) {
  recheck_.setSingleShot(true);
  recheck_.setInterval(0);
  connect(&recheck_, &QTimer::timeout, this, [this] { check(); });
  // The platform's native interface is a QObject whose class is not public:
  // its notice is joined by name.
  if (auto* native = reinterpret_cast<QObject*>(QGuiApplication::platformNativeInterface())) {
    const int signal = native->metaObject()->indexOfSignal("systemTrayWindowChanged(QScreen*)");
    const int slot = recheck_.metaObject()->indexOfSlot("start()");
    if (signal >= 0 && slot >= 0)
      connect(native, native->metaObject()->method(signal), &recheck_, recheck_.metaObject()->method(slot));
  }
  const QDBusConnection bus = QDBusConnection::sessionBus();
  if (bus.isConnected()) {
    watcher_.setConnection(bus);
    watcher_.setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    watcher_.addWatchedService(QStringLiteral("org.kde.StatusNotifierWatcher"));
    connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, &recheck_, [this] { recheck_.start(); });
  }
}

void TrayPresence::check() {
  const bool now = QSystemTrayIcon::isSystemTrayAvailable();
  if (now == available_) return;
  available_ = now;
  if (changed_) changed_(now);
}

}  // namespace talvenor
