#pragma once
// The tray icon: the program's one menu-bar item. Its icon follows the
// dictation phase, with a dot while an update waits.
#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QSystemTrayIcon>
#include <functional>
#include <optional>
#include <string>

#include "core/state/app_state.h"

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
  // Why the trigger key does nothing and how to change that, shown atop the
  // menu; none hides it.
  void setKeyAccessAdvice(const std::optional<std::string>& advice);
  void show();
  // What "Open Talvenor …" does (the main window at the overview).
  void setOpenMainWindow(std::function<void()> open) { openMainWindow_ = std::move(open); }
  QAction* openMainWindowAction() const { return open_; }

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
  QAction* advice_ = nullptr;
  QAction* open_ = nullptr;
  std::function<void()> openMainWindow_;
  QSystemTrayIcon tray_;
};

}  // namespace talvenor
