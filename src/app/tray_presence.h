#pragma once
// Whether the desktop shows tray icons, followed while the program runs: the
// X11 tray selection (through the platform's own notice) and the
// StatusNotifier watcher on the session bus. GNOME without an extension has
// neither.
#include <QDBusServiceWatcher>
#include <QObject>
#include <QTimer>
#include <functional>

namespace talvenor {

class TrayPresence final : public QObject {
 public:
  // `changed` is called on the main thread after `available` changed.
  explicit TrayPresence(std::function<void(bool available)> changed, QObject* parent = nullptr);

  bool available() const { return available_; }

 private:
  void check();

  std::function<void(bool)> changed_;
  bool available_;
  // Several notices in a row are one check, once the event loop runs again.
  QTimer recheck_;
  QDBusServiceWatcher watcher_;
};

}  // namespace talvenor
