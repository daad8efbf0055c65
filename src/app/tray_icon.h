#pragma once
// The tray icon: the program's one menu-bar item. Its icon follows the
// dictation phase, with a dot while an update waits; its menu is filled by
// the tray menu each time it opens.
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <functional>
#include <optional>
#include <string>

#include "state/app_state.h"

namespace talvenor {

// The symbol the phase asks for; `none` shows the program's own icon.
enum class MenuBarSymbol { none, paused, recording, processing };
MenuBarSymbol menuBarSymbol(const Phase& phase);

// The program's icon with a dot in its top right corner, set off by a
// transparent ring; an empty icon when the base image is missing.
QIcon makeUpdateBadgeIcon(const QString& baseImage, const QString& dotImage);
// Built once per process from the bundled images.
const QIcon& updateBadgeIcon();

class TrayIcon final : public QObject {
 public:
  TrayIcon(AppState& state, QObject* parent = nullptr);
  ~TrayIcon() override;

  // The update controller's pending version: the plain icon gets the dot.
  void setPendingUpdate(bool pending);
  void show();

  QSystemTrayIcon& tray() { return tray_; }
  QMenu& menu() { return menu_; }
  // Which image the tray shows: "paused", "recording", "processing", "menubar" or "badge".
  const QString& iconName() const { return iconName_; }

 private:
  void refresh();

  AppState& state_;
  int observer_ = 0;
  bool pendingUpdate_ = false;
  QString iconName_;
  QMenu menu_;
  QSystemTrayIcon tray_;
};

}  // namespace talvenor
